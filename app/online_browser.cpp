/*
 * Runs the modal search screen one frame at a time: the current state is drawn first, then keys,
 * clicks and the wheel are handled, and last the search and the thumbnail downloads are advanced.
 * Paging, the two toggles and clicks on tags or authors just change what is wanted and lift the
 * send delay; manage_search notices the difference from the search last sent and sends a new one.
 * Drawing and click handling take positions from the same layout functions, so the two must be
 * changed together. Connections and timing live in OnlineBrowser, while results, tags, page and
 * toggles are globals. browser_begin must run before the first frame, and browser_end after the
 * last one, to close the connections.
 */
#include "app/online_browser.h"

#include <algorithm>
#include <cstring>

#include "app/app_state.h"
#include "net/account.h"
#include "net/http.h"
#include "net/server_dialogs.h"
#include "net/server_url.h"
#include "platform/clock.h"
#include "render/text.h"
#include "storage/save_format.h"
#include "storage/thumb_cache.h"
#include "storage/thumbnail.h"
#include "ui/dialog.h"
#include "ui/events.h"
#include "ui/message_box.h"
#include "ui/text_field.h"

// Written only when the browser closes; while it is open, the live text is the one in the field.
char browser_query[256] = "";
int browser_own = 0;
int browser_by_date = 0;
int browser_page = 0;
SearchResult search_results[MAX_SEARCH_RESULTS];
std::vector<PopularTag> popular_tags;

// --- Layout ---

SaveCell save_cell(int index, bool front_page) {
    // On the front page the first five slots are skipped. Index 7 there becomes slot 12, so column
    // 2, row 2, X = 95 + 216 = 311 and T = 33 + 198 = 231.
    int slot = index + (front_page ? GRID_COLUMNS : 0);
    SaveCell c;
    c.column = slot % GRID_COLUMNS;
    c.row = slot / GRID_COLUMNS;
    c.X = 95 + 108 * c.column;
    c.T = 33 + 99 * c.row;
    return c;
}

std::string shown_title(const std::string& title) {
    if (text_width(title.c_str()) <= 99) return title;
    int run = 0;
    size_t i = 0;
    for (; i < title.size(); i++) {
        int w = char_width((unsigned char)title[i]);
        // With 89 pixels used, a 7-pixel character still fits (89 + 3 = 92); with 90 used it does
        // not. The dots are added afterwards without being measured.
        if (run + w / 2 > 92) break;
        run += w;
    }
    return title.substr(0, i) + "...";
}

int tag_brightness(int count, int first_count) {
    // A zero first count would divide by zero below, so such tags get a fixed grey.
    if (first_count == 0) return 192;
    // With a first count of 40, a count of 10 gives 127 + 32 = 159, and 40 gives the full 255. The
    // long long product keeps a huge count from overflowing, and a negative count can go below 0
    // before the clamp.
    long long b = 127 + 128LL * count / first_count;
    // A later tag counted higher than the first must not spill into the other channels.
    return (int)std::clamp(b, 0LL, 255LL);
}

int tag_text_x(int column, int width) {
    // Width 50 in column 1 gives 108 + 29 = 137. Capping the width at 103 keeps the text of a wide
    // tag starting 2 pixels inside its cell instead of left of it.
    return 108 * column + (108 - std::min(width, 103)) / 2;
}

int tag_cell_at(int x, int y) {
    // Values left of or above the cells must be refused before dividing, because integer division
    // rounds toward zero: y = 40 would otherwise count as row 0.
    if (x < 0 || x >= 108 * GRID_COLUMNS || y < 46) return -1;
    // Point (230, 80) gives row 34 / 14 = 2 and column 230 / 108 = 2, so index 12.
    int r = (y - 46) / 14;
    if (r >= 6) return -1;
    return r * GRID_COLUMNS + x / 108;
}

AuthorSpan author_span(const SaveCell& cell, const std::string& author) {
    int w = text_width(author.c_str());
    // X - 41 is also the centre used for the title. A 60-pixel name starts at X - 71; a long one
    // can reach beyond the thumbnail frame.
    return {cell.X - 41 - w / 2, w};
}

