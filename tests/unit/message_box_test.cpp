#include <gtest/gtest.h>

#include "platform/window.h"
#include <vector>

#include "render/framebuffer.h"
#include "render/text.h"
#include "support/input_script.h"
#include "ui/dialog.h"
#include "ui/events.h"
#include "ui/message_box.h"

namespace {
struct Fb {
    std::vector<uint32_t> px = std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0);
    uint32_t& at(int x, int y) { return px[y * SCREEN_WIDTH + x]; }
    Framebuffer fb() { return px.data(); }
};

class Boxes : public ::testing::Test {
  protected:
    void SetUp() override {
        input_open_window();
        input_reset();
        display_scale = 1;
    }
    void TearDown() override { display_scale = 1; }
};

// Every box starts by waiting for release: one idle read, then the loop's own reads.
void idle(int n = 1) {
    for (int i = 0; i < n; i++)
        input_step(10, 10, 0);
}
} // namespace

TEST(ErrorBoxText, Formats) {
    EXPECT_EQ(error_box_text(404, "Not Found"), "404 Not Found");
    EXPECT_EQ(error_box_text(7, "Oops"), "007 Oops");
    EXPECT_EQ(error_box_text(0, "Plain %s text"), "Plain %s text");
    EXPECT_EQ(error_box_text(605, ""), "605 ");
    EXPECT_EQ(error_box_text(-2147483647 - 1, "x"), "-2147483648 x");
}

TEST_F(Boxes, FrameGeometry) {
    Fb f;
    for (uint32_t& p : f.px)
        p = 0x336699;
    idle();
    input_step(0, 0, 0);
    input_key(KEY_ESCAPE, 27);
    input_start();
    error_box(f.fb(), 404, "Not Found");
    // The cleared inside of (150, 160, 244, 64): columns 151..393, rows 161..223.
    EXPECT_EQ(f.at(150, 200), 0x336699u);
    EXPECT_EQ(f.at(151, 161), 0u);
    EXPECT_EQ(f.at(393, 223), 0u);
    EXPECT_EQ(f.at(394, 200), 0x336699u);
    EXPECT_EQ(f.at(200, 160), 0x336699u);
    EXPECT_EQ(f.at(200, 224), 0x336699u);
    // Outline x 152..392, y 162..222, and the button outline from row 206.
    for (auto [x, y] : std::vector<std::pair<int, int>>{
             {152, 162}, {392, 222}, {392, 162}, {152, 222}, {300, 206}})
        EXPECT_EQ(f.at(x, y), 0xC0C0C0u) << x << "," << y;
    EXPECT_EQ(f.at(300, 205), 0u);
    // Title in the error colour at (160, 170), text in white at (160, 188), label at (157, 211).
    Fb want;
    clear_rect_inside(want.fb(), 150, 160, 244, 64);
    draw_rect(want.fb(), 152, 162, 240, 60, 192, 192, 192);
    draw_text(want.fb(), 160, 170, "HTTP error:", 255, 64, 32, 255);
    draw_text(want.fb(), 160, 188, "404 Not Found", 255, 255, 255, 255);
    draw_text(want.fb(), 157, 211, "Dismiss", 255, 255, 255, 255);
    draw_rect(want.fb(), 152, 206, 240, 16, 192, 192, 192);
    for (int y = 161; y <= 223; y++)
        for (int x = 151; x <= 393; x++)
            ASSERT_EQ(f.at(x, y), want.at(x, y)) << x << "," << y;
}

