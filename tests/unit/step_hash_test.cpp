// The world after a fixed number of frames of each standard scene, held as hashes taken from the
// step as it was before its speed-ups: every change to how the step does its work must leave every
// record, map entry, air value, charge, glow value and drawn pixel exactly as it was, whatever the
// number of workers.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "sim/step.h"
#include "sim/world.h"
#include "support/sim_world.h"
#include "support/step_scenes.h"

namespace {

void floor_wall() {
    sim_wall_cells(0, 94, CELL_COLS - 1, 94, WALL_SOLID);
}

// The benchmark's scenes (bench/sim_bench.cpp), with the benchmark's seed.
void dust_at_rest() {
    sim_reset(12345);
    floor_wall();
    for (int y = 4; y < 376; y++)
        for (int x = 4; x < 540; x++)
            sim_place(x, y, DUST);
}

void falling() {
    sim_reset(12345);
    floor_wall();
    int n = 0;
    for (int y = 10; y < 300 && n < 100000; y++)
        for (int x = 10; x < 534 && n < 100000; x++)
            n += sim_place(x, y, ((x / 40 + y / 40) % 2) ? WATR : DUST) >= 0;
}

void gas_cloud() {
    sim_reset(12345);
    for (int y = 92; y < 292; y++)
        for (int x = 122; x < 422; x++)
            sim_place(x, y, GAS);
}

void packed() {
    sim_reset(12345);
    for (int y = 4; y < 380; y++)
        for (int x = 4; x < 540; x++)
            sim_place(x, y, (y / 8) % 2 ? WATR : STNE);
}

// Every element drawn with fire glow on, which adds glow and blends fire colours.
void mixed_glow() {
    mixed_scene();
    display_mode = 3;
}

uint64_t fnv(uint64_t h, const uint32_t* data, size_t n) {
    const uint8_t* b = (const uint8_t*)data;
    for (size_t k = 0; k < n * 4; k++)
        h = (h ^ b[k]) * 0x100000001B3ull;
    return h;
}

struct Case {
    const char* name;
    void (*build)();
    int frames;
    uint64_t world; // sim_world_hash after the frames
    uint64_t image; // hash of the framebuffer the last frame drew
};

const Case cases[] = {
    {"dust at rest", dust_at_rest, 30, 0x16329740b0180584ull, 0xd8117c7e9bf9de25ull},
    {"falling", falling, 30, 0xd92050d1d534ee89ull, 0x8e1f4774e3b06c45ull},
    {"gas cloud", gas_cloud, 30, 0x52443007efb6e4c2ull, 0x347426b98f98c865ull},
    {"packed", packed, 30, 0x4511373c60a748b8ull, 0xeb196dcaf6bd1505ull},
    {"busy", busy_scene, 40, 0x23e50e75f90680a6ull, 0x57216f6293e32ed0ull},
    {"calm", calm_scene, 40, 0x3d3de373ec271c80ull, 0x35ae83ab67dc39c4ull},
    {"mixed", mixed_scene, 40, 0xb8e5ee5d9324d668ull, 0x95a1a636421926f4ull},
    {"mixed with fire glow", mixed_glow, 40, 0xb87319f5e5418e84ull, 0xff5f1422f215a377ull},
};

class StepHash : public ::testing::TestWithParam<int> {};

TEST_P(StepHash, StandardScenesKeepTheirWorlds) {
    const int workers = GetParam();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.build();
        step_worker_count = workers;
        uint32_t* fb = sim_framebuffer();
        sim_frames(c.frames, fb);
        const uint64_t world = sim_world_hash();
        const uint64_t image = fnv(0xCBF29CE484222325ull, fb, SCREEN_WIDTH * SCREEN_HEIGHT);
        EXPECT_EQ(world, c.world) << std::hex << "world 0x" << world << " image 0x" << image;
        EXPECT_EQ(image, c.image) << std::hex << "image 0x" << image;
        EXPECT_EQ(sim_invariant_errors(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, StepHash, ::testing::Values(1, 2, 3, 8));

} // namespace
