// The parallel particle step on a busy scene: run under ThreadSanitizer by scripts/tsan.sh.
#include <gtest/gtest.h>

#include <vector>

#include "sim/particle_ops.h"
#include "sim/step.h"
#include "sim/world.h"
#include "support/sim_world.h"
#include "support/step_scenes.h"

namespace {

TEST(StepParallel, BusySceneStaysConsistentWithThreeWorkers) {
    busy_scene();
    step_worker_count = 3;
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

// Moves every live record to the top of the array, in reverse order, as a long session of
// painting and erasing may leave them; the rebuild that follows cuts the slots unevenly.
void move_records_to_the_top() {
    int top = MAX_PARTICLES - 1;
    for (int i = 0; i < top; i++) {
        if (particles[i].type == 0) continue;
        while (top > i && particles[top].type != 0)
            top--;
        if (top == i) break;
        particles[top] = particles[i];
        particles[i].type = 0;
        top--;
    }
    rebuild_map_and_free_list(0);
}

TEST(StepParallel, ManyWorkersGiveTheSameWorldAsOne) {
    for (bool at_top : {false, true}) {
        uint64_t hash[2];
        int k = 0;
        for (int workers : {1, 8}) {
            busy_scene();
            if (at_top) move_records_to_the_top();
            step_worker_count = workers;
            sim_frames(40);
            ASSERT_EQ(sim_invariant_errors(), "") << workers << " workers";
            hash[k++] = sim_world_hash();
        }
        EXPECT_EQ(hash[0], hash[1]) << (at_top ? "records at the top" : "records as placed");
    }
}

// The worker count may change from frame to frame (the step runs alone below a few thousand
// particles); each frame's rebuild must not lean on what the frame before planned for its own.
TEST(StepParallel, ChangingTheWorkerCountEachFrameGivesTheSameWorld) {
    uint64_t hash[2];
    int k = 0;
    for (bool alternate : {false, true}) {
        busy_scene();
        for (int f = 0; f < 40; f++) {
            step_worker_count = alternate ? (f % 3 == 2 ? 1 : 3 + f % 3) : 1;
            sim_frames(1);
            if (alternate) {
                ASSERT_EQ(last_step_stats.workers, step_worker_count) << "frame " << f;
            }
        }
        ASSERT_EQ(sim_invariant_errors(), "") << (alternate ? "alternating" : "one worker");
        hash[k++] = sim_world_hash();
    }
    step_worker_count = 3;
    EXPECT_EQ(hash[0], hash[1]);
}

// Without far-reaching tiles the tiles run in 4 phases instead of 9; the world is still the same
// for any number of workers, and one far-reaching tile brings the 9 back.
TEST(StepParallel, PhasesFollowTheReachesAndKeepTheWorldTheSame) {
    auto calm_with_water = [] {
        calm_scene();
        for (int x = 300; x < 310; x++)
            sim_place(x, 200, WATR);
    };
    struct Case {
        const char* name;
        void (*build)();
        int phases;
    };
    const Case cases[] = {
        {"calm scene", calm_scene, 4},
        {"calm scene and a drop of water", calm_with_water, 9},
        {"busy scene", busy_scene, 9},
    };
    for (const Case& c : cases) {
        uint64_t first = 0;
        for (int workers : {1, 3, 8}) {
            c.build();
            step_worker_count = workers;
            int wrong = 0;
            for (int f = 0; f < 30; f++) {
                sim_frames(1);
                wrong += last_step_stats.phases != c.phases;
            }
            EXPECT_EQ(wrong, 0) << c.name << ", " << workers << " workers";
            ASSERT_EQ(sim_invariant_errors(), "") << c.name << ", " << workers << " workers";
            if (workers == 1) first = sim_world_hash();
            EXPECT_EQ(sim_world_hash(), first) << c.name << ", " << workers << " workers";
        }
    }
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
    step_worker_count = 1;
    sim_frames(20);
    const uint64_t one = sim_world_hash();
    for (int started : {0, 1}) {
        busy_scene();
        step_worker_count = 3;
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

// The benchmark's per-worker figures: every particle filed in a tile is counted once, by the
// worker that ran its tile, and a frame with fewer workers keeps nothing of one with more.
TEST(StepParallel, TileFiguresCountEachFiledParticleOnce) {
    busy_scene();
    sim_frames(5);
    for (int workers : {3, 1}) {
        step_worker_count = workers;
        int filed = 0;
        for (const Particle& p : particles)
            filed += p.type != 0 && in_area(safe_pixel(p.x), safe_pixel(p.y));
        sim_frames(1);
        int counted = 0, runners = 0;
        for (int k = 0; k < STAT_WORKERS; k++) {
            counted += last_step_stats.worker_tile_particles[k];
            runners += last_step_stats.worker_tile_particles[k] > 0;
            if (k >= last_step_stats.workers) {
                EXPECT_EQ(last_step_stats.worker_tile_particles[k], 0) << workers << " workers";
            }
        }
        EXPECT_EQ(counted, filed) << workers << " workers";
        EXPECT_GE(runners, 1);
    }
}

} // namespace