TEST_F(Boxes, ConfirmLooks) {
    Fb f;
    idle();
    input_step(0, 0, 0);
    input_key(KEY_ESCAPE, 27);
    input_start();
    EXPECT_EQ(confirm_box(f.fb(), "Delete?", "Really?", "Delete"), 0);
    Fb want;
    clear_rect_inside(want.fb(), 150, 160, 244, 64);
    draw_rect(want.fb(), 152, 162, 240, 60, 192, 192, 192);
    draw_text(want.fb(), 160, 170, "Delete?", 255, 216, 32, 255);
    draw_text(want.fb(), 160, 188, "Really?", 255, 255, 255, 255);
    draw_text(want.fb(), 157, 211, "Cancel", 255, 255, 255, 255);
    draw_rect(want.fb(), 152, 206, 160, 16, 192, 192, 192);
    draw_text(want.fb(), 317, 211, "Delete", 255, 216, 32, 255);
    draw_rect(want.fb(), 312, 206, 80, 16, 192, 192, 192);
    EXPECT_EQ(f.px, want.px);
}

TEST_F(Boxes, NoticeAndPlainErrorTitles) {
    Fb f, want;
    idle();
    input_step(0, 0, 0);
    input_key(KEY_RETURN, 13);
    input_start();
    notice_box(f.fb(), "Saved", "All went well");
    draw_text(want.fb(), 160, 170, "Saved", 160, 160, 255, 255);
    draw_text(want.fb(), 157, 211, "OK", 255, 255, 255, 255);
    EXPECT_EQ(f.at(161, 171), want.at(161, 171));
    EXPECT_EQ(f.at(158, 213), want.at(158, 213));

    Fb g, gw;
    input_reset();
    idle();
    input_step(0, 0, 0);
    input_key(KEY_RETURN, 13);
    input_start();
    error_box(g.fb(), 0, "Unsupported CPU. Try another version.");
    clear_rect_inside(gw.fb(), 150, 160, 244, 64);
    draw_rect(gw.fb(), 152, 162, 240, 60, 192, 192, 192);
    draw_text(gw.fb(), 160, 170, "Error:", 255, 64, 32, 255);
    draw_text(gw.fb(), 160, 188, "Unsupported CPU. Try another version.", 255, 255, 255, 255);
    draw_text(gw.fb(), 157, 211, "Dismiss", 255, 255, 255, 255);
    draw_rect(gw.fb(), 152, 206, 240, 16, 192, 192, 192);
    EXPECT_EQ(g.px, gw.px);
}

// Clicks: which press edges close a box, and with what result. The box ends at the step named,
// or runs on until the script ends in a quit request (result 0 for confirm_box).
TEST_F(Boxes, Clicks) {
    struct Case {
        int box; // 0 error, 1 confirm, 2 notice
        int x, y;
        int closes, result;
    } cases[] = {
        {0, 160, 210, 1, 0}, {0, 152, 206, 1, 0}, {0, 391, 222, 1, 0}, {0, 392, 210, 0, 0},
        {0, 151, 210, 0, 0}, {0, 200, 205, 0, 0}, {0, 200, 223, 0, 0}, {0, 200, 190, 0, 0},
        {2, 300, 214, 1, 0}, {1, 152, 210, 1, 0}, {1, 311, 210, 1, 0}, {1, 312, 210, 1, 1},
        {1, 391, 222, 1, 1}, {1, 392, 210, 0, 0}, {1, 350, 190, 0, 0},
    };
    for (const Case& c : cases) {
        Fb f;
        input_reset();
        idle();
        input_step(c.x, c.y, 0);
        input_step(c.x, c.y, 1); // the press
        input_step(c.x, c.y, 0); // released: the leaving wait ends here
        input_step(c.x, c.y, 0);
        input_start();
        int result = 0;
        if (c.box == 0) error_box(f.fb(), 500, "Internal");
        if (c.box == 1) result = confirm_box(f.fb(), "Sure?", "", "Yes");
        if (c.box == 2) notice_box(f.fb(), "Note", "");
        EXPECT_EQ(result, c.result) << c.box << " at " << c.x << "," << c.y;
        if (c.closes) {
            EXPECT_EQ(input_steps_used(), 4) << c.box << " at " << c.x << "," << c.y;
            EXPECT_EQ(input_overruns(), 0);
        } else {
            EXPECT_EQ(input_steps_used(), 5) << c.box << " at " << c.x << "," << c.y;
            EXPECT_GT(input_overruns(), 0);
        }
    }
}