SaveHover save_hover(const SaveCell& cell, const std::string& author, bool delete_shown, int x,
                     int y) {
    SaveHover h{};
    int X = cell.X, T = cell.T;
    // The button overlaps the top right corner of the box, so it is tested first and takes that
    // area out of the box.
    h.del = delete_shown && x >= X && x <= X + 10 && y >= T && y <= T + 10;
    h.box = !h.del && x >= X - 88 && x <= X + 7 && y >= T + 4 && y <= T + 100;
    AuthorSpan a = author_span(cell, author);
    // The author strip overlaps the bottom of the box, and both flags can be true together.
    // Callers have to give author precedence over box.
    h.author = x >= a.x && x <= a.x + a.width && y > T + 87 && y <= T + 101;
    return h;
}

PopupGeometry popup_geometry(int title_width, int column, int row) {
    PopupGeometry p;
    p.w = title_width;
    p.wide = p.w > 180;
    p.cut = p.w > POPUP_MAX_W;
    // Capping comes before the position is worked out, so centring and the edge checks use the
    // width that is really drawn.
    if (p.cut) p.w = POPUP_MAX_W;
    if (p.wide) {
        p.inner_width = p.w + 1;
        p.x0 = 108 * column + 54 - p.w / 2;
    } else {
        p.inner_width = 182;
        p.w = 181;
        p.x0 = 108 * column + 54 - 90;
    }
    // The left edge is corrected first. At the greatest width this gives 2 + 539 = 541, which
    // passes the right-edge check, so the two corrections do not fight.
    if (p.x0 <= 1) p.x0 = 2;
    // A narrow popup in column 4 starts at 432 + 54 - 90 = 396; its right end at 577 is too far,
    // so it moves to 541 - 181 = 360.
    if (p.x0 + p.w > 541) p.x0 = 541 - p.w;
    // Row 0 gives -8 and is moved down to 32, row 1 gives 91 and stays, row 3 gives 289 and is
    // moved up to 283.
    p.y0 = 99 * row - 8;
    if (p.y0 <= 31) p.y0 = 32;
    if (p.y0 > 283) p.y0 = 283;
    return p;
}

int vote_badge_x(const SaveCell& cell, int votes) {
    std::string digits = std::to_string(votes);
    // Adds up the same glyphs that draw_vote_badge puts into its fill string, so a change to one
    // must be made in the other. A minus sign counts as one more digit.
    int w = char_width(0xBB) + (int)digits.size() * char_width(0xBC) + char_width(0xB9) +
            char_width(0xBA);
    return cell.X + 3 - w;
}

// --- The browser loop ---

