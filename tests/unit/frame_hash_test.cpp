// The air field and the whole picture of each display mode after a fixed number of frames, held
// as hashes taken from the code before its speed-ups: the air step, the backgrounds and the
// post-passes (trails, fire glow) must leave every value and pixel exactly as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/display_modes.h"
#include "render/streamlines.h"
#include "sim/air.h"
#include "sim/step.h"
#include "sim/world.h"
#include "support/sim_world.h"
#include "support/step_scenes.h"

namespace {

uint64_t fnv(uint64_t h, const void* data, size_t n) {
    const uint8_t* b = (const uint8_t*)data;
    for (size_t k = 0; k < n; k++)
        h = (h ^ b[k]) * 0x100000001B3ull;
    return h;
}

uint64_t air_hash(uint64_t h) {
    h = fnv(h, air_pressure, sizeof(air_pressure));
    h = fnv(h, air_vx, sizeof(air_vx));
    return fnv(h, air_vy, sizeof(air_vy));
}

int at(int row, int col) {
    return row * CELL_COLS + col;
}

// Every wall the air sees, open and shut e-walls, fans strong enough to reach the clamps, peaks
// beyond them at the edges and in the middle, and values that are not finite.
void stormy_air() {
    sim_reset(5);
    sim_wall_cells(10, 10, 20, 14, WALL_SOLID);
    sim_wall_cells(30, 20, 33, 60, WALL_CONDUCTOR);
    sim_wall_cells(50, 5, 52, 40, WALL_EWALL);
    for (int cy = 5; cy <= 20; cy++)
        wall_charge[at(cy, 51)] = 30;
    sim_wall_cells(70, 50, 72, 70, WALL_FAN);
    for (int cy = 50; cy <= 70; cy++)
        for (int cx = 70; cx <= 72; cx++) {
            fan_vx[at(cy, cx)] = 40.0f;
            fan_vy[at(cy, cx)] = -25.0f;
        }
    sim_wall_cells(100, 30, 110, 31, WALL_ABSORB);
    sim_wall_cells(100, 60, 110, 61, WALL_AIRONLY);
    sim_wall_cells(0, 80, 4, 95, WALL_SOLID); // touching the edges
    sim_wall_cells(130, 0, 135, 3, WALL_SOLID);
    for (int cy = 40; cy < 46; cy++)
        for (int cx = 80; cx < 86; cx++)
            air_pressure[at(cy, cx)] = 900.0f;
    air_pressure[at(1, 1)] = -700.0f;
    air_pressure[at(94, 134)] = 700.0f;
    air_vx[at(60, 40)] = 300.0f;
    air_vy[at(20, 120)] = -300.0f;
    air_vx[at(47, 3)] = 250.0f;
    air_vy[at(3, 60)] = 250.0f;
    air_vx[at(70, 100)] = std::nanf("");
    air_pressure[at(75, 110)] = INFINITY;
    air_vy[at(85, 20)] = -INFINITY;
}

TEST(FrameHash, StormyAirKeepsItsValues) {
    stormy_air();
    uint64_t h = 0xCBF29CE484222325ull;
    for (int k = 0; k < 60; k++) {
        air_boundary_pass();
        air_step();
        h = air_hash(h);
    }
    EXPECT_EQ(h, 0x85202ea7705c3a77ull) << std::hex << "0x" << h;
    // Half of the field still moves: the hash holds more than a settled field.
    int moving = 0;
    for (int c = 0; c < CELL_COUNT; c++)
        moving += std::fabs(air_vx[c]) > 0.01f || std::fabs(air_vy[c]) > 0.01f;
    EXPECT_GT(moving, CELL_COUNT / 2);
}

// Whole frames of the mixed scene (fire, lava, neutrons, sparks, walls of every kind) in each
// display mode: the background, the step, the streamlines and the post-pass, as the frame loop
// runs them; the hash folds every frame's picture.
TEST(FrameHash, EveryDisplayModeKeepsItsPictures) {
    const uint64_t want[4] = {0xce2290970fd8076aull, 0x22cc46cb4b333f3dull, 0x5d013a412dcb79a8ull,
                              0xba91bcb25716ccb1ull};
    std::vector<uint32_t> persist(GRID_WIDTH * GRID_HEIGHT);
    persist_buffer = persist.data();
    for (int mode = 0; mode < 4; mode++) {
        SCOPED_TRACE(mode);
        mixed_scene();
        set_display_mode(mode);
        uint32_t* fb = sim_framebuffer();
        uint64_t h = 0xCBF29CE484222325ull;
        for (int k = 0; k < 30; k++) {
            air_boundary_pass();
            air_step();
            draw_mode_background(fb);
            simulation_step(fb);
            draw_streamlines(fb);
            draw_mode_post_pass(fb);
            h = fnv(h, fb, sizeof(uint32_t) * SCREEN_WIDTH * SCREEN_HEIGHT);
        }
        h = fnv(h, glow_r, sizeof(glow_r));
        h = fnv(h, glow_g, sizeof(glow_g));
        h = fnv(h, glow_b, sizeof(glow_b));
        EXPECT_EQ(h, want[mode]) << std::hex << "0x" << h;
    }
    persist_buffer = nullptr;
    display_mode = 0;
}

} // namespace
