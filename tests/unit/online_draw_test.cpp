// The browser's picture: buttons, grid, badges, thumbnails, the tag cloud and the preview popup.
// No network here: every request ends at once with "Network Not Available".
#include <gtest/gtest.h>

#include "platform/window.h"
#include <cstring>
#include <functional>

#include "app/app_state.h"
#include "app/online_browser.h"
#include "net/account.h"
#include "render/text.h"
#include "sim/world.h"
#include "storage/thumb_cache.h"
#include "storage/thumbnail.h"
#include "support/input_script.h"

namespace {

uint32_t screen[SCREEN_WIDTH * SCREEN_HEIGHT];

uint32_t px(int x, int y) {
    return screen[y * SCREEN_WIDTH + x];
}

// Icons are a fill glyph under an outline glyph, whose blank pixels darken the fill by up to
// one step per channel, so colours are compared within 2.
bool near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift <= 16; shift += 8) {
        int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
        if (d < -2 || d > 2) return false;
    }
    return true;
}

bool any_pixel(int x0, int y0, int x1, int y1, uint32_t colour) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (near(px(x, y), colour)) return true;
    return false;
}

class BrowserDraw : public ::testing::Test {
  protected:
    OnlineBrowser b;

    void SetUp() override {
        input_open_window();
        input_reset();
        world_init();
        thumb_cache_clear();
        clear_account();
        browser_query[0] = 0;
        browser_own = browser_by_date = browser_page = 0;
        std::strcpy(login_user, "bob");
        signed_in = 1;
        browser_begin(&b);
        // As if a search for "" had been answered with three saves.
        b.last.valid = true;
        b.last.text = "";
        b.frames = 0;
        b.result_count = 3;
        b.capacity = 20;
        b.votes = true;
        const char* authors[] = {"amy", "bob", "cy"};
        for (int i = 0; i < 3; i++) {
            search_results[i].id = std::to_string(10 + i);
            search_results[i].author = authors[i];
            search_results[i].title = "Sim " + std::to_string(i);
            search_results[i].votes = 7 * i;
            search_results[i].has_thumb = true;
            search_results[i].thumb = {0, 0, 0, 0};
        }
    }

    void TearDown() override {
        browser_end(&b);
        clear_account();
        input_reset();
    }

    int frame_at(int x, int y) {
        input_set_mouse(x, y, 0);
        int open;
        return browser_frame(screen, &b, &open);
    }
};

} // namespace

TEST_F(BrowserDraw, TopBarButtonsAndArrows) {
    ASSERT_EQ(frame_at(300, 420), BROWSER_GO_ON);
    EXPECT_EQ(px(48, 8), 0xC0C0C0u); // search frame
    EXPECT_EQ(px(410, 24), 0xC0C0C0u);
    EXPECT_EQ(px(415, 8), 0xC0C0C0u); // "By votes" frame
    EXPECT_EQ(px(475, 24), 0xC0C0C0u);
    EXPECT_EQ(px(480, 8), 0xC0C0C0u); // "My Own", signed in and off
    EXPECT_EQ(px(536, 24), 0xC0C0C0u);
    EXPECT_TRUE(any_pixel(51, 11, 61, 21, 0x2040A0u)); // results belong to the field's text
    EXPECT_EQ(px(1, 424), 0u);                         // page 0: no previous arrow
    EXPECT_EQ(px(526, 424), 0u);                       // 3 results: no next arrow

    browser_by_date = 1;
    browser_own = 1;
    browser_page = 1;
    b.last.by_date = b.last.own = b.last.page = 1;
    b.result_count = 10;
    text_field_set(&b.field, "x"); // typed since the last search
    b.last.text = "";
    ASSERT_EQ(frame_at(300, 420), BROWSER_GO_ON);
    EXPECT_EQ(px(415, 8), 0xFFFFFFu); // "By date": white box 61 x 17
    EXPECT_EQ(px(475, 24), 0xFFFFFFu);
    EXPECT_EQ(px(476, 24), 0u);
    EXPECT_EQ(px(480, 8), 0xFFFFFFu); // "My Own" on: white box 57 x 17
    EXPECT_EQ(px(536, 24), 0xFFFFFFu);
    EXPECT_EQ(px(537, 24), 0u);
    EXPECT_TRUE(any_pixel(51, 11, 61, 21, 0xC0A020u)); // stale results
    EXPECT_EQ(px(1, 424), 0xFFFFFFu);
    EXPECT_EQ(px(17, 440), 0xFFFFFFu);
    EXPECT_EQ(px(526, 424), 0xFFFFFFu); // shown from 10 results on
}

