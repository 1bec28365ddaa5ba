/*
 * Plays pointer positions and buttons through the input code frame by frame and checks what
 * happens to the world, the tools and the loop state. A frame compares its buttons with those of
 * the previous one, so a click takes a frame with the button down and another with it up.
 * Positions decide who gets the press: the world, the tool strip or the bottom bar. Actions that
 * open a box or an editor read a prepared script, which has to be in place before the frame that
 * triggers them. Everything works on shared globals, reset around each test, with files kept in a
 * scratch directory.
 */
#include <gtest/gtest.h>

#include "platform/window.h"
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/input.h"
#include "render/display_modes.h"
#include "render/tool_strip.h"
#include "sim/particle_ops.h"
#include "sim/world.h"
#include "storage/save_format.h"
#include "storage/stamps.h"
#include "support/input_script.h"
#include "tools/edit_ops.h"
#include "tools/signs.h"
#include "ui/events.h"

namespace {
std::vector<uint32_t> persist_store(GRID_WIDTH* GRID_HEIGHT, 0);

// Commands reached from here write files (preferences, stamps): keep them in a scratch directory.
struct ScratchDir {
    // Initialized before the constructor body runs, so it holds the directory from before the
    // change.
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::path dir;
    ScratchDir() {
        // The name comes from the running test, so an object of this type has to be created while
        // a test runs. Leftovers under the same name are removed first, which gives each test an
        // empty directory.
        dir =
            std::filesystem::temp_directory_path() /
            ("granulon-input-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    ~ScratchDir() {
        // The process leaves the directory before it is deleted, because some systems refuse to
        // remove the current one.
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

// The scratch directory is the first member, so it is entered before the other members exist and
// left after they are gone. Tests with a table of cases call SetUp again between cases; that
// resets the globals but keeps the same directory.
struct PointerTest : ::testing::Test {
    ScratchDir scratch;
    std::vector<uint32_t> fb = std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0);
    // The confirmation boxes run real modal loops.
    static void SetUpTestSuite() { input_open_window(); }
    void SetUp() override {
        input_reset();
        clear_stamp_table();
        persist_buffer = persist_store.data();
        world_init();
        clear_signs();
        clear_glow();
        app_reset_loop_state();
        reset_input_state();
        zoom_key_held = 0;
        zoom_key_sym = KEY_Z;
        key_mods = last_key = 0;
        paused = 0;
        display_mode = DISPLAY_FIRE;
        signed_in = is_admin = save_from_server = save_is_own = 0;
        save_id[0] = save_name[0] = save_tags[0] = 0;
    }
    void TearDown() override { SetUp(); }
    // One iteration of the loop's pointer steps.
    void frame(int x, int y, int buttons, int mods = 0) {
        key_mods = mods;
        track_tooltip(x, y);
        // The actions get a pointer to a copy and may change it. What they leave there becomes
        // prev_buttons, so the next frame compares with the buttons as the actions left them.
        int b = buttons;
        pointer_actions(fb.data(), x, y, &b);
        loop.prev_buttons = b;
        // A key set before the call is seen by this frame alone, as when Z is pressed again in the
        // zoom test.
        last_key = 0;
    }
    // The script of a confirmation box answered with a key (Return or Escape).
    static void answer_box(int sym) {
        input_reset();
        input_step(0, 0, 0); // the entry wait
        input_step(0, 0, 0);
        input_key(sym, sym == KEY_RETURN ? 13 : 27);
        input_step(0, 0, 0);
        input_step(0, 0, 0);
        input_start();
    }
    // Four frames: press, midpoint, end, release. The release carries no modifiers, so a line or
    // box drawn this way relies on the mode chosen at the press.
    void drag(int x1, int y1, int x2, int y2, int buttons, int mods = 0) {
        frame(x1, y1, buttons, mods);
        frame((x1 + x2) / 2, (y1 + y2) / 2, buttons, mods);
        frame(x2, y2, buttons, mods);
        frame(x2, y2, 0, 0);
    }
    static int wall_at(int x, int y) { return wall_grid[cell_index(x, y)]; }
    static int count_walls(int code) {
        int n = 0;
        for (int i = 0; i < CELL_COUNT; i++)
            n += wall_grid[i] == code;
        return n;
    }
    static int count_particles(int type) {
        int n = 0;
        for (int i = 0; i < MAX_PARTICLES; i++)
            n += particles[i].type == type;
        return n;
    }
};
} // namespace

TEST(ZoomMapping, PointsOverTheWindowMapToTheSource) {
    zoom_src_x = 100;
    zoom_src_y = 50;
    zoom_win_x = 416;
    zoom_win_y = 0;
    // The window is 128 pixels wide and magnifies 8 times, so it shows 16 source pixels. At x 423
    // the offset 7 / 8 gives 0 and source 100; at 424 it gives 1 and 101; at 543 the offset 127 /
    // 8 gives 15 and 115.
    struct {
        int state, x, y, wx, wy;
    } cases[] = {
        {1, 416, 0, 100, 50},                            // top-left of the window
        {2, 423, 7, 100, 50},                            // still the first magnified pixel
        {2, 424, 8, 101, 51},    {1, 543, 127, 115, 65}, // bottom-right pixel of the window
        {1, 415, 10, 415, 10},                           // just left of the window: unchanged
        {1, 450, 128, 450, 128}, {0, 450, 20, 450, 20},  // no window: unchanged
    };
    for (auto& c : cases) {
        zoom_state = c.state;
        int x = c.x, y = c.y;
        map_zoom_pointer(&x, &y);
        EXPECT_EQ(x, c.wx) << c.x << "," << c.y;
        EXPECT_EQ(y, c.wy) << c.x << "," << c.y;
    }
    // This test has no fixture to put the state back, and an open window would shift the pointer
    // in later tests.
    zoom_state = 0;
}

TEST(StampPosition, CentredSnappedAndInside) {
    // Half the size is taken off, the result rounded to a multiple of 4 and then kept inside the
    // grid. For x 102 and width 40: (102 - 20 + 2) / 4 = 21, times 4 is 84. For x 543 the same
    // steps give 524, which is cut to 544 - 40 = 504.
    struct {
        int x, y, w, h, px, py;
    } cases[] = {{3, 3, 40, 40, 0, 0},       {543, 383, 40, 40, 504, 344},
                 {100, 100, 40, 40, 80, 80}, {101, 99, 40, 40, 80, 80},
                 {102, 102, 40, 40, 84, 84}, {300, 200, 544, 384, 0, 0},
                 {10, 10, 8, 4, 8, 8}};
    for (auto& c : cases) {
        int px, py;
        stamp_position(c.x, c.y, c.w, c.h, &px, &py);
        EXPECT_EQ(px, c.px) << c.x << "," << c.y;
        EXPECT_EQ(py, c.py) << c.x << "," << c.y;
    }
}

TEST_F(PointerTest, ToolPickingWithEachButton) {
    // The expected pairs also show the starting tools, DUST on the left and EMPTY on the right.
    // With both buttons down the left one wins and the right tool stays as it was.
    struct {
        int buttons, id;
        int left, right;
    } cases[] = {
        {BUTTON_LEFT, WATR, WATR, EMPTY},
        {BUTTON_RIGHT, 27, DUST, 27},
        {BUTTON_MIDDLE, 31, DUST, 31}, // the middle button acts as the right one
        {BUTTON_LEFT | BUTTON_RIGHT, OIL, OIL, EMPTY},
    };
    for (auto& c : cases) {
        SetUp();
        int x = tool_button_x(c.id) + 13, y = tool_button_y(c.id) + 7;
        frame(x, y, c.buttons);
        frame(x, y, 0);
        EXPECT_EQ(loop.left_tool, c.left) << c.id;
        EXPECT_EQ(loop.right_tool, c.right) << c.id;
        EXPECT_EQ(loop.cursor_tool, c.id);
        EXPECT_EQ(loop.intro_timer, 50);
    }
}

TEST_F(PointerTest, StripIgnoredDuringAStroke) {
    loop.left_tool = 31;
    // The press lands in the world and begins a stroke. Sliding over the strip with the button
    // still down must not pick WATR in the middle of it.
    frame(100, 370, BUTTON_LEFT);
    frame(tool_button_x(WATR) + 5, tool_button_y(WATR) + 5, BUTTON_LEFT);
    EXPECT_EQ(loop.left_tool, 31);
    frame(100, 370, 0);
}

TEST_F(PointerTest, FreehandStrokeWithWallsJoinsThePoints) {
    loop.left_tool = 31;
    drag(10, 10, 90, 10, BUTTON_LEFT);
    for (int x = 10; x <= 90; x += 4)
        EXPECT_EQ(wall_at(x, 10), WALL_SOLID) << x;
    // Cells are 4 pixels wide, so x 10 to 90 spans cells 2 to 22, which makes 21. The three
    // pointer positions alone would give 3.
    EXPECT_EQ(count_walls(WALL_SOLID), 21);
    EXPECT_EQ(loop.stroke_buttons, 0);
}

TEST_F(PointerTest, FreehandStrokeSpawnsTheElement) {
    loop.left_tool = WATR;
    loop.brush_radius = 0;
    drag(100, 100, 110, 100, BUTTON_LEFT);
    // One particle for each x from 100 to 110. The two segments share the point 105, which must
    // not count twice.
    EXPECT_EQ(count_particles(WATR), 11);
}

TEST_F(PointerTest, MiddleButtonDrawsWithTheRightTool) {
    loop.left_tool = 31;
    loop.right_tool = 29;
    drag(200, 200, 200, 240, BUTTON_MIDDLE);
    EXPECT_EQ(wall_at(200, 220), WALL_ABSORB);
    EXPECT_EQ(count_walls(WALL_SOLID), 0);
}

TEST_F(PointerTest, ShiftDragDrawsOnlyOnRelease) {
    loop.left_tool = 31;
    // The modifier counts at the press: it makes this stroke a line, and the later frames move its
    // end point.
    frame(20, 20, BUTTON_LEFT, KEYMOD_LSHIFT);
    frame(60, 40, BUTTON_LEFT, KEYMOD_LSHIFT);
    frame(100, 60, BUTTON_LEFT, 0); // letting go of Shift mid-drag changes nothing
    EXPECT_EQ(count_walls(WALL_SOLID), 0);
    EXPECT_EQ(loop.stroke_x, 20); // the start point stays
    EXPECT_EQ(loop.stroke_y, 20);
    frame(100, 60, 0);
    EXPECT_EQ(wall_at(20, 20), WALL_SOLID);
    EXPECT_EQ(wall_at(60, 40), WALL_SOLID);
    EXPECT_EQ(wall_at(100, 60), WALL_SOLID);
    // Lies off the straight line from (20, 20) to (100, 60), which passes through (60, 40).
    EXPECT_EQ(wall_at(60, 20), 0);
    EXPECT_EQ(loop.stroke_mode, 0);
}

TEST_F(PointerTest, ShiftLineReleasedOverTheStripIsClampedForWalls) {
    loop.left_tool = 31;
    frame(100, 300, BUTTON_LEFT, KEYMOD_RSHIFT);
    frame(100, 430, BUTTON_LEFT);
    frame(100, 430, 0);
    // The release at y 430 is below the grid, whose last row is 383. The end point is pulled back
    // to that row, so the line reaches the edge and stays inside wall_grid.
    EXPECT_EQ(wall_at(100, 383), WALL_SOLID);
    EXPECT_EQ(wall_at(100, 340), WALL_SOLID);
}

TEST_F(PointerTest, CtrlDragFillsABox) {
    loop.left_tool = 31;
    drag(40, 40, 59, 51, BUTTON_LEFT, KEYMOD_LCTRL);
    for (int y = 40; y <= 51; y += 4)
        for (int x = 40; x <= 59; x += 4)
            EXPECT_EQ(wall_at(x, y), WALL_SOLID) << x << "," << y;
    // x 40 to 59 covers cells 10 to 14 and y 40 to 51 covers cells 10 to 12: 5 times 3.
    EXPECT_EQ(count_walls(WALL_SOLID), 15);
}

TEST_F(PointerTest, CtrlShiftFloodsAWalledRing) {
    // A ring of walls from cell (10, 10) to (20, 20).
    for (int c = 10; c <= 20; c++) {
        wall_grid[10 * CELL_COLS + c] = wall_grid[20 * CELL_COLS + c] = WALL_SOLID;
        wall_grid[c * CELL_COLS + 10] = wall_grid[c * CELL_COLS + 20] = WALL_SOLID;
    }
    loop.left_tool = 29;
    // Pixel 60 is cell 15, the middle of the ring. The fill has to stop at the walls, so the cell
    // of (30, 30), outside the ring, stays empty.
    frame(60, 60, BUTTON_LEFT, KEYMOD_LSHIFT | KEYMOD_LCTRL);
    frame(60, 60, 0);
    EXPECT_EQ(count_walls(WALL_ABSORB), 81); // the 9 x 9 cells inside
    EXPECT_EQ(wall_at(30, 30), 0);
}

TEST_F(PointerTest, CtrlShiftWithTheStreamlineToolDoesNothing) {
    loop.left_tool = TOOL_STREAMLINE;
    frame(60, 60, BUTTON_LEFT, KEYMOD_LSHIFT | KEYMOD_LCTRL);
    frame(60, 60, 0);
    EXPECT_EQ(count_walls(WALL_STREAM), 0);
}

TEST_F(PointerTest, FanDragFromAFanSetsItsDirection) {
    for (int c = 30; c <= 32; c++)
        wall_grid[25 * CELL_COLS + c] = WALL_FAN;
    loop.left_tool = TOOL_FAN;
    // Pixel (124, 101) is cell (31, 25), the middle one of the three fans. A drag that starts on a
    // fan aims it instead of drawing a line.
    frame(124, 101, BUTTON_LEFT, KEYMOD_LSHIFT);
    frame(164, 81, BUTTON_LEFT);
    frame(164, 81, 0);
    for (int c = 30; c <= 32; c++) {
        int i = 25 * CELL_COLS + c;
        EXPECT_EQ(wall_grid[i], WALL_FAN);
        // The speed is the drag distance times 0.005: 164 - 124 = 40 gives 0.2 across, and 81 -
        // 101 = -20 gives -0.1, which points up. The fans on both sides get the same values as the
        // one that was pressed.
        EXPECT_FLOAT_EQ(fan_vx[i], 40 * 0.005f);
        EXPECT_FLOAT_EQ(fan_vy[i], -20 * 0.005f);
    }
    EXPECT_EQ(count_walls(WALL_FAN), 3); // no line of fans on release
}

TEST_F(PointerTest, FanDragOffAFanDrawsAFanLine) {
    loop.left_tool = TOOL_FAN;
    drag(200, 100, 240, 100, BUTTON_LEFT, KEYMOD_LSHIFT);
    // No fan lies under the start, so the same tool and modifier draw a line: x 200 to 240 covers
    // cells 50 to 60, which makes 11.
    EXPECT_EQ(count_walls(WALL_FAN), 11);
}

TEST_F(PointerTest, EraseButtonEmptiesTheWorldAndKeepsPause) {
    loop.left_tool = 31;
    drag(10, 10, 50, 10, BUTTON_LEFT);
    loop.left_tool = WATR;
    drag(100, 100, 120, 100, BUTTON_LEFT);
    // One value is planted in each kind of state by hand, so that a part Erase forgets shows up in
    // the checks below.
    air_pressure[5] = 3.0f;
    glow_r[9] = 200;
    persist_buffer[77] = 0xFFFFFF;
    std::strcpy(signs[0].text, "hi");
    save_from_server = save_is_own = 1;
    std::strcpy(save_id, "42");
    std::strcpy(save_name, "name");
    std::strcpy(save_tags, "a b");
    opened_save = {1, 2, 3};
    paused = 1;
    display_mode = DISPLAY_VELOCITY;
    // The world is not empty, so the click opens a box. Its script has to be ready before the
    // frame, which does not return until the box is answered.
    answer_box(KEY_RETURN);
    frame(375, 433, BUTTON_LEFT);
    frame(375, 433, 0);
    EXPECT_EQ(input_overruns(), 0);
    EXPECT_EQ(count_walls(WALL_SOLID), 0);
    EXPECT_EQ(count_particles(WATR), 0);
    EXPECT_EQ(free_list_head, 0);
    EXPECT_EQ(air_pressure[5], 0.0f);
    EXPECT_EQ(glow_r[9], 0);
    EXPECT_EQ(persist_buffer[77], 0u);
    EXPECT_EQ(signs[0].text[0], 0);
    // The empty world no longer belongs to a server save, so its id, name and tags go too. The
    // bytes in opened_save stay, as do the pause, the display mode and the chosen tool.
    EXPECT_EQ(save_from_server + save_is_own, 0);
    EXPECT_STREQ(save_id, "");
    EXPECT_STREQ(save_name, "");
    EXPECT_STREQ(save_tags, "");
    EXPECT_EQ(opened_save.size(), 3u);
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(display_mode, DISPLAY_VELOCITY);
    EXPECT_EQ(loop.left_tool, WATR);
    // SetUp has no line for this global, so it is emptied here to keep the three bytes out of
    // later tests.
    opened_save.clear();
}

TEST_F(PointerTest, EraseNeedsAFreshClick) {
    loop.left_tool = 31;
    frame(10, 370, BUTTON_LEFT);
    frame(10, 370, 0);
    // A press that started elsewhere and slides onto the button does not erase.
    frame(200, 433, BUTTON_LEFT);
    frame(375, 433, BUTTON_LEFT);
    frame(375, 433, 0);
    // The one wall dabbed at (10, 370) is still there, so neither the press nor the slide erased
    // anything.
    EXPECT_EQ(count_walls(WALL_SOLID), 1);
}

TEST_F(PointerTest, EraseAsksWhenTheWorldHoldsAnything) {
    struct {
        int wall, particle, sign, answer, erased, asked;
    } cases[] = {
        {1, 0, 0, KEY_RETURN, 1, 1}, {0, 1, 0, KEY_RETURN, 1, 1}, {0, 0, 1, KEY_RETURN, 1, 1},
        {1, 1, 1, KEY_ESCAPE, 0, 1}, {0, 0, 0, KEY_RETURN, 1, 0}, // empty: no box
    };
    for (auto& c : cases) {
        SetUp();
        if (c.wall) wall_grid[100] = WALL_SOLID;
        if (c.particle) spawn_particle(-1, 200, 200, DUST);
        if (c.sign) std::strcpy(signs[3].text, "x");
        // Pressure alone does not count as something in the world, so the last case gets no box.
        // It still has to be cleared, which makes it a marker for whether Erase ran.
        air_pressure[7] = 2.0f;
        // Scripted even when no box is expected: steps left unused are the proof that none opened.
        answer_box(c.answer);
        frame(375, 433, BUTTON_LEFT);
        frame(375, 433, 0);
        EXPECT_EQ(input_steps_used() > 0, c.asked != 0) << c.wall << c.particle << c.sign;
        EXPECT_EQ(air_pressure[7] == 0.0f, c.erased != 0) << c.wall << c.particle << c.sign;
        EXPECT_EQ(world_is_empty(), c.erased != 0);
    }
}

TEST_F(PointerTest, ChangedFlagFollowsEditsLoadsAndSaves) {
    EXPECT_EQ(world_changed, 0);
    // A line being drawn changes nothing until it is let go.
    loop.left_tool = 31;
    frame(20, 20, BUTTON_LEFT, KEYMOD_LSHIFT);
    frame(60, 20, BUTTON_LEFT, KEYMOD_LSHIFT);
    EXPECT_EQ(world_changed, 0);
    frame(60, 20, 0);
    EXPECT_EQ(world_changed, 1);
    // Saving a stamp counts as saved.
    select_state = 1;
    frame(16, 16, BUTTON_LEFT);
    frame(64, 24, BUTTON_LEFT);
    frame(64, 24, 0);
    ASSERT_NE(stamp_table[0].name[0], 0);
    EXPECT_EQ(world_changed, 0);
    // A brush dab changes it; so does pasting the stamp.
    loop.left_tool = WATR;
    frame(200, 200, BUTTON_LEFT);
    frame(200, 200, 0);
    EXPECT_EQ(world_changed, 1);
    // Cleared by hand so that the paste below has to raise it again by itself.
    world_changed = 0;
    last_key = KEY_L;
    handle_key_commands(fb.data());
    ASSERT_EQ(held_stamp.present, 1);
    frame(300, 100, BUTTON_LEFT);
    frame(300, 100, 0);
    EXPECT_EQ(held_stamp.present, 0);
    EXPECT_EQ(world_changed, 1);
    // Reloading the simulation opened from the server makes the world that copy again.
    opened_save = encode_save(0, 0, GRID_WIDTH, GRID_HEIGHT);
    ASSERT_FALSE(opened_save.empty());
    // The reload button at x 25 works for a simulation from the server, so the encoded copy alone
    // would not be enough.
    save_from_server = 1;
    frame(25, 433, BUTTON_LEFT);
    frame(25, 433, 0);
    EXPECT_EQ(world_changed, 0);
    opened_save.clear();
    // A flood fill changes it; Erase, confirmed, clears it.
    loop.left_tool = WATR;
    frame(300, 300, BUTTON_LEFT, KEYMOD_LSHIFT | KEYMOD_LCTRL);
    frame(300, 300, 0);
    EXPECT_EQ(world_changed, 1);
    // The fill left particles behind, so Erase will ask and needs its answer ready.
    answer_box(KEY_RETURN);
    frame(375, 433, BUTTON_LEFT);
    frame(375, 433, 0);
    EXPECT_EQ(world_changed, 0);
    // Picking tools, pausing and changing the display mode change nothing.
    frame(tool_button_x(OIL) + 5, tool_button_y(OIL) + 5, BUTTON_LEFT);
    frame(tool_button_x(OIL) + 5, tool_button_y(OIL) + 5, 0);
    frame(500, 433, BUTTON_LEFT);
    frame(500, 433, 0);
    frame(480, 433, BUTTON_LEFT);
    frame(480, 433, 0);
    EXPECT_EQ(world_changed, 0);
}

TEST_F(PointerTest, SignEditsChangeTheWorldAndAFullTableSaysSo) {
    loop.left_tool = TOOL_SIGN;
    // Escape twice leaves the editor without a sign: nothing changed.
    input_reset();
    input_step(0, 0, 0);
    input_step(0, 0, 0);
    input_key(KEY_ESCAPE, 27);
    input_step(0, 0, 0);
    input_key(KEY_ESCAPE, 27);
    input_step(0, 0, 0);
    input_start();
    frame(100, 100, BUTTON_LEFT);
    frame(100, 100, 0);
    // Slot 0 being the next free one means the abandoned editor left no entry behind.
    EXPECT_EQ(free_sign_slot(), 0);
    EXPECT_EQ(world_changed, 0);
    // Typing a text and Return places it.
    input_reset();
    input_step(0, 0, 0);
    input_step(0, 0, 0);
    input_key(KEY_A, 'a');
    input_step(0, 0, 0);
    input_key(KEY_RETURN, 13);
    input_step(0, 0, 0);
    input_start();
    frame(100, 100, BUTTON_LEFT);
    frame(100, 100, 0);
    EXPECT_STREQ(signs[0].text, "a");
    EXPECT_EQ(world_changed, 1);
    // With every slot in use a click away from them says why nothing happens.
    for (int i = 1; i < MAX_SIGNS; i++) {
        signs[i].x = 20 + 30 * i;
        signs[i].y = 300;
        std::strcpy(signs[i].text, "b");
    }
    input_reset();
    // An empty script is started, so an editor that opened by mistake would show in the count of
    // used steps.
    input_start();
    info_message_timer = 0;
    frame(300, 100, BUTTON_LEFT);
    frame(300, 100, 0);
    EXPECT_EQ(input_steps_used(), 0); // no editor opened
    EXPECT_STREQ(info_message, "At most 16 signs");
    EXPECT_EQ(info_message_timer, 51);
}

TEST_F(PointerTest, CancelledBoxDrawsNothingUntilTheButtonsComeUp) {
    loop.left_tool = 31;
    frame(40, 40, BUTTON_LEFT, KEYMOD_LCTRL);
    frame(80, 80, BUTTON_LEFT, KEYMOD_LCTRL);
    EXPECT_EQ(cancel_pending(), 1);
    frame(90, 90, BUTTON_LEFT, KEYMOD_LCTRL);
    // Letting go of Ctrl while the button is down must not turn the cancelled box into a freehand
    // stroke. The stroke stays cancelled until the frame without buttons.
    frame(100, 100, BUTTON_LEFT);
    frame(100, 100, 0);
    EXPECT_EQ(count_walls(WALL_SOLID), 0);
    EXPECT_EQ(world_changed, 0);
    // The next press draws as usual.
    frame(120, 120, BUTTON_LEFT);
    frame(120, 120, 0);
    EXPECT_EQ(wall_at(120, 120), WALL_SOLID);
}

TEST_F(PointerTest, HeldStampLetsTheStripAndBarWork) {
    held_stamp.present = 1;
    held_stamp.w = held_stamp.h = 8;
    held_stamp.preview.assign(64, 0xFFFFFF);
    wall_grid[0] = WALL_SOLID; // the stamp holds one wall cell, so a paste shows
    // Encoded while the wall is in the grid. The cell is cleared right after, so the walls counted
    // later can come from nothing but a paste.
    held_stamp.data = encode_save(0, 0, 8, 8);
    wall_grid[0] = 0;
    ASSERT_FALSE(held_stamp.data.empty());
    const int wx = tool_button_x(WATR) + 5, wy = tool_button_y(WATR) + 5;
    frame(wx, wy, 0);
    frame(wx, wy, BUTTON_LEFT);
    frame(wx, wy, BUTTON_LEFT);
    frame(wx, wy, 0);
    EXPECT_EQ(loop.left_tool, WATR);
    EXPECT_EQ(held_stamp.present, 1);
    frame(500, 433, BUTTON_LEFT); // Pause
    frame(500, 433, 0);
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(held_stamp.present, 1);
    // A press on the strip that slides into the world and is let go there places nothing.
    frame(wx, wy, BUTTON_LEFT);
    frame(200, 200, BUTTON_LEFT);
    frame(200, 200, 0);
    EXPECT_EQ(held_stamp.present, 1);
    EXPECT_EQ(count_walls(WALL_SOLID), 0);
    EXPECT_EQ(world_changed, 0);
    // A click in the world places it.
    frame(200, 200, BUTTON_LEFT);
    frame(200, 200, 0);
    EXPECT_EQ(held_stamp.present, 0);
    // Exactly the one wall cell of the stamp. The earlier press that began on the strip was
    // checked to have added none.
    EXPECT_EQ(count_walls(WALL_SOLID), 1);
    EXPECT_EQ(world_changed, 1);
}

TEST_F(PointerTest, DisplayModeButton) {
    // DISPLAY_FIRE is mode 3, the last one, so a step forward wraps to 0. With both buttons the
    // mode goes to 0 and back to 3. At x 492 the pointer is past the button and nothing changes.
    struct {
        int x, buttons, want;
    } cases[] = {
        {485, BUTTON_LEFT, 0},                                        // next after 3
        {485, BUTTON_RIGHT, 2},                                       // previous
        {477, BUTTON_LEFT, 0},  {491, BUTTON_LEFT | BUTTON_RIGHT, 3}, // left first, then back
        {492, BUTTON_LEFT, 3},
    };
    for (auto& c : cases) {
        display_mode = DISPLAY_FIRE;
        frame(c.x, 433, c.buttons);
        frame(c.x, 433, c.buttons); // held: only the fresh click counts
        frame(c.x, 433, 0);
        EXPECT_EQ(display_mode, c.want) << c.x << " " << c.buttons;
    }
}

TEST_F(PointerTest, PauseButtonTogglesOnFreshClicks) {
    frame(500, 433, BUTTON_LEFT);
    frame(500, 433, BUTTON_LEFT);
    frame(500, 433, 0);
    EXPECT_EQ(paused, 1);
    // Either button works here, unlike on the display mode button, where they step in opposite
    // directions.
    frame(509, 430, BUTTON_RIGHT);
    frame(509, 430, 0);
    EXPECT_EQ(paused, 0);
}

TEST_F(PointerTest, TooltipTracking) {
    frame(tool_button_x(NEUT) + 3, tool_button_y(NEUT) + 3, 0);
    EXPECT_EQ(loop.tooltip_id, NEUT);
    EXPECT_EQ(loop.tooltip_timer, 1);
    // The timer gains one per frame and would reach 61, but it stops at 51. Off the button it
    // loses one per frame, which gives 49 after two.
    for (int i = 0; i < 60; i++)
        frame(tool_button_x(NEUT) + 3, tool_button_y(NEUT) + 3, 0);
    EXPECT_EQ(loop.tooltip_timer, 51);
    frame(300, 200, 0);
    frame(300, 200, 0);
    EXPECT_EQ(loop.tooltip_id, NEUT); // fades out with the last text
    EXPECT_EQ(loop.tooltip_timer, 49);
    frame(tool_button_x(0) + 3, tool_button_y(0) + 3, 0);
    EXPECT_EQ(loop.tooltip_id, 0);
    // Moving to another button swaps the text but goes on from 49, so the new tip does not fade in
    // from zero.
    EXPECT_EQ(loop.tooltip_timer, 50);
}

TEST_F(PointerTest, BottomBarTooltipsFollowTheirConditions) {
    // The expected value -1 means no tip. Pairs of neighbouring x values, such as 55 and 56 or 403
    // and 404, pin down where one button ends and the next begins.
    struct {
        int x, signed_in, from_server, own, admin, paused, want;
    } cases[] = {
        {5, 0, 0, 0, 0, 0, TIP_OPEN},
        {25, 0, 0, 0, 0, 0, -1}, // reload needs a save from the server
        {25, 0, 1, 0, 0, 0, TIP_RELOAD},
        {50, 0, 0, 0, 0, 0, -1},
        {50, 1, 0, 0, 0, 0, TIP_SAVE_NEW},
        {55, 1, 1, 1, 0, 0, TIP_SAVE_SAME},
        {56, 1, 1, 1, 0, 0, TIP_SAVE_NEW},
        {200, 1, 0, 0, 0, 0, -1},
        {200, 1, 1, 0, 0, 0, TIP_TAGS_ADD},
        {365, 1, 1, 1, 0, 0, TIP_TAGS_EDIT},
        {367, 0, 0, 0, 0, 0, TIP_ERASE},
        {400, 0, 0, 0, 0, 0, TIP_SIGN_IN},
        {403, 1, 0, 0, 0, 0, TIP_SIGN_IN_OTHER}, // the key icon
        {404, 1, 0, 0, 0, 0, TIP_SIGN_OUT},      // the signed-in name
        {476, 1, 0, 0, 1, 0, TIP_SIGN_OUT},
        {404, 0, 0, 0, 0, 0, TIP_SIGN_IN},
        {400, 1, 0, 0, 1, 0, TIP_ADMIN},
        {477, 0, 0, 0, 0, 0, TIP_DISPLAY_MODE},
        {494, 0, 0, 0, 0, 0, TIP_PAUSE},
        {509, 0, 0, 0, 0, 1, TIP_RESUME},
        {18, 1, 1, 1, 1, 1, -1},
        {520, 1, 1, 1, 1, 1, -1},
    };
    for (auto& c : cases) {
        // Each case sets all five flags, so none carries over from the row before.
        signed_in = c.signed_in;
        save_from_server = c.from_server;
        save_is_own = c.own;
        is_admin = c.admin;
        paused = c.paused;
        EXPECT_EQ(bar_tooltip(current_bar_state(), c.x), c.want) << c.x;
    }
}

TEST_F(PointerTest, ZoomKeyFollowsPinsAndHides) {
    zoom_key_held = 1;
    frame(100, 200, 0);
    EXPECT_EQ(zoom_state, 1);
    // The source square is 16 pixels wide and centred on the pointer: 100 - 8 = 92 and 200 - 8 =
    // 192. The window sits on the right, at 544 - 128 = 416, away from the pointer.
    EXPECT_EQ(zoom_src_x, 92);
    EXPECT_EQ(zoom_src_y, 192);
    EXPECT_EQ(zoom_win_x, 416);
    EXPECT_EQ(zoom_win_y, 0);
    frame(540, 380, 0);
    // Near the corner the square is kept inside the grid: 540 - 8 = 532 is cut to 544 - 16 = 528,
    // and 372 to 384 - 16 = 368. The window has moved to the left side, since the pointer is now
    // on the right.
    EXPECT_EQ(zoom_src_x, 528);
    EXPECT_EQ(zoom_src_y, 368);
    EXPECT_EQ(zoom_win_x, 0);
    // A click while following does not draw, and its release pins the window.
    loop.left_tool = 31;
    frame(300, 100, BUTTON_LEFT);
    frame(300, 100, 0);
    EXPECT_EQ(count_walls(WALL_SOLID), 0);
    EXPECT_EQ(zoom_state, 2);
    zoom_key_held = 0;
    frame(300, 100, 0);
    EXPECT_EQ(zoom_state, 2); // pinned: stays after the key is let go
    // Pressing Z again makes it follow; letting go hides it.
    zoom_key_held = 1;
    // A key still held is not enough to release a pinned window; it takes a new press, which this
    // line supplies for one frame.
    last_key = KEY_Z;
    frame(200, 100, 0);
    EXPECT_EQ(zoom_state, 1);
    zoom_key_held = 0;
    frame(200, 100, 0);
    EXPECT_EQ(zoom_state, 0);
}

TEST_F(PointerTest, SelectionDraggedLeftKeepsOneCell) {
    select_state = 1;
    frame(100, 100, BUTTON_LEFT);
    EXPECT_EQ(select_state, 2);
    EXPECT_EQ(select_cx, 25);
    EXPECT_EQ(select_cy, 25);
    frame(40, 20, BUTTON_LEFT);
    // The size is counted from the starting cell to the right and down. A pointer to the left of
    // it or above would give a negative size, so it is held at 1.
    EXPECT_EQ(select_w, 1);
    EXPECT_EQ(select_h, 1);
    EXPECT_EQ(loop.tooltip_id, TIP_SELECT_STAMP);
    EXPECT_EQ(loop.tooltip_timer, 51);
    frame(543, 443, BUTTON_LEFT);
    // The grid has 136 by 96 cells, so from cell 25 at most 111 by 71 remain. The pointer at y 443
    // is below the world and the height is cut to fit.
    EXPECT_EQ(select_w, 136 - 25);
    EXPECT_EQ(select_h, 96 - 25);
    frame(543, 443, 0);
    EXPECT_EQ(select_state, 0);
    // A right click cancels before the drag begins.
    select_state = 1;
    frame(100, 100, BUTTON_RIGHT);
    EXPECT_EQ(select_state, 0);
}

TEST_F(PointerTest, HeldStampPlacedByLeftReleaseDroppedByRight) {
    held_stamp.present = 1;
    held_stamp.w = held_stamp.h = 8;
    held_stamp.preview.assign(64, 0xFFFFFF);
    held_stamp.data = encode_save(0, 0, 8, 8); // an empty stamp: placing it changes nothing
    frame(100, 100, 0);
    EXPECT_EQ(loop.cursor_shown, 0);
    // The 8 by 8 stamp is drawn from (96, 96), since (100 - 4 + 2) / 4 * 4 = 96, so this pixel
    // lies inside it. Half of 0xFF over black is 0x7F.
    EXPECT_EQ(fb[96 * SCREEN_WIDTH + 97] & 0xFF, 0x7Fu); // preview at half alpha over black
    frame(100, 100, BUTTON_LEFT);
    // The press alone keeps the stamp in hand; the release is what places it.
    EXPECT_EQ(held_stamp.present, 1);
    frame(100, 100, 0);
    EXPECT_EQ(held_stamp.present, 0);
    EXPECT_EQ(loop.cursor_shown, 1);
    // Placing it used up the stamp, so another is put in hand for the right button, which drops it
    // without pasting.
    held_stamp.present = 1;
    held_stamp.w = held_stamp.h = 8;
    held_stamp.preview.assign(64, 0xFFFFFF);
    frame(100, 100, BUTTON_RIGHT);
    frame(100, 100, 0);
    EXPECT_EQ(held_stamp.present, 0);
    EXPECT_EQ(count_walls(WALL_SOLID), 0);
}

TEST_F(PointerTest, SelectedRectangleBecomesAStampThatLPlacesElsewhere) {
    // Two wall cells side by side at cells (10, 10) and (11, 10).
    wall_grid[10 * CELL_COLS + 10] = wall_grid[10 * CELL_COLS + 11] = WALL_SOLID;
    last_key = KEY_S;
    handle_key_commands(fb.data());
    frame(40, 40, BUTTON_LEFT);
    frame(46, 44, BUTTON_LEFT); // (46 + 2) / 4 - 10 = 2 cells wide, 1 high
    frame(46, 44, 0);
    EXPECT_EQ(select_state, 0);
    ASSERT_NE(stamp_table[0].name[0], 0);
    // Removes the original walls, so the two counted at the end must come from the stamp.
    erase_everything();
    last_key = KEY_L;
    handle_key_commands(fb.data());
    ASSERT_EQ(held_stamp.present, 1);
    // Sizes are in pixels here: 2 cells by 1, times 4.
    EXPECT_EQ(held_stamp.w, 8);
    EXPECT_EQ(held_stamp.h, 4);
    // Centred on the pointer and snapped: ((200 - 4 + 2) / 4) * 4 = 196, ((100 - 2 + 2) / 4) * 4 =
    // 100.
    frame(200, 100, 0);
    frame(200, 100, BUTTON_LEFT);
    frame(200, 100, 0);
    EXPECT_EQ(held_stamp.present, 0);
    EXPECT_EQ(wall_at(196, 100), WALL_SOLID);
    EXPECT_EQ(wall_at(200, 100), WALL_SOLID);
    EXPECT_EQ(count_walls(WALL_SOLID), 2);
}