namespace {

constexpr int SEARCH_THROTTLE_FRAMES = BROWSER_SEARCH_THROTTLE;
// A search connection unused for longer than this is closed by idle_check.
constexpr uint32_t SEARCH_IDLE_SECONDS = 10;
// Frames the pointer must rest, with no button or wheel activity, before the preview popup
// appears.
constexpr int REST_FRAMES = 20;

using Browser = OnlineBrowser;
using ThumbSlot = BrowserThumbSlot;

// Decided by the answer on display rather than by the current query, so the layout does not jump
// while a new search is still running.
bool front_page(const Browser& b) {
    return b.capacity < MAX_SEARCH_RESULTS;
}
int shown_count(const Browser& b) {
    // An answer may hold one save more than the page shows; the extra one only tells go_next that
    // another page exists.
    return std::min(b.result_count, b.capacity);
}

bool delete_shown(const SearchResult& r) {
    // The author name counts only while signed in, so a login_user left over from earlier does not
    // bring up the buttons.
    return (signed_in && r.author == login_user) || is_admin;
}

bool differs_from_last(const Browser& b) {
    return b.last.text != b.field.text || b.last.own != browser_own ||
           b.last.by_date != browser_by_date || b.last.page != browser_page;
}

void fill_box(Framebuffer fb, int x, int y, int w, int h, int r, int g, int bl) {
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            blend_pixel(fb, i, j, r, g, bl, 255);
}

void draw_centred(Framebuffer fb, int cx, int y, const char* text, int r, int g, int b) {
    draw_text(fb, cx - text_width(text) / 2, y, text, r, g, b, 255);
}

void draw_top_bar(Framebuffer fb, const Browser& b) {
    draw_text(fb, 11, 13, "Search:", 192, 192, 192, 255);
    // Amber means that no sent search stands for the present state, or that the text was edited
    // since. While a sent search is running the mark stays blue, even if typing goes on.
    bool stale = !b.last.valid || (!b.in_flight && b.last.text != b.field.text);
    if (stale)
        draw_char(fb, 51, 11, 0x8E, 192, 160, 32, 255);
    else
        draw_char(fb, 51, 11, 0x8E, 32, 64, 160, 255);
    draw_char(fb, 51, 11, 0x8F, 255, 255, 255, 255);
    draw_rect(fb, 48, 8, 362, 16, 192, 192, 192);
    draw_text_field(fb, &b.field);

    if (!browser_by_date) {
        draw_rect(fb, 415, 8, 60, 16, 192, 192, 192);
        draw_char(fb, 418, 11, 0xA9, 144, 48, 32, 255);
        draw_char(fb, 418, 11, 0xA8, 32, 144, 32, 255);
        draw_char(fb, 418, 11, 0xA7, 255, 255, 255, 255);
        draw_text(fb, 433, 13, "By votes", 255, 255, 255, 255);
    } else {
        fill_box(fb, 415, 8, 61, 17, 255, 255, 255);
        draw_char(fb, 418, 11, 0xA6, 32, 32, 32, 255);
        draw_text(fb, 433, 13, "By date", 0, 0, 0, 255);
    }

    // Signed out, the button is drawn grey to match handle_click, which ignores clicks on it.
    if (!signed_in) {
        draw_rect(fb, 480, 8, 56, 16, 96, 96, 96);
        draw_char(fb, 483, 11, 0x94, 96, 80, 16, 255);
        draw_char(fb, 483, 11, 0x93, 128, 128, 128, 255);
        draw_text(fb, 498, 13, "My Own", 128, 128, 128, 255);
    } else if (!browser_own) {
        draw_rect(fb, 480, 8, 56, 16, 192, 192, 192);
        draw_char(fb, 483, 11, 0x94, 192, 160, 32, 255);
        draw_char(fb, 483, 11, 0x93, 255, 255, 255, 255);
        draw_text(fb, 498, 13, "My Own", 255, 255, 255, 255);
    } else {
        fill_box(fb, 480, 8, 57, 17, 255, 255, 255);
        draw_char(fb, 483, 11, 0x94, 192, 160, 64, 255);
        draw_char(fb, 483, 11, 0x93, 32, 32, 32, 255);
        draw_text(fb, 498, 13, "My Own", 0, 0, 0, 255);
    }
}

void draw_page_arrows(Framebuffer fb, const Browser& b) {
    if (browser_page > 0) {
        draw_char(fb, 4, 428, 0x96, 255, 255, 255, 255);
        draw_rect(fb, 1, 424, 16, 16, 255, 255, 255);
    }
    if (b.result_count >= 10) {
        draw_char(fb, 529, 428, 0x95, 255, 255, 255, 255);
        draw_rect(fb, 526, 424, 16, 16, 255, 255, 255);
    }
}

void draw_tag_cloud(Framebuffer fb, int mx, int my) {
    const char* title = "Popular tags:";
    // Centred on the summed glyph widths, like the info message.
    draw_text(fb, (545 - text_advance(title)) / 2, 31, title, 255, 192, 64, 255);
    int n = std::min((int)popular_tags.size(), TAG_CLOUD_TAGS);
    // The first tag's count is the scale for all the others, whether or not it is the highest.
    int first = n > 0 ? popular_tags[0].count : 0;
    int hovered = tag_cell_at(mx, my);
    for (int i = 0; i < n; i++) {
        const PopularTag& t = popular_tags[i];
        int c = i % GRID_COLUMNS, r = i / GRID_COLUMNS;
        int b = tag_brightness(t.count, first);
        int x = tag_text_x(c, text_width(t.name.c_str()));
        int y = 46 + 14 * r;
        // Hovering lowers red and green to five sixths and leaves blue: brightness 240 becomes
        // 200, 200, 240.
        if (hovered == i)
            draw_text_ellipsis(fb, x, y, 104, t.name.c_str(), 5 * b / 6, 5 * b / 6, b, 255);
        else
            draw_text_ellipsis(fb, x, y, 104, t.name.c_str(), b, b, b, 255);
    }
}

void draw_vote_badge(Framebuffer fb, const SaveCell& cell, int votes) {
    std::string digits = std::to_string(votes);
    std::string fill, outline, small;
    fill += (char)0xBB;
    fill.append(digits.size(), (char)0xBC);
    fill += (char)0xB9;
    fill += (char)0xBA;
    // Each outline glyph lies 14 codes below its fill glyph, so 0xBB pairs with 0xAD. Both strings
    // are drawn at the same x and must stay equally long.
    for (char c : fill)
        outline += (char)((unsigned char)c - 14);
    // The small digits are the digits' codes plus 127; a minus sign is the font's own, which
    // is as wide as a small digit.
    for (char c : digits)
        small += c == '-' ? '-' : (char)((unsigned char)c + 127);
    int x = vote_badge_x(cell, votes), y = cell.T + 59;
    // Painted from back to front: fill, outline, then the digits, which start 3 pixels further
    // right.
    draw_text(fb, x, y, fill.c_str(), 16, 72, 16, 255);
    draw_text(fb, x, y, outline.c_str(), 192, 192, 192, 255);
    draw_text(fb, x + 3, y, small.c_str(), 255, 255, 255, 255);
}

// Draws the grid; returns the index of the save hovered for a preview, or -1.
int draw_saves(Framebuffer fb, const Browser& b, int mx, int my) {
    int preview = -1;
    bool front = front_page(b);
    for (int i = 0; i < shown_count(b); i++) {
        const SearchResult& r = search_results[i];
        // A result without an id keeps its cell empty; later saves do not move up, so the index
        // still leads to the same cell when clicked.
        if (r.id.empty()) continue;
        SaveCell cell = save_cell(i, front);
        bool del = delete_shown(r);
        SaveHover h = save_hover(cell, r.author, del, mx, my);
        int X = cell.X, T = cell.T;
        // Over the author text the save is not highlighted and gets no preview, because a click
        // there searches for the author instead of opening the save.
        if (h.box && !h.author) {
            draw_rect(fb, X - 88, T + 4, 93, 67, 160, 160, 192);
            preview = i;
        } else {
            draw_rect(fb, X - 88, T + 4, 93, 67, 128, 128, 128);
        }
        if (r.has_thumb) draw_thumbnail(r.thumb.data(), r.thumb.size(), 1, fb, X - 86, T + 6, 6);
        draw_centred(fb, X - 41, T + 77, shown_title(r.title).c_str(), 192, 192, 192);
        AuthorSpan a = author_span(cell, r.author);
        if (h.author)
            draw_text(fb, a.x, T + 90, r.author.c_str(), 128, 128, 160, 255);
        else
            draw_text(fb, a.x, T + 90, r.author.c_str(), 128, 128, 128, 255);
        if (del) {
            if (h.del)
                draw_char(fb, X, T, 0x86, 255, 48, 32, 255);
            else
                draw_char(fb, X, T, 0x86, 160, 48, 32, 255);
            draw_char(fb, X, T, 0x85, 255, 255, 255, 255);
        }
        if (b.votes || is_admin) draw_vote_badge(fb, cell, r.votes);
    }
    return preview;
}

void draw_preview(Framebuffer fb, const Browser& b, int i) {
    const SearchResult& r = search_results[i];
    SaveCell cell = save_cell(i, front_page(b));
    int tw = text_width(r.title.c_str());
    PopupGeometry p = popup_geometry(tw, cell.column, cell.row);
    // The popup lies over the grid already drawn, so its area is emptied first.
    clear_rect_inside(fb, p.x0 - 2, p.y0 - 3, p.inner_width + 3, 158);
    draw_rect(fb, p.x0 - 2, p.y0 - 3, p.inner_width + 3, 158, 160, 160, 192);
    if (r.has_thumb)
        draw_thumbnail(r.thumb.data(), r.thumb.size(), 1, fb, p.x0 + (p.w - 181) / 2, p.y0, 3);
    // A title or author wider than the popup is cut with dots to its inner width.
    if (p.cut)
        draw_text_ellipsis(fb, p.x0, p.y0 + 132, p.inner_width, r.title.c_str(), 192, 192, 192,
                           255);
    else
        draw_text(fb, p.wide ? p.x0 : p.x0 + (p.w - tw) / 2, p.y0 + 132, r.title.c_str(), 192, 192,
                  192, 255);
    // The author is measured against the popup's final width, separately from the title: a short
    // title can go with an author that needs cutting.
    int aw = text_width(r.author.c_str());
    if (aw > p.w)
        draw_text_ellipsis(fb, p.x0, p.y0 + 144, p.inner_width, r.author.c_str(), 128, 128, 128,
                           255);
    else
        draw_text(fb, p.x0 + (p.w - aw) / 2, p.y0 + 144, r.author.c_str(), 128, 128, 128, 255);
}

void draw_browser(Framebuffer fb, const Browser& b, int mx, int my) {
    std::memset(fb, 0, sizeof(uint32_t) * SCREEN_WIDTH * SCREEN_HEIGHT);
    draw_top_bar(fb, b);
    draw_page_arrows(fb, b);
    if (front_page(b)) draw_tag_cloud(fb, mx, my);
    int preview = draw_saves(fb, b, mx, my);
    // Drawn last, so that the popup covers neighbouring saves.
    if (preview >= 0 && b.still >= REST_FRAMES) draw_preview(fb, b, preview);
}

// --- Requests ---

void send_search(Browser& b) {
    SearchQuery q{b.field.text, browser_own != 0, browser_by_date != 0,
                  browser_page, is_admin != 0,    login_user};
    SearchRequest req = build_search_request(q);
    // Remembers exactly what is being sent. differs_from_last then stays false until the user
    // changes something, which is what stops the same search from being sent every frame.
    b.last.valid = true;
    b.last.text = b.field.text;
    b.last.own = browser_own;
    b.last.by_date = browser_by_date;
    b.last.page = browser_page;
    b.sent_votes = browser_own != 0;
    // Set aside until the answer arrives, because the grid goes on showing the previous answer
    // with its own capacity.
    b.sent_capacity = req.capacity;
    // Passing the existing request back in lets a connection still open from the last search be
    // used again.
    b.search = http_start(b.search, server_url(req.path.c_str()).c_str(), nullptr, 0, true);
    http_limit_body(b.search, SEARCH_ANSWER_LIMIT);
    b.in_flight = true;
    b.last_activity = clock_seconds();
    b.frames = 0;
}

void finish_search(Browser& b) {
    b.last_activity = clock_seconds();
    HttpResult r = http_finish(b.search);
    b.in_flight = false;
    // The search still counts as sent, so it is not repeated on its own; a changed query, toggle
    // or page, or a deletion, starts the next one.
    if (r.status != 200) return; // a failed search keeps what is on screen
    b.result_count = parse_search_response((const char*)r.body.data(), r.body.size(),
                                           b.sent_votes || is_admin, search_results, popular_tags);
    // Capacity and vote display change together with the results they belong to.
    b.capacity = b.sent_capacity;
    b.votes = b.sent_votes;
    for (SearchResult& s : search_results) {
        if (s.id.empty()) continue;
        // Thumbnails found in the cache are filled in here, which keeps manage_thumbnails from
        // downloading them again.
        if (thumb_cache_get(s.id.c_str(), s.thumb) == 0) s.has_thumb = true;
    }
}

// Reached only when no search is in flight, so a connection is not closed under a running request.
void idle_check(Browser& b) {
    if (b.search && clock_seconds() - b.last_activity > SEARCH_IDLE_SECONDS) http_destroy(b.search);
    b.in_flight = false;
}

void poll_search(Browser& b) {
    if (b.in_flight) {
        if (http_poll(b.search)) finish_search(b);
    } else {
        idle_check(b);
    }
}

void manage_search(Browser& b) {
    if (b.last.valid) {
        // Changes made while a search runs wait until it has ended; the comparison below then
        // picks them up.
        if (b.in_flight) {
            poll_search(b);
            return;
        }
        if (!differs_from_last(b)) {
            idle_check(b);
            return;
        }
        // Turning the page keeps the old saves visible until the answer comes. Any other change
        // goes back to page 0 and hides them: typing a letter on page 3 would otherwise ask for
        // page 3 of a different search.
        bool only_page = b.last.text == b.field.text && b.last.own == browser_own &&
                         b.last.by_date == browser_by_date;
        b.last.valid = false;
        if (!only_page) {
            browser_page = 0;
            b.result_count = 0;
        }
    }
    // A search forgotten while still running (after a deletion) must end before the record can
    // carry the next one.
    if (b.frames < SEARCH_THROTTLE_FRAMES || b.in_flight) {
        poll_search(b);
        return;
    }
    send_search(b);
}

// Keeps two slots from downloading the same thumbnail at once.
bool being_fetched(const Browser& b, const std::string& id) {
    for (const ThumbSlot& s : b.slots)
        if (s.id == id) return true;
    return false;
}

void manage_thumbnails(Browser& b) {
    for (ThumbSlot& slot : b.slots) {
        // A slot that finishes here can take its next download in the same frame.
        if (!slot.id.empty() && http_poll(slot.req)) {
            HttpResult r = http_finish(slot.req);
            // A failed download is cached as a 4-byte placeholder so it is not asked for again.
            std::vector<uint8_t> data =
                r.status == 200 ? std::move(r.body) : std::vector<uint8_t>(4, 0);
            // The cache must get the bytes before they are moved into a result below.
            thumb_cache_put(slot.id.c_str(), data.data(), data.size());
            // Looked up by id because a newer search may have replaced the results meanwhile.
            // Without a match, the thumbnail is just left in the cache.
            for (SearchResult& s : search_results) {
                if (s.id == slot.id) {
                    s.thumb = std::move(data);
                    s.has_thumb = true;
                    break;
                }
            }
            slot.id.clear();
        }
        if (!slot.id.empty()) continue;
        const SearchResult* next = nullptr;
        for (const SearchResult& s : search_results) {
            if (!s.id.empty() && !s.has_thumb && !being_fetched(b, s.id)) {
                next = &s;
                break;
            }
        }
        if (!next) {
            // With nothing left to fetch, the slot gives up its connection; otherwise it is reused
            // for the next download.
            if (slot.req) http_destroy(slot.req);
            continue;
        }
        std::string path = "/granulon/thumbs/" + percent_encode(next->id);
        slot.req = http_start(slot.req, server_url(path.c_str()).c_str(), nullptr, 0, true);
        http_limit_body(slot.req, THUMB_MAX_SIZE);
        // A filled id marks the slot as busy, so the next slot in this same pass already skips
        // this save.
        slot.id = next->id;
    }
}

void close_browser(Browser& b) {
    if (b.search) http_destroy(b.search);
    for (ThumbSlot& s : b.slots)
        if (s.req) http_destroy(s.req);
    clear_search_results(search_results);
    popular_tags.clear();
    // Keeps the text for the next opening, cut to the size of browser_query.
    copy_cut(browser_query, sizeof browser_query, b.field.text);
}

void go_previous(Browser& b) {
    if (browser_page > 0) {
        browser_page--;
        // Filling the counter skips the delay meant for typing, so the page is asked for in this
        // frame unless a search is still running.
        b.frames = SEARCH_THROTTLE_FRAMES;
    }
}

void go_next(Browser& b) {
    // Page requests ask for one save more than fits; only if that one came is there a next page.
    if (b.result_count > b.capacity) {
        browser_page++;
        // Drops the extra save from the count, so a second click before the answer arrives cannot
        // skip a page.
        b.result_count = b.capacity;
        b.frames = SEARCH_THROTTLE_FRAMES;
    }
}

void set_field(Browser& b, const std::string& text) {
    text_field_set(&b.field, text.c_str());
    b.field.cursor = (int)std::strlen(b.field.text);
    b.frames = SEARCH_THROTTLE_FRAMES;
}

enum ClickResult { CLICK_NONE, CLICK_OPEN };

// A fresh click; returns CLICK_OPEN with *open set to the save to open.
ClickResult handle_click(Framebuffer fb, Browser& b, int mx, int my, int* open) {
    // The wheel is handled here too, because browser_frame leaves it alone in a frame with a fresh
    // click. Each frame thus turns at most one page.
    if (in_box(mx, my, 1, 17, 424, 439) || wheel_steps > 0) {
        go_previous(b);
        return CLICK_NONE;
    }
    if (in_box(mx, my, 526, 543, 424, 439) || wheel_steps < 0) {
        go_next(b);
        return CLICK_NONE;
    }
    if (mx >= 415 && mx < 480 && my >= 8 && my <= 24) {
        browser_by_date = !browser_by_date;
        b.frames = SEARCH_THROTTLE_FRAMES;
        return CLICK_NONE;
    }
    if (in_box(mx, my, 480, 536, 8, 24)) {
        if (signed_in) {
            browser_own = !browser_own;
            b.frames = SEARCH_THROTTLE_FRAMES;
        }
        return CLICK_NONE;
    }
    bool front = front_page(b);
    // Delete buttons get a pass of their own before the saves. Rows are 99 pixels apart, but an
    // author text reaches 101 below its T, so a long name can touch the button of the save
    // underneath.
    for (int i = 0; i < shown_count(b); i++) {
        const SearchResult& r = search_results[i];
        if (r.id.empty()) continue;
        SaveHover h = save_hover(save_cell(i, front), r.author, delete_shown(r), mx, my);
        if (!h.del) continue;
        if (confirm_box(fb, "Do you want to delete?", r.title.c_str(), "Delete")) {
            // A copy of its own, so the id does not depend on search_results while the deletion
            // runs.
            std::string id = r.id;
            delete_save(fb, id.c_str());
            // Query and page are unchanged, so only forgetting the last search makes manage_search
            // ask again; the page number is kept.
            b.last.valid = false;
            b.frames = SEARCH_THROTTLE_FRAMES;
        }
        return CLICK_NONE;
    }
    if (front) {
        int t = tag_cell_at(mx, my);
        // Cells past the last drawn tag are empty and let the click go on to the saves.
        if (t >= 0 && t < std::min((int)popular_tags.size(), TAG_CLOUD_TAGS)) {
            set_field(b, popular_tags[t].name);
            return CLICK_NONE;
        }
    }
    for (int i = 0; i < shown_count(b); i++) {
        const SearchResult& r = search_results[i];
        if (r.id.empty()) continue;
        SaveHover h = save_hover(save_cell(i, front), r.author, delete_shown(r), mx, my);
        // Tested before the box, which covers most of the same strip.
        if (h.author) {
            set_field(b, "user:" + r.author);
            return CLICK_NONE;
        }
        if (h.box) {
            *open = i;
            return CLICK_OPEN;
        }
    }
    return CLICK_NONE;
}

} // namespace

