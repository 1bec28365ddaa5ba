/*
 * Drives the keyboard and wheel handlers directly and checks the global state they leave behind. A
 * key goes in through the last_key and last_char globals, and the handler's return value says
 * whether the program should quit. The quit tests also need a window and a scripted event source,
 * because a changed world opens a confirmation box that reads input by itself. Such a script has
 * to be complete and started before the key is handled. The state is global, so it is put back
 * before and after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/window.h"
#include <vector>

#include "app/app_state.h"
#include "app/input.h"
#include "render/display_modes.h"
#include "sim/world.h"
#include "support/input_script.h"
#include "ui/events.h"

namespace {
std::vector<uint32_t> persist_store(GRID_WIDTH* GRID_HEIGHT, 0);

struct KeyTest : ::testing::Test {
    std::vector<uint32_t> fb = std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0);
    void SetUp() override {
        persist_buffer = persist_store.data();
        app_reset_loop_state();
        reset_input_state();
        paused = 0;
        display_mode = DISPLAY_FIRE;
        wheel_steps = 0;
    }
    // SetUp is virtual, so in a derived fixture this runs the derived version and resets its input
    // script as well.
    void TearDown() override { SetUp(); }
    // Stands for one key press and returns 1 when the program should quit. Both globals are
    // cleared afterwards, so a later call cannot see the same key again.
    int press(int key, int typed = 0) {
        last_key = key;
        last_char = typed;
        int r = handle_key_commands(fb.data());
        last_key = last_char = 0;
        return r;
    }
};
} // namespace

TEST_F(KeyTest, QuitKeysAndOthers) {
    struct {
        int key, quits;
    } cases[] = {{KEY_ESCAPE, 1}, {KEY_Q, 1}, {KEY_A, 0}, {0, 0}, {KEY_Z, 0}};
    for (auto& c : cases)
        EXPECT_EQ(press(c.key), c.quits) << c.key;
}

TEST_F(KeyTest, SpaceTogglesPause) {
    press(KEY_SPACE);
    EXPECT_EQ(paused, 1);
    press(KEY_SPACE);
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(loop.intro_timer, 2047); // pausing does not hurry the intro text
}

TEST_F(KeyTest, CCyclesTheFourModesAndCutsTheIntro) {
    // The fixture starts in DISPLAY_FIRE, the last of the four modes, so the first press already
    // wraps to 0 and the fifth does so again.
    const int want[] = {0, 1, 2, 3, 0};
    for (int m : want) {
        press(KEY_C);
        EXPECT_EQ(display_mode, m);
        EXPECT_EQ(info_message_timer, 51);
    }
    EXPECT_EQ(loop.intro_timer, 50);
    loop.intro_timer = 20;
    press(KEY_C);
    EXPECT_EQ(loop.intro_timer, 20); // only ever lowered
}

TEST_F(KeyTest, SStartsASelection) {
    press(KEY_S);
    EXPECT_EQ(select_state, 1);
    EXPECT_EQ(loop.intro_timer, 50);
}

TEST_F(KeyTest, StampKeysDoNothingWithAnEmptyLibrary) {
    for (int key : {KEY_K, KEY_L}) {
        press(key);
        EXPECT_EQ(held_stamp.present, 0);
        EXPECT_EQ(loop.intro_timer, 2047);
    }
}

TEST_F(KeyTest, WheelClampsTheRadius) {
    // The radius stays within 0 to 6: 2 with 7 steps would be 9 and stops at 6, while 2 with -3
    // steps stops at 0.
    struct {
        int start, steps, want;
    } cases[] = {{2, 7, 6}, {2, -3, 0}, {2, 1, 3}, {0, -1, 0}, {6, 1, 6}, {4, 0, 4}};
    for (auto& c : cases) {
        loop.brush_radius = c.start;
        wheel_steps = c.steps;
        handle_wheel();
        EXPECT_EQ(loop.brush_radius, c.want) << c.start << " " << c.steps;
    }
}

TEST_F(KeyTest, WheelBringsTheCursorBackToAnElementTool) {
    struct {
        int cursor, left, right, steps, want;
    } cases[] = {
        {27, 1, 2, 1, 2},    // the right tool first
        {27, 1, 31, 1, 1},   // then the left tool
        {27, 22, 31, 1, 27}, // both are walls: it stays
        {5, 1, 2, 1, 5},     // an element cursor stays
        {27, 1, 2, 0, 27},   // no wheel, no change
    };
    for (auto& c : cases) {
        loop.cursor_tool = c.cursor;
        loop.left_tool = c.left;
        loop.right_tool = c.right;
        wheel_steps = c.steps;
        handle_wheel();
        EXPECT_EQ(loop.cursor_tool, c.want) << c.cursor << " " << c.left << " " << c.right;
    }
}

TEST_F(KeyTest, BracketsStepTheBrushAndSayItsSize) {
    // The typed character decides, not the key that produced it. At the ends of the range the size
    // stays, as with ] at 6, but the message still appears.
    struct {
        int start, key, typed, want;
    } cases[] = {{2, KEY_OTHER + 93, ']', 3},
                 {2, KEY_OTHER + 91, '[', 1},
                 {6, KEY_OTHER + 93, ']', 6},
                 {0, KEY_OTHER + 91, '[', 0},
                 {3, KEY_8, '[', 2}}; // a layout that types [ on another key
    for (auto& c : cases) {
        loop.brush_radius = c.start;
        info_message_timer = 0;
        EXPECT_EQ(press(c.key, c.typed), 0);
        EXPECT_EQ(loop.brush_radius, c.want) << c.start << " " << (char)c.typed;
        EXPECT_EQ(info_message, "Brush size " + std::to_string(c.want));
        EXPECT_EQ(info_message_timer, 51);
    }
    // Like the wheel, they bring the cursor back from a wall tool to an element.
    loop.cursor_tool = 27;
    loop.right_tool = WATR;
    press(KEY_OTHER + 93, ']');
    EXPECT_EQ(loop.cursor_tool, WATR);
}

// Each press ends one thing, in a fixed order: held stamp, selection, stroke, zoom window. All
// four are set up at once, and after each press the next one is checked to be still there.
TEST_F(KeyTest, EscapeCancelsOnePendingThingPerPress) {
    held_stamp.present = 1;
    select_state = 1;
    loop.stroke_buttons = BUTTON_LEFT;
    loop.stroke_mode = STROKE_BOX;
    zoom_state = 2;
    // Set up as it is while a stamp is held; dropping the stamp has to bring the cursor back.
    loop.cursor_shown = 0;
    EXPECT_EQ(press(KEY_ESCAPE), 0);
    EXPECT_EQ(held_stamp.present, 0);
    EXPECT_EQ(loop.cursor_shown, 1);
    EXPECT_EQ(select_state, 1);
    EXPECT_EQ(press(KEY_ESCAPE), 0);
    EXPECT_EQ(select_state, 0);
    EXPECT_EQ(loop.stroke_mode, STROKE_BOX);
    EXPECT_EQ(press(KEY_ESCAPE), 0);
    EXPECT_EQ(loop.stroke_mode, STROKE_CANCELLED);
    EXPECT_EQ(loop.stroke_buttons, BUTTON_LEFT); // still waits for the buttons to come up
    EXPECT_EQ(zoom_state, 2);
    EXPECT_EQ(press(KEY_ESCAPE), 0);
    EXPECT_EQ(zoom_state, 0);
    // Nothing pending and nothing changed: it quits.
    EXPECT_EQ(press(KEY_ESCAPE), 1);
}

TEST_F(KeyTest, FreehandStrokeAndFollowingZoomAreNotPending) {
    // A line mode without buttons is no stroke in progress, and zoom state 1 lasts just as long as
    // its key is held. Were any of these pending, Escape would be used up on it instead of
    // quitting.
    struct {
        int stroke_buttons, stroke_mode, zoom;
    } cases[] = {{BUTTON_LEFT, STROKE_FREEHAND, 0}, {0, STROKE_LINE, 0}, {0, 0, 1}};
    for (auto& c : cases) {
        loop.stroke_buttons = c.stroke_buttons;
        loop.stroke_mode = c.stroke_mode;
        zoom_state = c.zoom;
        EXPECT_EQ(cancel_pending(), 0) << c.stroke_buttons << " " << c.stroke_mode << " " << c.zoom;
    }
    loop.stroke_buttons = loop.stroke_mode = zoom_state = 0;
}

namespace {
// The window is opened once for the suite, while the input script is reset for each test.
struct QuitTest : KeyTest {
    static void SetUpTestSuite() { input_open_window(); }
    void SetUp() override {
        KeyTest::SetUp();
        input_reset();
    }
};
} // namespace

TEST_F(QuitTest, UnchangedWorldQuitsAtOnce) {
    input_start();
    EXPECT_EQ(press(KEY_Q), 1);
    EXPECT_EQ(confirm_quit(fb.data()), 1);
    EXPECT_EQ(input_steps_used(), 0); // no box was shown
}

TEST_F(QuitTest, ChangedWorldAsksFirst) {
    struct {
        int key;    // the key that asks
        int answer; // the key pressed in the box, or 0 for a window-close request
        int quits;
    } cases[] = {{KEY_Q, KEY_RETURN, 1},
                 {KEY_Q, KEY_ESCAPE, 0},
                 {KEY_ESCAPE, KEY_RETURN, 1},
                 {KEY_ESCAPE, KEY_ESCAPE, 0},
                 {KEY_Q, 0, 1}}; // closing the window while it asks quits
    for (auto& c : cases) {
        // Repeated per case because the previous one used up its script and left world_changed
        // set.
        SetUp();
        world_changed = 1;
        input_step(0, 0, 0); // the box's entry wait
        input_step(0, 0, 0); // one frame of the box
        input_step(0, 0, 0);
        if (c.answer)
            input_key(c.answer, c.answer == KEY_RETURN ? 13 : 27);
        else
            input_quit();
        input_step(0, 0, 0);
        input_step(0, 0, 0);
        input_start();
        // Wiped so that the box of the previous case cannot satisfy the pixel check below.
        std::fill(fb.begin(), fb.end(), 0u);
        EXPECT_EQ(press(c.key), c.quits) << c.key << " " << c.answer;
        EXPECT_EQ(input_overruns(), 0);
        EXPECT_EQ(fb[170 * SCREEN_WIDTH + 152], 0xC0C0C0u); // the box was drawn
        EXPECT_EQ(world_changed, 1); // answering changes nothing in the world
    }
}

TEST_F(QuitTest, ClickOnTheBoxButtons) {
    // At the same height, x 200 hits the button that stays and x 350 the one that quits. The
    // pointer first arrives without a button, then presses and lets go on the spot.
    struct {
        int x, quits;
    } cases[] = {{200, 0}, {350, 1}};
    for (auto& c : cases) {
        SetUp();
        world_changed = 1;
        input_step(0, 0, 0);
        input_step(c.x, 214, 0);
        input_step(c.x, 214, BUTTON_LEFT);
        input_step(c.x, 214, 0);
        input_start();
        EXPECT_EQ(confirm_quit(fb.data()), c.quits) << c.x;
        EXPECT_EQ(input_overruns(), 0);
    }
}
