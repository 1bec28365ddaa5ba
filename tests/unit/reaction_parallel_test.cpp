// The reactions inside the parallel step: the same world whatever the number of workers, every
// particle updated once per frame, and a consistent map and free list throughout.
#include <gtest/gtest.h>

#include <vector>

#include "app/app_state.h"
#include "sim/step.h"
#include "support/reaction_scene.h"
#include "support/reaction_world.h"
#include "support/sim_world.h"

namespace {

uint64_t run_scene(int workers, int frames) {
    scene_reset(99);
    build_reaction_scene();
    step_worker_count = workers;
    for (int f = 0; f < frames; f++) {
        run_frame();
        if (f % 10 != 9) continue;
        std::string errors = sim_invariant_errors(false);
        if (!errors.empty()) {
            ADD_FAILURE() << workers << " workers, frame " << f << ": " << errors;
            break;
        }
    }
    step_worker_count = 3;
    return world_hash();
}

TEST(ReactionParallel, SameWorldForAnyWorkerCount) {
    const int FRAMES = 50;
    uint64_t one = run_scene(1, FRAMES);
    // The scene really reacts: fire, sparks, neutrons and acid are all under way.
    EXPECT_GT(count_type(FIRE), 100);
    EXPECT_GT(count_type(NEUT), 10);
    EXPECT_GT(count_type(ACID), 1344);
    EXPECT_GT(count_type(DUST), 61);
    for (int workers : {2, 3, 8})
        EXPECT_EQ(run_scene(workers, FRAMES), one) << workers;
}

TEST(ReactionParallel, EveryParticleOncePerFrame) {
    scene_reset(5);
    build_reaction_scene();
    std::vector<uint16_t> counts(MAX_PARTICLES);
    std::vector<int> before(MAX_PARTICLES);
    for (int f = 0; f < 40; f++) {
        for (int i = 0; i < MAX_PARTICLES; i++)
            before[i] = particles[i].type;
        std::fill(counts.begin(), counts.end(), 0);
        update_count_probe = counts.data();
        run_frame();
        update_count_probe = nullptr;
        int wrong = 0;
        for (int i = 0; i < MAX_PARTICLES; i++) {
            // A particle removed by a neighbour before its turn is rightly never updated.
            bool lived = before[i] != 0 && particles[i].type != 0;
            if (counts[i] > 1 || (lived && counts[i] == 0)) wrong++;
        }
        ASSERT_EQ(wrong, 0) << "frame " << f;
    }
}

} // namespace