TEST_F(BrowserDraw, MyOwnIsGreyAndOffWhenSignedOut) {
    browser_own = 1;
    clear_account();
    ASSERT_EQ(frame_at(300, 420), BROWSER_GO_ON);
    EXPECT_EQ(browser_own, 0);
    EXPECT_EQ(px(480, 8), 0x606060u);
    // Nobody signed in: bob's delete button is gone too.
    EXPECT_FALSE(any_pixel(203, 33, 213, 43, 0xA03020u));
}

TEST_F(BrowserDraw, GridFramesDeleteButtonsAndBadges) {
    SaveCell c0 = save_cell(0, false), c1 = save_cell(1, false);
    ASSERT_EQ(frame_at(c0.X - 40, c0.T + 30), BROWSER_GO_ON);
    EXPECT_EQ(px(c0.X - 88, c0.T + 4), 0xA0A0C0u); // hovered
    EXPECT_EQ(px(c0.X + 5, c0.T + 71), 0xA0A0C0u);
    EXPECT_EQ(px(c1.X - 88, c1.T + 4), 0x808080u);
    // Only bob's save (1) has a delete button.
    EXPECT_TRUE(any_pixel(c1.X, c1.T, c1.X + 10, c1.T + 10, 0xA03020u));
    EXPECT_FALSE(any_pixel(c0.X, c0.T, c0.X + 10, c0.T + 10, 0xA03020u));
    // Vote badges end at X + 3.
    int bx = vote_badge_x(c1, 7);
    EXPECT_TRUE(any_pixel(bx, c1.T + 59, c1.X + 3, c1.T + 68, 0x104810u));
    EXPECT_FALSE(any_pixel(c1.X + 4, c1.T + 59, c1.X + 8, c1.T + 68, 0x104810u));
    // Hovering the delete button lights it and unlights the save.
    ASSERT_EQ(frame_at(c1.X + 2, c1.T + 2), BROWSER_GO_ON);
    EXPECT_TRUE(any_pixel(c1.X, c1.T, c1.X + 10, c1.T + 10, 0xFF3020u));
    EXPECT_EQ(px(c1.X - 88, c1.T + 4), 0x808080u);
    // Without votes in the results (and no administrator), no badges.
    b.votes = false;
    ASSERT_EQ(frame_at(300, 420), BROWSER_GO_ON);
    EXPECT_FALSE(any_pixel(bx, c1.T + 59, c1.X + 3, c1.T + 68, 0x104810u));
}

TEST_F(BrowserDraw, ThumbnailReducedSixTimes) {
    // Walls over the top-left 24 x 24 pixels: the first 4 x 4 output pixels are grey, each
    // the average of 36 walls of weight 2: (36 x 256 x (256 / 72)) >> 8 = 108.
    for (int cy = 0; cy < 6; cy++)
        for (int cx = 0; cx < 6; cx++)
            wall_grid[cy * CELL_COLS + cx] = WALL_SOLID;
    search_results[0].thumb = build_thumbnail(1);
    world_init();
    SaveCell c = save_cell(0, false);
    ASSERT_EQ(frame_at(300, 420), BROWSER_GO_ON);
    EXPECT_EQ(px(c.X - 86, c.T + 6), 0x6C6C6Cu);
    EXPECT_EQ(px(c.X - 86 + 3, c.T + 6 + 3), 0x6C6C6Cu);
    EXPECT_EQ(px(c.X - 86 + 4, c.T + 6 + 4), 0u);
    EXPECT_EQ(px(c.X - 86 + 89, c.T + 6 + 63), 0u);
}

