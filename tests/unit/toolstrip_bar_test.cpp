/*
 * Draws the bottom bar and the tooltip into a memory buffer and checks the pixels. For the bar,
 * tests set the program's global state, draw() hands it to draw_bottom_bar through
 * current_bar_state(), and at(), expect_box() or ink() read the result. The tooltip test bypasses
 * draw() and gives the id and timer straight to draw_tooltip. A pixel of 0 counts as not drawn, so
 * the buffer has to be cleared before each drawing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/app_state.h"
#include "app/input.h"
#include "render/text.h"
#include "render/tool_strip.h"
#include "sim/world.h"

namespace {
struct BarTest : ::testing::Test {
    std::vector<uint32_t> px = std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0);
    uint32_t at(int x, int y) const { return px[y * SCREEN_WIDTH + x]; }
    void SetUp() override {
        paused = signed_in = is_admin = cpu_is_amd = save_from_server = save_is_own = 0;
        // A zero first byte makes each of these strings empty.
        save_tags[0] = save_name[0] = login_user[0] = 0;
        display_mode = 3;
    }
    void TearDown() override { SetUp(); }
    void draw() {
        // Cases in one test share the buffer; without this, marks of an earlier case would still
        // be found in the next.
        std::fill(px.begin(), px.end(), 0u);
        draw_bottom_bar(px.data(), current_bar_state());
    }
    // The corners and an edge pixel of an outline box from x over width w, rows 426..440.
    void expect_box(int x, int w, uint32_t c) {
        // The width is the distance between the two outline columns: a box at 1 with width 16
        // covers columns 1 to 17. The next starts at 19, and the black checks on both sides rely
        // on that free column between boxes.
        EXPECT_EQ(at(x, 426), c) << x;
        EXPECT_EQ(at(x + w, 426), c) << x;
        EXPECT_EQ(at(x, 440), c) << x;
        EXPECT_EQ(at(x + w, 440), c) << x;
        EXPECT_EQ(at(x, 433), c) << x;
        EXPECT_EQ(at(x + w, 433), c) << x;
        EXPECT_EQ(at(x - 1, 433), 0u) << x;
        EXPECT_EQ(at(x + w + 1, 433), 0u) << x;
    }
};
// Each channel of GREY is 0x80 = 128, the level the text test below expects for dimmed text.
constexpr uint32_t WHITE = 0xFFFFFF, GREY = 0x808080;
} // namespace

TEST_F(BarTest, BoxesSignedOut) {
    draw();
    expect_box(1, 16, WHITE);   // open
    expect_box(19, 16, GREY);   // reload: no save from the server
    expect_box(37, 150, GREY);  // save: not signed in
    expect_box(189, 176, GREY); // tags
    expect_box(367, 16, WHITE); // new simulation
    expect_box(385, 91, WHITE); // sign in
    expect_box(478, 14, WHITE); // display mode
    expect_box(494, 14, WHITE); // pause
    for (int y = 384; y < 426; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++)
            ASSERT_EQ(at(x, y), 0u) << x << "," << y;
    // Row 429 is odd, where a separator would be lit; an even row would be black either way.
    EXPECT_EQ(at(55, 429), 0u); // no separator
}

TEST_F(BarTest, StatesBrightenTheirBoxes) {
    signed_in = 1;
    save_from_server = 1;
    draw();
    expect_box(19, 16, WHITE);
    expect_box(37, 150, WHITE);
    expect_box(189, 176, WHITE);
    EXPECT_EQ(at(55, 429), 0u); // not own: no separator
}

TEST_F(BarTest, SeparatorForOwnSave) {
    struct {
        int signed_in;
        uint32_t colour;
    } cases[] = {{1, WHITE}, {0, GREY}};
    for (auto& c : cases) {
        signed_in = c.signed_in;
        save_from_server = save_is_own = 1;
        draw();
        // The separator is dotted: odd rows take the same colour as the save box and even rows
        // stay black.
        for (int y = 427; y <= 439; y++)
            EXPECT_EQ(at(55, y), (y % 2 == 1) ? c.colour : 0u) << y;
    }
}

TEST_F(BarTest, PausedFillsThePauseBlock) {
    paused = 1;
    draw();
    // The block is 15 by 15, so 225 pixels are counted. The limits are loose enough not to depend
    // on the exact shape of the glyph.
    int white = 0, other = 0;
    for (int y = 426; y <= 440; y++)
        for (int x = 494; x <= 508; x++) {
            uint32_t p = at(x, y);
            if (p == WHITE)
                white++;
            else
                other++;
        }
    // The glyph is drawn in black over the block; the block's edge is all white.
    EXPECT_GT(white, 100);
    EXPECT_GT(other, 10);
    for (int x = 494; x <= 508; x++) {
        EXPECT_EQ(at(x, 426), WHITE);
        EXPECT_EQ(at(x, 440), WHITE);
    }
    EXPECT_EQ(at(509, 433), 0u);
    EXPECT_EQ(at(493, 433), 0u);
}

TEST_F(BarTest, TooltipFadesWithItsTimerAndSelectionPromptIsYellow) {
    struct {
        int id, timer;
        bool drawn, yellow;
    } cases[] = {
        {WATR, 51, true, false}, {TIP_SELECT_STAMP, 51, true, true}, {WATR, 0, false, false}};
    for (auto& c : cases) {
        loop.tooltip_id = c.id;
        loop.tooltip_timer = c.timer;
        std::fill(px.begin(), px.end(), 0u);
        draw_tooltip(px.data(), loop.tooltip_id, loop.tooltip_timer);
        int lit = 0, yellow = 0;
        for (int y = 0; y < SCREEN_HEIGHT; y++)
            for (int x = 0; x < SCREEN_WIDTH; x++) {
                uint32_t p = at(x, y);
                if (!p) continue;
                EXPECT_TRUE(y >= 360 && y < 370 && x >= 16) << x << "," << y;
                lit++;
                int r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
                // White text has a high blue channel, so the limit on b singles out yellow. Dim
                // edge pixels miss these limits, hence a minimum count and not a match on all lit
                // pixels.
                yellow += (r > 200 && b < 64 && g > 150);
            }
        EXPECT_EQ(lit > 50, c.drawn) << c.id;
        EXPECT_EQ(yellow > 20, c.yellow) << c.id;
    }
    // SetUp does not touch loop, so the tooltip has to be cleared here for later tests.
    loop.tooltip_id = loop.tooltip_timer = 0;
}

namespace {
// Rightmost column and brightest channel of the text drawn on rows 428..439 between x0 and x1.
struct Ink {
    int right = -1, brightest = 0;
};
// Rows 428..439 lie between the outlines at 426 and 440, and callers pass columns inside a box, so
// only text is measured. With no ink, right stays -1.
Ink ink(const std::vector<uint32_t>& px, int x0, int x1) {
    Ink k;
    for (int y = 428; y < 440; y++)
        for (int x = x0; x <= x1; x++) {
            uint32_t p = px[y * SCREEN_WIDTH + x];
            int v = std::max({(int)(p >> 16), (int)((p >> 8) & 0xFF), (int)(p & 0xFF)});
            // Faint edge pixels are skipped so that they do not move the right end.
            if (v < 40) continue;
            k.right = std::max(k.right, x);
            k.brightest = std::max(k.brightest, v);
        }
    return k;
}
} // namespace

TEST_F(BarTest, SaveNameTagsAndUserTexts) {
    // In the last case save_name holds a name, but the save is not from the server, so the
    // placeholder appears. It is still bright because the user is signed in, while the tags stay
    // dim without a server save.
    struct {
        int signed_in, from_server;
        const char *name, *tags, *user;
        const char *shown_name, *shown_tags, *shown_user;
        int name_level, tags_level;
    } cases[] = {
        {0, 0, "", "", "", "[untitled simulation]", "[no tags set]", "[sign in]", 128, 128},
        {1, 1, "Volcano", "lava fire", "alice", "Volcano", "lava fire", "alice", 255, 255},
        {1, 0, "Kept", "", "bob", "[untitled simulation]", "[no tags set]", "bob", 255, 128},
    };
    for (auto& c : cases) {
        signed_in = c.signed_in;
        save_from_server = c.from_server;
        std::strcpy(save_name, c.name);
        std::strcpy(save_tags, c.tags);
        std::strcpy(login_user, c.user);
        draw();
        struct {
            int x0, x1;
            const char* text;
            int level;
        } texts[] = {{58, 186, c.shown_name, c.name_level},
                     {210, 364, c.shown_tags, c.tags_level},
                     {406, 460, c.shown_user, 255}};
        for (auto& t : texts) {
            Ink k = ink(px, t.x0, t.x1);
            int end = t.x0 + text_width(t.text);
            EXPECT_LE(k.right, end) << t.text;
            // Up to three unlit columns may lie between the last letter and the end of the
            // measured width.
            EXPECT_GE(k.right, end - 3) << t.text;
            EXPECT_EQ(k.brightest, t.level) << t.text;
        }
    }
}

TEST_F(BarTest, LongTagListEndsInsideItsBox) {
    signed_in = save_from_server = 1;
    std::strcpy(save_tags, "sand water fire lava explosions plants metal sparks snow ice gas");
    // Text that fits would pass without being cut. 210 + 154 = 364, the last column before the
    // outline at 365.
    ASSERT_GT(text_width(save_tags), 154);
    draw();
    Ink k = ink(px, 210, 364);
    EXPECT_LE(k.right, 363);
    // The list must be cut close to the edge, not dropped or ended early.
    EXPECT_GE(k.right, 340);
}

TEST_F(BarTest, AdministratorMarkReplacesTheProcessorMark) {
    struct {
        int admin, amd;
        bool green_mark, amd_mark;
    } cases[] = {
        {0, 0, false, false}, {0, 1, false, true}, {1, 1, true, false}, {1, 0, true, false}};
    for (auto& c : cases) {
        is_admin = c.admin;
        cpu_is_amd = c.amd;
        draw();
        bool admin_seen = false, amd_seen = false;
        for (int y = 426; y < 441; y++)
            for (int x = 460; x < 477; x++) {
                uint32_t p = at(x, y);
                // Colours are matched exactly, so one pixel in the full colour is enough and the
                // white outline cannot count.
                admin_seen |= p == 0x00FF7Fu;
                amd_seen |= p == 0x00E699u;
            }
        EXPECT_EQ(admin_seen, c.green_mark) << c.admin << c.amd;
        EXPECT_EQ(amd_seen, c.amd_mark) << c.admin << c.amd;
    }
}
