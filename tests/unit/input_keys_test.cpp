#include <gtest/gtest.h>

#include "platform/window.h"
#include <vector>

#include "app/app_state.h"
#include "app/input.h"
#include "render/display_modes.h"
#include "sim/world.h"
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
    void TearDown() override { SetUp(); }
    int press(int key) {
        last_key = key;
        int r = handle_key_commands(fb.data());
        last_key = 0;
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
