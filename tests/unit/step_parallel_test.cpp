// The parallel particle step on a busy scene: run under ThreadSanitizer by scripts/tsan.sh.
#include <gtest/gtest.h>

#include <vector>

#include "app/app_state.h"
#include "sim/step.h"
#include "sim/world.h"
#include "support/sim_world.h"

namespace {

// Falling dust, a pool of water flowing across tile edges, gas, and particles thrown by a strong
// fan; one frame every 25 also draws into a framebuffer in the fire display.
void busy_scene() {
    sim_reset(2026);
    sim_wall_cells(0, 90, CELL_COLS - 1, 90, WALL_SOLID);
    sim_wall_cells(0, 0, 0, 90, WALL_SOLID);
    sim_wall_cells(CELL_COLS - 1, 0, CELL_COLS - 1, 90, WALL_SOLID);
    sim_wall_cells(10, 20, 12, 40, WALL_FAN);
    for (int cy = 20; cy <= 40; cy++)
        for (int cx = 10; cx <= 12; cx++)
            fan_vx[cy * CELL_COLS + cx] = 12.0f;
    // Tile edges fall at x = 48, 92, 136, ... and every 48 rows.
    for (int y = 300; y < 356; y++)
        for (int x = 20; x < 200; x++)
            sim_place(x, y, WATR);
    for (int y = 10; y < 90; y++)
        for (int x = 200; x < 320; x += 2)
            sim_place(x, y, DUST);
    for (int y = 140; y < 190; y++)
        for (int x = 380; x < 460; x++)
            sim_place(x, y, GAS);
    for (int y = 60; y < 140; y++)
        for (int x = 40; x < 80; x++)
            sim_place(x, y, (x + y) % 3 ? DUST : STNE);
    for (int k = 0; k < 200; k++)
        sim_place(100 + k, 200, NEUT);
}

TEST(StepParallel, BusySceneStaysConsistentWithThreeWorkers) {
    busy_scene();
    worker_count = 3;
    uint32_t* fb = sim_framebuffer();
    int deferred = 0;
    // 250 frames; every fifth one draws, in the fire display every 25th.
    for (int block = 1; block <= 50; block++) {
        display_mode = 0;
        sim_frames(4);
        deferred += last_step_stats.deferred;
        display_mode = block % 5 == 0 ? 3 : 0;
        sim_frames(1, fb);
        deferred += last_step_stats.deferred;
        if (block % 10 == 0) {
            ASSERT_EQ(sim_invariant_errors(), "") << "frame " << block * 5;
        }
    }
    EXPECT_GT(deferred, 0);
    EXPECT_GT(sim_count(WATR), 9000);
}

TEST(StepParallel, ManyWorkersGiveTheSameWorldAsOne) {
    uint64_t hash[2];
    int k = 0;
    for (int workers : {1, 8}) {
        busy_scene();
        worker_count = workers;
        sim_frames(40);
        hash[k++] = sim_world_hash();
    }
    EXPECT_EQ(hash[0], hash[1]);
}

// Every element in stripes, walls of each kind, sparks: clones and burning matter spawn into slots
// that were free at the frame's rebuild, and moving matter shifts those new particles.
void mixed_scene() {
    sim_reset(11);
    sim_wall_cells(0, 90, CELL_COLS - 1, 90, WALL_SOLID);
    sim_wall_cells(20, 60, 40, 60, WALL_CONDUCTOR);
    sim_wall_cells(60, 70, 80, 70, WALL_EWALL);
    sim_wall_cells(90, 50, 95, 55, WALL_DETECTOR);
    sim_wall_cells(100, 80, 120, 80, WALL_LIQUID);
    sim_wall_cells(30, 30, 32, 32, WALL_FAN);
    sim_wall_cells(50, 10, 52, 12, WALL_STREAM);
    const int types[] = {DUST, WATR, OIL, FIRE, STNE, LAVA, GUN,  NITR, CLNE, GAS,
                         C4,   GOO,  ICE, METL, SNOW, WOOD, NEUT, PLUT, PLNT, ACID};
    for (int y = 20; y < 350; y++)
        for (int x = 8; x < 536; x++)
            if ((x * 7 + y * 13) % 5 != 0)
                sim_place(x, y, types[((x / 17) * 7 + (y / 13) * 3) % 20]);
    for (int x = 80; x < 160; x++)
        sim_place(x, 240, SPRK);
}

TEST(StepParallel, EarlierWorldsLeaveNoTrace) {
    uint64_t hash[2];
    for (uint64_t& h : hash) {
        // The first run leaves its slots behind for the second, as loading a save after play does.
        mixed_scene();
        sim_frames(30);
        h = sim_world_hash();
    }
    EXPECT_EQ(hash[0], hash[1]);
}

TEST(StepParallel, WorkersThatCannotStartLeaveTheirShareToTheOthers) {
    busy_scene();
    worker_count = 1;
    sim_frames(20);
    const uint64_t one = sim_world_hash();
    for (int started : {0, 1}) {
        busy_scene();
        worker_count = 3;
        step_thread_limit = started;
        sim_frames(20);
        step_thread_limit = -1;
        EXPECT_EQ(last_step_stats.workers, started + 1);
        EXPECT_EQ(sim_world_hash(), one) << started << " threads started";
    }
    busy_scene();
    sim_frames(1);
    EXPECT_EQ(last_step_stats.workers, 3);
}

} // namespace
