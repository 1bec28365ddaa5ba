// The online browser: a modal screen that searches the simulation server's shared saves, shows
// them as a grid of thumbnails with titles and authors, pages through them, filters by tag or
// author, deletes the user's own and opens one into the world.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/search_response.h"
#include "net/http.h"
#include "render/framebuffer.h"
#include "ui/text_field.h"

// Kept between openings.
extern char browser_query[256];
extern int browser_own;
extern int browser_by_date;
extern int browser_page;
// Filled by the searches of one opening, emptied when the browser closes.
extern SearchResult search_results[MAX_SEARCH_RESULTS];
extern std::vector<PopularTag> popular_tags;

constexpr int BROWSER_THUMB_SLOTS = 3;
// Typing re-sends the search at most once every this many frames.
constexpr int BROWSER_SEARCH_THROTTLE = 100;

// The search last sent, as it was at sending time.
struct SentSearch {
    bool valid = false;
    std::string text;
    int own = 0, by_date = 0, page = 0;
};

struct BrowserThumbSlot {
    std::string id; // empty while not fetching
    HttpRequest* req = nullptr;
};

// One opening of the browser.
struct OnlineBrowser {
    TextField field{};
    SentSearch last;
    HttpRequest* search = nullptr; // kept open between searches
    bool in_flight = false;
    bool sent_votes = false; // "My Own" was on when the search in flight was sent
    int sent_capacity = MAX_SEARCH_RESULTS;
    uint32_t last_activity = 0;           // clock seconds of the last search activity
    int frames = BROWSER_SEARCH_THROTTLE; // since the last search was sent, up to 100
    int result_count = 0;                 // saves in the last answer, 0..21
    int capacity = MAX_SEARCH_RESULTS;    // 15 on the front page (the tag cloud takes a row)
    bool votes = false;                   // the shown results carry vote counts
    BrowserThumbSlot slots[BROWSER_THUMB_SLOTS];
    int still = 0; // frames the pointer rested, up to 100
    int prev_buttons = 0;
    int prev_x = -1, prev_y = -1;
};

enum BrowserStep { BROWSER_GO_ON = 0, BROWSER_LEAVE = 1, BROWSER_OPEN = 2 };

// The browser in three parts, so a test can run it frame by frame: begin takes browser_query;
// frame polls, draws, presents and acts once (BROWSER_OPEN sets *open to the chosen result);
// end closes the connections, empties the results and keeps the field as browser_query.
void browser_begin(OnlineBrowser* b);
int browser_frame(Framebuffer fb, OnlineBrowser* b, int* open);
void browser_end(OnlineBrowser* b);

// Runs the browser until a save has been opened (or failed to open), Escape or a quit request.
void online_browser(Framebuffer fb);

// Opens the save with this id, title and author from the server into the world, with
// "Loading..." on screen; failures show the error box. 0 when the save was loaded.
int open_online_save(Framebuffer fb, const char* id, const char* title, const char* author);

// --- Layout (Framebuffer coordinates) ---

constexpr int GRID_COLUMNS = 5;
constexpr int GRID_ROWS = 4;
constexpr int FRONT_PAGE_CAPACITY = 15;
constexpr int TAG_CLOUD_TAGS = 30;

// Screen column, row and reference point (X, T) of the index-th shown save; on the front page
// the tag cloud takes row 0.
struct SaveCell {
    int column, row;
    int X, T;
};
SaveCell save_cell(int index, bool front_page);

// The title as shown under its thumbnail: in full up to 99 pixels, else cut before the first
// character whose middle passes 92 pixels and ended with "...".
std::string shown_title(const std::string& title);

// Tag cloud: brightness of a tag from its count and the first tag's count (0..255).
int tag_brightness(int count, int first_count);
// Left edge of a tag's text in its cell, from the tag's text_width.
int tag_text_x(int column, int width);
// Index of the tag cell under the pointer (0..29), or -1.
int tag_cell_at(int x, int y);

// Author text of a save: left edge and width (text_width) when centred under the save.
struct AuthorSpan {
    int x, width;
};
AuthorSpan author_span(const SaveCell& cell, const std::string& author);

// What the pointer is over for one save.
struct SaveHover {
    bool box;    // the save itself (not its delete button)
    bool author; // its author text
    bool del;    // its delete button (only when shown)
};
SaveHover save_hover(const SaveCell& cell, const std::string& author, bool delete_shown, int x,
                     int y);

// The preview popup of the hovered save.
struct PopupGeometry {
    int x0, y0;      // top-left of the inside
    int inner_width; // 182 for a narrow popup, title width for a wide one
    int w;           // title width minus 1 (181 for a narrow popup)
    bool wide;
    bool cut; // the title is wider than the screen allows: w is the widest that fits
};
// The widest popup inside that fits between the screen's edges (x0 = 2, x0 + w = 541).
constexpr int POPUP_MAX_W = 539;
PopupGeometry popup_geometry(int title_width, int column, int row);

// Left edge of the vote badge (it ends at X + 3) for a vote count.
int vote_badge_x(const SaveCell& cell, int votes);