int open_online_save(Framebuffer fb, const char* id, const char* title, const char* author) {
    show_busy_message(fb, "Loading...");
    std::string enc = percent_encode(id);
    ModalNetWait wait(fb, "Loading... (Escape cancels)");
    HttpResult save =
        http_get(server_url(("/granulon/saves/" + enc).c_str()).c_str(), SAVE_MAX_SIZE);
    // Cancelling was the user's own choice, so no error box is shown; the caller still gets 1.
    if (save.status == HTTP_REQUEST_CANCELLED) return 1;
    if (save.status != 200) {
        error_box(fb, save.status, http_status_text(save.status));
        return 1;
    }
    // A save that does not load leaves the world, and so the current save, as they were.
    int result = load_save(save.body.data(), save.body.size(), 1, 0, 0);
    if (result != LOAD_OK) {
        error_box(fb, 0, load_result_text(result));
        return 1;
    }
    // The body can be moved only now, after load_save has read it.
    opened_save = std::move(save.body);
    world_changed = 0; // the world is now the server's copy
    // Tags are fetched only once the save is in the world. If this fails, the save still counts as
    // opened, with empty tags.
    HttpResult tags =
        http_get(server_url(("/granulon/tags.php?id=" + enc).c_str()).c_str(), TAG_LIST_LIMIT);
    save_from_server = 1;
    save_is_own = signed_in && std::strcmp(author, login_user) == 0;
    copy_cut(save_id, sizeof save_id, id);
    copy_cut(save_name, sizeof save_name, title);
    if (tags.status == 200)
        copy_cut(save_tags, sizeof save_tags, answer_text(tags).c_str());
    else
        save_tags[0] = 0;
    return 0;
}

