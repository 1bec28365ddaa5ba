/*
 * Checks how the display modes turn the air, glow and trail arrays into pixels, mostly by
 * comparing the framebuffer with a simple per-pixel calculation. A frame is a background, then
 * drawing, then a post pass, and the trail and glow arrays carry their state from one frame to the
 * next. The mode and these arrays are global, so the fixture resets the arrays and tests that
 * change the mode set it back to fire. The play area is 544 by 384 pixels in cells of 4 by 4, with
 * the tool strip below it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/display_modes.h"
#include "sim/world.h"

namespace {
// persist_buffer is only a pointer, so the tests supply its memory. It has to outlive each fixture
// object, because the pointer stays set between tests.
std::vector<uint32_t> persist_store(GRID_WIDTH* GRID_HEIGHT, 0);

// The framebuffer is new for each test, as GoogleTest builds a fixture object for every one. The
// trail memory is attached and cleared here, and the phase starts at 0 so that the first post pass
// is one that fades.
struct DisplayTest : ::testing::Test {
    std::vector<uint32_t> fb = std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0);
    void SetUp() override {
        persist_buffer = persist_store.data();
        std::fill(persist_store.begin(), persist_store.end(), 0u);
        world_init();
        clear_glow();
        persist_phase = 0;
        build_glow_table();
    }
    uint32_t& at(int x, int y) { return fb[y * SCREEN_WIDTH + x]; }
};
} // namespace

// The first index is the row. The table is not symmetric, as 44 at (2, 3) against 40 at (2, 8)
// shows, so swapped or mirrored indexes would be noticed.
TEST_F(DisplayTest, GlowTableCheckValues) {
    struct {
        int r, c, want;
    } cases[] = {{0, 0, 0},  {5, 5, 193}, {5, 6, 193}, {6, 5, 193}, {6, 6, 193}, {0, 5, 11},
                 {2, 3, 44}, {2, 8, 40},  {4, 4, 141}, {8, 8, 62},  {10, 10, 2}};
    for (auto& c : cases)
        EXPECT_EQ(glow_table[c.r][c.c], c.want) << c.r << "," << c.c;
    int largest = 0;
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(glow_table[11][i], 0);
        EXPECT_EQ(glow_table[i][11], 0);
        for (int j = 0; j < 12; j++)
            largest = std::max(largest, glow_table[i][j]);
    }
    EXPECT_EQ(largest, 193);
}

// Values scale by 255 / 8 and are cut to whole levels: 4 gives 127 (0x7F) and 0.5 gives 15 (0x0F).
// Velocity mode puts |vx| in red, positive pressure in green and |vy| in blue; pressure mode shows
// positive pressure in red and negative in blue.
TEST(AirColour, VelocityAndPressureCases) {
    struct {
        int mode;
        float p, vx, vy;
        uint32_t want;
    } cases[] = {
        {DISPLAY_VELOCITY, -1.0f, 4.0f, -9.0f, 0x7F00FF}, // negative pressure gives no green
        {DISPLAY_VELOCITY, 2.0f, -0.5f, 0.0f, 0x0F3F00},  // velocity uses magnitudes
        {DISPLAY_VELOCITY, 8.0f, 0.0f, 8.5f, 0x00FFFF},   // 8 is already full, above clips
        {DISPLAY_PRESSURE, 0.0f, 5.0f, 5.0f, 0x000000},   // zero pressure is black
        {DISPLAY_PRESSURE, 0.5f, 0.0f, 0.0f, 0x0F0000},
        {DISPLAY_PRESSURE, -100.0f, 0.0f, 0.0f, 0x0000FF},
        {DISPLAY_PRESSURE, -2.0f, 0.0f, 0.0f, 0x00003F},
    };
    for (auto& c : cases)
        EXPECT_EQ(air_cell_colour(c.mode, c.p, c.vx, c.vy), c.want) << c.mode << " " << c.p;
}

TEST_F(DisplayTest, AirFieldFillsEachCellBlockAndTheWholeArea) {
    // A colour that the field never produces here shows which pixels were written: cells at rest
    // must turn black, not keep what was there.
    std::fill(fb.begin(), fb.end(), 0x123456u);
    display_mode = DISPLAY_PRESSURE;
    int cell = cell_index(40, 80); // cx 10, cy 20
    air_pressure[cell] = 4.0f;
    draw_air_field(fb.data());
    for (int y = 80; y < 84; y++)
        for (int x = 40; x < 44; x++)
            EXPECT_EQ(at(x, y), 0x7F0000u) << x << "," << y;
    EXPECT_EQ(at(39, 80), 0u);
    EXPECT_EQ(at(44, 83), 0u);
    EXPECT_EQ(at(40, 84), 0u);
    EXPECT_EQ(at(543, 383), 0u);
    EXPECT_EQ(at(0, 384), 0x123456u); // the tool strip is left alone
    display_mode = DISPLAY_FIRE;
}

// Every cell of the field takes air_cell_colour's colour, whatever its neighbours hold: values at
// and around the thresholds, both zeros, huge values and values that are not numbers.
TEST_F(DisplayTest, AirFieldColoursEveryCellAsOneCellAlone) {
    // 0.031372 lies just below 8 / 255, the smallest value that gives level 1, and 7.99 to 8.0001
    // surround full brightness.
    const float values[] = {0.0f,      -0.0f,     1e-30f, -1e-30f, 0.03f,   -0.03f,
                            0.031372f, 1.0f,      -1.0f,  7.99f,   8.0f,    8.0001f,
                            -8.0f,     -8.5f,     300.0f, -300.0f, 3.4e38f, -3.4e38f,
                            INFINITY,  -INFINITY, NAN,    -NAN,    2.5f,    -6.25f};
    const int n = (int)(sizeof values / sizeof values[0]);
    // The three arrays step through the values at different speeds, so a cell meets many
    // combinations of pressure and velocity.
    for (int c = 0; c < CELL_COUNT; c++) {
        air_pressure[c] = values[c % n];
        air_vx[c] = values[(c / 3 + 5) % n];
        air_vy[c] = values[(c / 7 + 11) % n];
    }
    for (int mode : {DISPLAY_VELOCITY, DISPLAY_PRESSURE}) {
        display_mode = mode;
        draw_air_field(fb.data());
        for (int c = 0; c < CELL_COUNT; c++) {
            // Opposite corners of the 4 by 4 block are compared, which catches a block that is
            // shifted or too small.
            const int x = 4 * (c % CELL_COLS), y = 4 * (c / CELL_COLS);
            const uint32_t want = air_cell_colour(mode, air_pressure[c], air_vx[c], air_vy[c]);
            ASSERT_EQ(at(x, y), want) << mode << " cell " << c;
            ASSERT_EQ(at(x + 3, y + 3), want) << mode << " cell " << c;
        }
    }
    world_init();
    display_mode = DISPLAY_FIRE;
}

TEST_F(DisplayTest, SetModeNamesClearsWhatTheModeKeeps) {
    struct {
        int mode;
        const char* name;
        bool clears_trails, clears_glow;
    } cases[] = {{0, "Velocity Display", false, false},
                 {1, "Pressure Display", false, false},
                 {2, "Persistent Display", true, false},
                 {3, "Fire Display", false, true},
                 {7, "Velocity Display", false, false}};
    // Both arrays are filled again for each case, so an earlier clear cannot pass for this one.
    // Mode 7 is stored as it is, but takes the velocity name and clears nothing.
    for (auto& c : cases) {
        persist_buffer[100] = 0xABCDEF;
        glow_g[50] = 99;
        info_message_timer = 0;
        set_display_mode(c.mode);
        EXPECT_EQ(display_mode, c.mode);
        EXPECT_EQ(info_message_timer, 51);
        EXPECT_STREQ(info_message, c.name);
        EXPECT_EQ(persist_buffer[100], c.clears_trails ? 0u : 0xABCDEFu) << c.mode;
        EXPECT_EQ(glow_g[50], c.clears_glow ? 0 : 99) << c.mode;
    }
    persist_buffer[7] = 1;
    set_display_mode(2); // entering the trails twice clears them each time
    EXPECT_EQ(persist_buffer[7], 0u);
    set_display_mode(3);
}

TEST_F(DisplayTest, TrailsFadeOneLevelEveryThirdFrameAndNeverWrap) {
    display_mode = DISPLAY_PERSISTENT;
    // The pixels are drawn once and then only carried by the trail image.
    at(1, 1) = 0x000100; // only green 1
    // Green starts at 2 and reaches 0 at the second fade. The third fade must leave it there, as a
    // plain subtraction from the whole word would borrow from red.
    at(2, 1) = 0xFF0280;
    at(3, 1) = 0x000000;
    const uint32_t want[][3] = {{0x000000, 0xFE017F, 0}, {0x000000, 0xFE017F, 0},
                                {0x000000, 0xFE017F, 0}, {0x000000, 0xFD007E, 0},
                                {0x000000, 0xFD007E, 0}, {0x000000, 0xFD007E, 0},
                                {0x000000, 0xFC007D, 0}};
    for (int frame = 0; frame < 7; frame++) {
        // The background copies the saved trails over the framebuffer, so it is left out in the
        // first frame, where it would wipe the pixels just set.
        if (frame > 0) draw_mode_background(fb.data());
        draw_mode_post_pass(fb.data());
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(persist_buffer[GRID_WIDTH + 1 + i], want[frame][i]) << frame << " " << i;
    }
    // Fades fall on frames 0, 3 and 6. After seven frames the phase is 7 mod 3 = 1.
    EXPECT_EQ(persist_phase, 1);
    display_mode = DISPLAY_FIRE;
}

TEST_F(DisplayTest, LoneGlowCellDecaysOverFiveFrames) {
    // The first cell visited has no neighbour updated before it, so it decays on its own.
    glow_r[0] = 255;
    // Each frame halves the value and takes off 4: 255 >> 1 = 127 gives 123, then 61 gives 57, 28
    // gives 24, 12 gives 8, and 4 gives 0.
    const int want[] = {123, 57, 24, 8, 0};
    for (int w : want) {
        draw_fire_glow(fb.data());
        EXPECT_EQ(glow_r[0], w);
    }
    // Its neighbours never reach the sum of 10 that keeps a cell lit for a second frame.
    draw_fire_glow(fb.data());
    for (int i = 0; i < CELL_COUNT; i++)
        ASSERT_EQ(glow_r[i], 0) << i;
}

// The spread works in place from left to right, so the order of the cells is part of the result.
// With the old left value of 80 the second cell would end at (40 + 10 >> 1) - 4 = 21 instead of
// 18.
TEST_F(DisplayTest, GlowSpreadSeesThisFramesValuesOnTheLeft) {
    int a = 10 * CELL_COLS + 10;
    glow_b[a] = 80;
    glow_b[a + 1] = 40;
    draw_fire_glow(fb.data());
    EXPECT_EQ(glow_b[a], 38);     // (80 + 40 / 8) >> 1, minus 4
    EXPECT_EQ(glow_b[a + 1], 18); // (40 + 38 / 8) >> 1, minus 4: the updated left value
}

TEST_F(DisplayTest, GlowAddsTheWeightedIntensityAroundTheCell) {
    glow_r[10 * CELL_COLS + 10] = 255;
    glow_g[10 * CELL_COLS + 10] = 100;
    at(36, 36) = 0x000000;
    draw_fire_glow(fb.data());
    // Pixel (4cx - 4 + u, 4cy - 4 + v) gets glow_table[v][u].
    for (int v = 1; v <= 11; v++)
        for (int u = 1; u <= 11; u++) {
            // At u = v = 5 the weight is 193, so red is 255 * 193 >> 8 = 192 and green is 100 *
            // 193 >> 8 = 75. The full 255 is used because the glow is drawn with the values from
            // before this frame's decay.
            int w = glow_table[v][u];
            uint32_t want = ((uint32_t)(255 * w >> 8) << 16) | ((uint32_t)(100 * w >> 8) << 8);
            ASSERT_EQ(at(36 + u, 36 + v), want) << u << "," << v;
        }
    // Column 0 of the table is not drawn, so the window covers x = 37 to 47 and both pixels beside
    // it stay black.
    EXPECT_EQ(at(36, 40), 0u);
    EXPECT_EQ(at(48, 40), 0u);
}

// Overlapping windows, saturation on bright pixels, stray top bytes and cells on every edge: each
// pixel ends as add_word applied once per glowing cell around it, in the cells' order.
TEST_F(DisplayTest, GlowOfManyCellsFollowsThePixelRule) {
    // The multiplication scatters bits over the whole word, top byte included, and every seventh
    // pixel is made white so that adding glow to it must saturate.
    for (size_t i = 0; i < fb.size(); i++)
        fb[i] = (uint32_t)(i * 2654435761u) | (i % 7 == 0 ? 0x00FFFFFFu : 0u);
    const struct {
        int cx, cy, r, g, b;
    } cells[] = {{0, 0, 255, 255, 255},   {1, 0, 9, 200, 31},      {134, 10, 255, 0, 17},
                 {135, 10, 40, 255, 3},   {133, 11, 1, 1, 1},      {60, 40, 255, 255, 255},
                 {61, 40, 255, 255, 255}, {60, 41, 255, 255, 255}, {62, 42, 128, 64, 32},
                 {70, 94, 255, 90, 255},  {71, 95, 200, 200, 0},   {135, 95, 255, 255, 255},
                 {0, 50, 77, 0, 200}};
    for (const auto& c : cells) {
        const int i = c.cy * CELL_COLS + c.cx;
        glow_r[i] = (uint8_t)c.r;
        glow_g[i] = (uint8_t)c.g;
        glow_b[i] = (uint8_t)c.b;
    }
    // The expected picture is built before the draw call, since that call also decays the glow
    // values it is computed from.
    std::vector<uint32_t> want(fb);
    for (int cy = 0; cy < CELL_ROWS; cy++)
        for (int cx = 0; cx < CELL_COLS; cx++) {
            const int i = cy * CELL_COLS + cx;
            // Dark cells must be skipped, not added with zero intensity, because add_word can
            // change a pixel even when it adds nothing.
            if (!(glow_r[i] | glow_g[i] | glow_b[i])) continue;
            for (int v = 1; v <= 11; v++)
                for (int u = 1; u <= 11; u++) {
                    const int x = 4 * cx - 4 + u, y = 4 * cy - 4 + v;
                    // Windows of edge cells reach outside the play area. Without this test x = -1
                    // would land in the row above, and y = 384 in the tool strip.
                    if (x < 0 || x >= GRID_WIDTH || y < 0 || y >= GRID_HEIGHT) continue;
                    uint32_t& p = want[y * SCREEN_WIDTH + x];
                    p = add_word(p, glow_r[i], glow_g[i], glow_b[i], glow_table[v][u]);
                }
        }
    draw_fire_glow(fb.data());
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++)
            ASSERT_EQ(at(x, y), want[y * SCREEN_WIDTH + x]) << x << "," << y;
}

TEST_F(DisplayTest, CornerCellGlowStaysInsideTheArea) {
    std::fill(fb.begin(), fb.end(), 0x808080u);
    glow_r[0] = 200;
    draw_fire_glow(fb.data());
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) {
            // The window of cell (0, 0) ends at 4 * 0 - 4 + 11 = 7. The table's weight is 0 there,
            // yet the grey pixel still changes, so the whole window counts as touched.
            bool touched = at(x, y) != 0x808080u;
            EXPECT_EQ(touched, x <= 7 && y <= 7) << x << "," << y;
        }
    // A cell at the right edge never wraps onto the start of the next row.
    std::fill(fb.begin(), fb.end(), 0x808080u);
    clear_glow();
    glow_r[40 * CELL_COLS + CELL_COLS - 1] = 200;
    draw_fire_glow(fb.data());
    for (int y = 150; y < 180; y++) {
        for (int x = 0; x < 16; x++)
            ASSERT_EQ(at(x, y), 0x808080u) << x << "," << y;
        // Row 40 covers y = 160 - 4 + 1 = 157 to 160 - 4 + 11 = 167. In x the window would run
        // from 537 to 547, so it is cut after 543.
        EXPECT_EQ(at(543, y) != 0x808080u, y >= 157 && y <= 167) << y;
    }
    // The last row of the area never spills into the tool strip.
    glow_r[(CELL_ROWS - 1) * CELL_COLS + 5] = 200;
    // The window of row 95 would reach y = 380 - 4 + 11 = 387, four rows into the strip, and x =
    // 17 to 27 lies within the range checked.
    draw_fire_glow(fb.data());
    for (int x = 0; x < 40; x++)
        EXPECT_EQ(at(x, 384), 0x808080u);
}

// In the trail mode the saved image replaces every pixel, black ones included, so fb[6] loses its
// old colour. In fire mode the play area is cleared to black and the strip below keeps its
// content.
TEST_F(DisplayTest, BackgroundByMode) {
    std::fill(fb.begin(), fb.end(), 0x111111u);
    persist_buffer[5] = 0x445566;
    display_mode = DISPLAY_PERSISTENT;
    draw_mode_background(fb.data());
    EXPECT_EQ(fb[5], 0x445566u);
    EXPECT_EQ(fb[6], 0u);
    display_mode = DISPLAY_FIRE;
    std::fill(fb.begin(), fb.end(), 0x111111u);
    draw_mode_background(fb.data());
    EXPECT_EQ(at(543, 383), 0u);
    EXPECT_EQ(at(0, 384), 0x111111u);
}