TEST_F(Boxes, Keys) {
    struct Case {
        int box;
        int sym;
        int closes, result;
    } cases[] = {
        {0, KEY_RETURN, 1, 0}, {0, KEY_ESCAPE, 1, 0}, {0, KEY_SPACE, 0, 0},  {2, KEY_RETURN, 1, 0},
        {2, KEY_ESCAPE, 1, 0}, {1, KEY_RETURN, 1, 1}, {1, KEY_ESCAPE, 1, 0}, {1, KEY_Y, 0, 0},
    };
    for (const Case& c : cases) {
        Fb f;
        input_reset();
        idle();
        input_step(0, 0, 0);
        input_key(c.sym, c.sym);
        input_step(0, 0, 0);
        input_step(0, 0, 0);
        input_start();
        int result = 0;
        if (c.box == 0) error_box(f.fb(), 0, "x");
        if (c.box == 1) result = confirm_box(f.fb(), "Sure?", "", "Yes");
        if (c.box == 2) notice_box(f.fb(), "Note", "");
        EXPECT_EQ(result, c.result) << c.box << " key " << c.sym;
        // Closed by the key on step 2, then one read for the leaving wait.
        EXPECT_EQ(input_steps_used(), c.closes ? 3 : 4) << c.box << " key " << c.sym;
    }
}

TEST_F(Boxes, QuitClosesAndIsConsumed) {
    Fb f;
    idle();
    input_step(0, 0, 0);
    input_step(0, 0, 0);
    input_quit(); // seen by the poll of the next iteration
    input_step(312, 210, 1);
    input_step(0, 0, 0);
    input_start();
    EXPECT_EQ(confirm_box(f.fb(), "Sure?", "", "Yes"), 0);
    EXPECT_EQ(input_overruns(), 0);
    // The quit ends the loop before the confirm click is read; the leaving wait reads one step.
    EXPECT_EQ(input_steps_used(), 3);
    // Nothing of the quit is left for the caller.
    EXPECT_EQ(poll_events(), 0);
}

TEST_F(Boxes, QuitDuringTheEntryWaitOnlyEndsTheWait) {
    Fb f;
    input_step(0, 0, 1); // held while the box opens
    input_quit();
    input_step(0, 0, 1);
    input_step(0, 0, 0);
    input_step(0, 0, 0);
    input_key(KEY_RETURN, 13);
    input_step(0, 0, 0);
    input_start();
    EXPECT_EQ(confirm_box(f.fb(), "Sure?", "", "Yes"), 1);
    EXPECT_EQ(input_overruns(), 0);
}

TEST_F(Boxes, HeldButtonDoesNotClose) {
    // The button is down over "Dismiss" when the box opens and stays down: the entry wait
    // absorbs it, and without a fresh press nothing closes the box.
    Fb f;
    for (int i = 0; i < 6; i++)
        input_step(200, 212, 1);
    input_start();
    error_box(f.fb(), 0, "x");
    EXPECT_EQ(input_steps_used(), 6);
    EXPECT_GT(input_overruns(), 0); // only the quit at the end of the script closed it

    // Released and pressed again: now it is a click.
    input_reset();
    input_step(200, 212, 1);
    input_step(200, 212, 1);
    input_step(200, 212, 0);
    input_step(200, 212, 0);
    input_step(200, 212, 1);
    input_step(200, 212, 1); // still held after closing: the leaving wait keeps it
    input_step(200, 212, 0);
    input_step(200, 212, 0);
    input_start();
    error_box(f.fb(), 0, "x");
    EXPECT_EQ(input_steps_used(), 7);
    EXPECT_EQ(input_overruns(), 0);
}