void browser_begin(OnlineBrowser* b) {
    *b = OnlineBrowser{};
    b->field = make_text_field(65, 13, 344, "[search terms]");
    text_field_set(&b->field, browser_query);
    b->field.cursor = (int)std::strlen(b->field.text);
}

int browser_frame(Framebuffer fb, OnlineBrowser* bp, int* open) {
    Browser& b = *bp;
    *open = -1;
    if (poll_events()) return BROWSER_LEAVE;
    int mx, my;
    int buttons = read_mouse(&mx, &my);
    // Any movement, held button or wheel step starts the rest count again; the cap keeps it from
    // growing without end.
    if (mx == b.prev_x && my == b.prev_y && buttons == 0 && wheel_steps == 0)
        b.still = std::min(b.still + 1, 100);
    else
        b.still = 0;
    b.prev_x = mx;
    b.prev_y = my;
    // Signing out also switches this filter off, before it is drawn or compared.
    if (!signed_in) browser_own = 0;

    // Drawing comes before input, so clicks are judged against the picture just shown, and their
    // effect appears in the next frame.
    draw_browser(fb, b, mx, my);
    present_frame(fb);
    // Must run before the Return key is handled, so that the comparison there sees text changed in
    // this frame.
    text_field_update(mx, my, buttons, &b.field);

    if (last_key == KEY_ESCAPE) return BROWSER_LEAVE;
    if (last_key == KEY_RETURN || last_key == KEY_KP_ENTER) {
        // Return first sends a pending or edited search at once. Only when there is nothing to
        // send does it open a result, and then only if a single save is shown.
        if (!b.last.valid || (!b.in_flight && differs_from_last(b)))
            b.frames = SEARCH_THROTTLE_FRAMES;
        else if (shown_count(b) == 1 && !search_results[0].id.empty())
            *open = 0;
    }
    // Only the change from released to pressed counts as a click, so holding the button does not
    // repeat the action.
    bool fresh = buttons && !b.prev_buttons;
    if (*open < 0 && fresh) handle_click(fb, b, mx, my, open);
    if (*open < 0 && !fresh) {
        if (wheel_steps > 0) go_previous(b);
        if (wheel_steps < 0) go_next(b);
    }
    b.prev_buttons = buttons;
    if (*open >= 0) return BROWSER_OPEN;
    manage_search(b);
    manage_thumbnails(b);
    // Stops at the threshold, where the next search may go out.
    if (b.frames < SEARCH_THROTTLE_FRAMES) b.frames++;
    return BROWSER_GO_ON;
}

void browser_end(OnlineBrowser* b) {
    close_browser(*b);
}

void online_browser(Framebuffer fb) {
    // A quit request while the opening click is still held closes the browser at once.
    if (wait_for_release()) return;
    OnlineBrowser b;
    browser_begin(&b);
    for (;;) {
        int open;
        int r = browser_frame(fb, &b, &open);
        if (r == BROWSER_GO_ON) continue;
        if (r == BROWSER_OPEN) {
            // Copied so the strings passed on do not point into the shared result array while the
            // save loads.
            SearchResult chosen = search_results[open];
            open_online_save(fb, chosen.id.c_str(), chosen.title.c_str(), chosen.author.c_str());
        }
        // Reached on leaving and after any attempt to open a save, even a failed one, so the
        // clean-up below runs in each case.
        break;
    }
    browser_end(&b);
    // The click that opened a save must not paint into it once the main loop goes on.
    dialog_leave();
}
