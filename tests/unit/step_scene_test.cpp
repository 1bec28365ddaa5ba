/*
 * Runs small worlds through the particle step and judges them by what a player would see: heap
 * shape, water level, gas extent, drift in a fan's wind. Each scene starts from a seeded reset,
 * then walls, then particles, and only then steps frames, because the reset comes first in every
 * builder. Results are read back from the global particle array and the pixel map. The last two
 * tests share one crowded scene to check that the worker count does not change the outcome and
 * that no particle is skipped or updated twice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/app_state.h"
#include "sim/step.h"
#include "sim/world.h"
#include "support/sim_world.h"

namespace {

// Height of the topmost particle of `type` in column x above the floor at row floor_y, or 0.
int column_height(int x, int floor_y, int type) {
    // Scans downwards and stops at the first match, so gaps below the top particle still count as
    // height: with the floor at 360, a top grain at row 350 gives 10.
    for (int y = 0; y < floor_y; y++) {
        uint32_t e = particle_grid[y * GRID_WIDTH + x];
        if (e && (e >> 8) < (uint32_t)MAX_PARTICLES && particles[e >> 8].type == type)
            return floor_y - y;
    }
    return 0;
}

// A solid floor of cells at cell row 90 (pixel rows 360..363) across the area.
void floor_at_row_90() {
    sim_wall_cells(0, 90, CELL_COLS - 1, 90, WALL_SOLID);
}

TEST(StepScene, DustPileSettlesIntoHeapWithSlopes) {
    sim_reset(7);
    floor_at_row_90();
    // Counts only placements that returned a slot, at most 13 * 160 = 2080, so the later count
    // proves that no grain was lost or duplicated.
    int placed = 0;
    for (int y = 200; y < 360; y++)
        for (int x = 266; x <= 278; x++)
            placed += sim_place(x, y, DUST) >= 0;
    sim_frames(400);
    EXPECT_EQ(sim_count(DUST), placed);
    EXPECT_EQ(sim_invariant_errors(), "");
    int centre = column_height(272, 360, DUST);
    // These columns lie 20 and 40 pixels from the centre, outside the poured columns 266..278, so
    // any height there comes from grains that slid outwards.
    int h20l = column_height(252, 360, DUST), h20r = column_height(292, 360, DUST);
    int h40l = column_height(232, 360, DUST), h40r = column_height(312, 360, DUST);
    // A heap, not a tower: wider than the poured column, highest in the middle, sloping down.
    EXPECT_LT(centre, 120);
    EXPECT_GT(centre, h20l);
    EXPECT_GT(centre, h20r);
    EXPECT_GT(h20l, h40l);
    EXPECT_GT(h20r, h40r);
    EXPECT_GT(h20l, 0);
    EXPECT_GT(h20r, 0);
    // Settled: every grain rests on something.
    int floating = 0;
    for (int i = 0; i < MAX_PARTICLES; i++) {
        const Particle& p = particles[i];
        if (p.type != DUST) continue;
        int x = (int)(p.x + 0.5f), y = (int)(p.y + 0.5f);
        // A grain in row 359 stands on the floor and is exempt; higher up, any non-zero map entry
        // below counts as support.
        if (y + 1 < 360 && particle_grid[(y + 1) * GRID_WIDTH + x] == 0) floating++;
    }
    EXPECT_EQ(floating, 0);
}

TEST(StepScene, WaterPouredInWalledBasinLevelsOut) {
    sim_reset(11);
    // Basin: floor at cell row 90, walls at cell columns 40 and 80 up to row 30.
    sim_wall_cells(40, 30, 80, 90, WALL_SOLID);
    // Hollows out the solid block just drawn, leaving walls one cell thick, a floor and an open
    // top; the two calls cannot be swapped.
    sim_wall_cells(41, 30, 79, 89, WALL_NONE);
    int placed = 0;
    for (int y = 230; y < 360; y++)
        for (int x = 168; x < 190; x++)
            placed += sim_place(x, y, WATR) >= 0;
    sim_frames(400);
    EXPECT_EQ(sim_count(WATR), placed);
    EXPECT_EQ(sim_invariant_errors(), "");
    int lo = 1000, hi = 0;
    // The inside spans pixel columns 164 to 319; the scan leaves out the outermost ones beside the
    // walls.
    for (int x = 166; x <= 318; x++) {
        int h = column_height(x, 360, WATR);
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    // 2860 drops over 152 columns: about 19 deep everywhere.
    EXPECT_GE(lo, 15);
    EXPECT_LE(hi - lo, 3);
}

TEST(StepScene, GasSpreads) {
    sim_reset(5);
    sim_wall_cells(20, 20, 115, 75, WALL_SOLID);
    // Clearing the inside leaves a closed box, so the gas cannot escape and all 20 * 20 = 400
    // particles must still be there at the end.
    sim_wall_cells(21, 21, 114, 74, WALL_NONE);
    for (int y = 182; y < 202; y++)
        for (int x = 262; x < 282; x++)
            sim_place(x, y, GAS);
    sim_frames(200);
    int minx = 1000, maxx = 0, miny = 1000, maxy = 0, n = 0;
    for (const Particle& p : particles) {
        if (p.type != GAS) continue;
        n++;
        minx = std::min(minx, (int)p.x);
        maxx = std::max(maxx, (int)p.x);
        miny = std::min(miny, (int)p.y);
        maxy = std::max(maxy, (int)p.y);
    }
    EXPECT_EQ(n, 400);
    // The block starts with an extent of 19 pixels each way, so passing 60 means it more than
    // tripled.
    EXPECT_GT(maxx - minx, 60);
    EXPECT_GT(maxy - miny, 60);
    EXPECT_EQ(sim_invariant_errors(), "");
}

double mean_dust_x_after(bool fan) {
    sim_reset(3);
    floor_at_row_90();
    if (fan) {
        // The fan covers pixel columns 120..131, just left of the dust at 140..159, and its
        // positive speed pushes to the right.
        sim_wall_cells(30, 70, 32, 89, WALL_FAN);
        for (int cy = 70; cy <= 89; cy++)
            for (int cx = 30; cx <= 32; cx++)
                fan_vx[cy * CELL_COLS + cx] = 1.0f;
    }
    for (int y = 340; y < 360; y++)
        for (int x = 140; x < 160; x++)
            sim_place(x, y, DUST);
    sim_frames(200);
    double sum = 0;
    int n = 0;
    for (const Particle& p : particles)
        if (p.type == DUST) sum += p.x, n++;
    // With no dust left the mean is 0, which fails either expectation of the caller instead of
    // dividing by zero.
    return n ? sum / n : 0.0;
}

TEST(StepScene, FanBlowsParticlesDownwind) {
    double still = mean_dust_x_after(false);
    double blown = mean_dust_x_after(true);
    EXPECT_NEAR(still, 150.0, 10.0);
    EXPECT_GT(blown, still + 30.0);
    EXPECT_EQ(sim_invariant_errors(), "");
}

// Dust, water, gas, stone, fast particles thrown by a strong fan and a pool across tile edges.
void busy_scene(uint32_t seed) {
    sim_reset(seed);
    floor_at_row_90();
    sim_wall_cells(60, 40, 62, 60, WALL_FAN);
    // The wind is six times that of the drift test, strong enough to make some particles defer,
    // which the update-count test relies on.
    for (int cy = 40; cy <= 60; cy++)
        for (int cx = 60; cx <= 62; cx++)
            fan_vx[cy * CELL_COLS + cx] = 6.0f;
    for (int y = 20; y < 120; y++)
        for (int x = 40; x < 140; x += 2)
            sim_place(x, y, DUST);
    for (int y = 300; y < 340; y++)
        for (int x = 30; x < 220; x++)
            sim_place(x, y, WATR);
    for (int y = 150; y < 200; y++)
        for (int x = 300; x < 360; x++)
            sim_place(x, y, GAS);
    for (int y = 60; y < 90; y++)
        for (int x = 400; x < 430; x++)
            sim_place(x, y, STNE);
    for (int y = 140; y < 180; y++)
        for (int x = 230; x < 250; x++)
            sim_place(x, y, OIL);
}

TEST(StepScene, SameSeedSameWorldWhateverTheWorkerCount) {
    std::vector<uint64_t> hashes;
    for (int workers : {1, 2, 3, 8}) {
        // Rebuilt for each worker count, so that every run starts from the same world and random
        // seed.
        busy_scene(99);
        step_worker_count = workers;
        sim_frames(60);
        EXPECT_EQ(sim_invariant_errors(), "") << workers << " workers";
        hashes.push_back(sim_world_hash());
    }
    for (size_t k = 1; k < hashes.size(); k++)
        EXPECT_EQ(hashes[k], hashes[0]) << k;
    // Another seed must give another hash; otherwise the equalities above could hold for a hash
    // that ignores the world.
    busy_scene(100);
    sim_frames(60);
    EXPECT_NE(sim_world_hash(), hashes[0]);
}

TEST(StepScene, EveryLiveParticleUpdatedExactlyOncePerFrame) {
    busy_scene(42);
    std::vector<uint16_t> counts(MAX_PARTICLES);
    int deferred = 0;
    for (int frame = 0; frame < 60; frame++) {
        std::vector<uint8_t> live(MAX_PARTICLES);
        // Taken before the frame, since slots can be freed or filled while it runs; a slot that
        // was free beforehand must show no update.
        for (int i = 0; i < MAX_PARTICLES; i++)
            live[i] = particles[i].type != 0;
        std::fill(counts.begin(), counts.end(), 0);
        update_count_probe = counts.data();
        sim_frames(1);
        // Cleared straight after the frame, because the probe points into a local vector that dies
        // with this test.
        update_count_probe = nullptr;
        deferred += last_step_stats.deferred;
        int wrong = 0;
        for (int i = 0; i < MAX_PARTICLES; i++)
            wrong += counts[i] != (live[i] ? 1 : 0);
        ASSERT_EQ(wrong, 0) << "frame " << frame;
    }
    EXPECT_GT(deferred, 0); // the fan throws some particles far enough to run serially
}

} // namespace