TEST_F(BrowserDraw, PreviewPopupAfterThePointerRests) {
    SaveCell c = save_cell(6, false); // column 1, row 1
    for (int i = 3; i < 7; i++) {
        search_results[i] = search_results[0];
        search_results[i].id = std::to_string(20 + i);
    }
    b.result_count = 7;
    int mx = c.X - 40, my = c.T + 30;
    PopupGeometry p = popup_geometry(text_width(search_results[6].title.c_str()), 1, 1);
    ASSERT_EQ(frame_at(mx, my), BROWSER_GO_ON);
    EXPECT_NE(px(p.x0 - 2, p.y0 - 3), 0xA0A0C0u);
    for (int i = 0; i < 19; i++)
        frame_at(mx, my);
    EXPECT_NE(px(p.x0 - 2, p.y0 - 3), 0xA0A0C0u); // 19 still frames: not yet
    frame_at(mx, my);
    EXPECT_EQ(px(p.x0 - 2, p.y0 - 3), 0xA0A0C0u);
    EXPECT_EQ(px(p.x0 - 2 + p.inner_width + 3, p.y0 - 3 + 158), 0xA0A0C0u);
    // Over the author the popup does not show.
    AuthorSpan a = author_span(c, search_results[6].author);
    for (int i = 0; i < 25; i++)
        frame_at(a.x + 1, c.T + 92);
    EXPECT_NE(px(p.x0 - 2, p.y0 - 3), 0xA0A0C0u);
}

TEST_F(BrowserDraw, TitlesWiderThanTheScreenAreCutInTheirPopup) {
    // 20,000 and 200,000 characters: the preview is placed at the left edge and cut with dots,
    // and nothing is drawn outside the picture (AddressSanitizer checks the writes).
    for (size_t length : {3000u, 20000u, 200000u}) {
        SCOPED_TRACE(length);
        search_results[1].title = std::string(length, 'W');
        search_results[1].author = std::string(length / 10, 'a');
        SaveCell c = save_cell(1, false);
        std::memset(screen, 0, sizeof screen);
        for (int i = 0; i < 22; i++)
            ASSERT_EQ(frame_at(c.X - 40, c.T + 30), BROWSER_GO_ON);
        PopupGeometry p = popup_geometry(text_width(search_results[1].title.c_str()), 1, 0);
        ASSERT_TRUE(p.cut);
        EXPECT_EQ(px(0, p.y0 - 3), 0xA0A0C0u);   // the frame's left edge at x 0
        EXPECT_EQ(px(543, p.y0 - 3), 0xA0A0C0u); // and its right edge at x 543
        // The title ends in dots inside the frame: nothing of it between the frame and the edge.
        EXPECT_FALSE(any_pixel(542, p.y0 + 132, 542, p.y0 + 141, 0xC0C0C0u));
        EXPECT_TRUE(any_pixel(2, p.y0 + 132, 40, p.y0 + 141, 0xC0C0C0u));
        // The rest of the screen (the top bar) is still drawn.
        EXPECT_EQ(px(48, 8), 0xC0C0C0u);
    }
}

TEST_F(BrowserDraw, NegativeVotesDrawAMinusSign) {
    struct Case {
        int votes;
        const char* shown;
    } cases[] = {{-1, "-1"}, {-12, "-12"}, {0, "0"}, {-2147483647 - 1, "-2147483648"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.votes);
        search_results[1].votes = c.votes;
        SaveCell cell = save_cell(1, false);
        ASSERT_EQ(frame_at(300, 420), BROWSER_GO_ON);
        int x = vote_badge_x(cell, c.votes) + 3, y = cell.T + 59;
        // The badge's white text is exactly the shown text in the font: the minus sign as the
        // font's own, the digits as the small digit glyphs.
        std::string small;
        for (const char* s = c.shown; *s; s++)
            small += *s == '-' ? '-' : (char)(*s + 127);
        static uint32_t alone[SCREEN_WIDTH * SCREEN_HEIGHT];
        std::memset(alone, 0, sizeof alone);
        draw_text(alone, x, y, small.c_str(), 255, 255, 255, 255);
        int white_badge = 0, white_alone = 0;
        for (int yy = y; yy < y + 10; yy++)
            for (int xx = std::max(x, 0); xx < x + text_advance(small.c_str()) && xx < 544; xx++) {
                white_badge += px(xx, yy) == 0xFFFFFFu;
                white_alone += alone[yy * SCREEN_WIDTH + xx] == 0xFFFFFFu;
            }
        EXPECT_EQ(white_badge, white_alone);
        EXPECT_GT(white_alone, 0);
        if (c.votes < 0) {
            // The minus sign is a short bar: its lit pixels lie on one row.
            int rows = 0;
            for (int yy = y; yy < y + 10; yy++) {
                bool lit = false;
                for (int xx = x; xx < x + 5; xx++)
                    lit |= px(xx, yy) == 0xFFFFFFu;
                rows += lit;
            }
            EXPECT_EQ(rows, 1);
        }
    }
}

TEST_F(BrowserDraw, TagCloudOnTheFrontPage) {
    b.capacity = 15;
    popular_tags = {{"fire", 10}, {"water", 5}, {"ice", 0}};
    ASSERT_EQ(frame_at(300, 420), BROWSER_GO_ON);
    EXPECT_TRUE(any_pixel(0, 46, 107, 59, 0xFFFFFFu));   // count 10 of 10: 255
    EXPECT_TRUE(any_pixel(108, 46, 215, 59, 0xBFBFBFu)); // 5 of 10: 191
    EXPECT_TRUE(any_pixel(216, 46, 323, 59, 0x7F7F7Fu)); // 0 of 10: 127
    EXPECT_TRUE(any_pixel(0, 31, 543, 40, 0xFFC040u));   // "Popular tags:"
    // The saves start on the second row.
    SaveCell c = save_cell(0, true);
    EXPECT_EQ(c.T, 132);
    EXPECT_EQ(px(c.X - 88, c.T + 4), 0x808080u);
    // The hovered tag is tinted blue.
    ASSERT_EQ(frame_at(150, 50), BROWSER_GO_ON);
    EXPECT_TRUE(any_pixel(108, 46, 215, 59, 0x9F9FBFu));
    EXPECT_FALSE(any_pixel(108, 46, 215, 59, 0xBFBFBFu));
}

TEST_F(BrowserDraw, TagCloudHeadingIsCentredOnItsSummedWidths) {
    // "Popular tags:" sums to 60 pixels: x = (545 - 60) / 2 = 242, as the info message centres.
    b.capacity = 15;
    popular_tags = {{"fire", 10}};
    ASSERT_EQ(frame_at(300, 420), BROWSER_GO_ON);
    const char* title = "Popular tags:";
    ASSERT_EQ(text_advance(title), 60);
    static uint32_t want[SCREEN_WIDTH * SCREEN_HEIGHT];
    std::memset(want, 0, sizeof want);
    draw_text(want, 242, 31, title, 255, 192, 64, 255);
    for (int y = 31; y <= 40; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++)
            ASSERT_EQ(px(x, y), want[y * SCREEN_WIDTH + x]) << x << "," << y;
}

TEST_F(BrowserDraw, ExactlyTwentyShowsTheNextArrowButItDoesNothing) {
    b.result_count = 20;
    for (int i = 3; i < 20; i++) {
        search_results[i] = search_results[0];
        search_results[i].id = std::to_string(30 + i);
    }
    ASSERT_EQ(frame_at(300, 420), BROWSER_GO_ON);
    EXPECT_EQ(px(526, 424), 0xFFFFFFu);
    input_set_mouse(530, 430, 1);
    int open;
    ASSERT_EQ(browser_frame(screen, &b, &open), BROWSER_GO_ON);
    EXPECT_EQ(browser_page, 0);
    b.result_count = 21; // one more than the page holds: now it acts
    input_set_mouse(530, 430, 0);
    browser_frame(screen, &b, &open);
    input_set_mouse(530, 430, 1);
    browser_frame(screen, &b, &open);
    EXPECT_EQ(browser_page, 1);
    EXPECT_EQ(b.result_count, 20);
}

TEST_F(BrowserDraw, EscapeAndQuitLeaveAndTheFieldIsKept) {
    int open;
    text_field_set(&b.field, "kept text");
    input_set_mouse(300, 420, 0);
    push_key(KEY_ESCAPE, 27);
    EXPECT_EQ(browser_frame(screen, &b, &open), BROWSER_LEAVE);
    push_quit();
    EXPECT_EQ(browser_frame(screen, &b, &open), BROWSER_LEAVE);
    browser_end(&b);
    EXPECT_STREQ(browser_query, "kept text");
    EXPECT_TRUE(search_results[0].id.empty());
    EXPECT_TRUE(popular_tags.empty());
    browser_begin(&b); // TearDown ends it again
    EXPECT_STREQ(b.field.text, "kept text");
}
