// Plutonium, cloner, plant and acid scenes run for many frames.
#include <gtest/gtest.h>

#include "support/reaction_scene.h"
#include "support/reaction_world.h"

namespace {

// Builds scenes of plutonium, cloners, plants and acid, runs them for 100 to 200 frames and
// compares the counts with those at the start. The limits are shares of what fill_rect placed,
// except where plants and water must add up exactly.
TEST(SceneNuclear, PlutoniumUnderPressureChainReacts) {
    scene_reset(25);
    wall_box(50, 60, 70, 70);
    int n = fill_rect(200, 250, 283, 283, PLUT);
    for (int cy = 60; cy <= 70; cy++)
        for (int cx = 50; cx <= 70; cx++)
            air_pressure[cy * CELL_COLS + cx] = 10.0f;
    run_frames(120, false);
    EXPECT_LT(count_type(PLUT), n / 2);
    EXPECT_GT(count_type(NEUT), 0);
    // Fire and lava come only from fission.
    EXPECT_GT(count_type(FIRE) + count_type(LAVA), n / 10);
}

TEST(SceneGrowth, ClonerTouchedByDustEmitsDust) {
    scene_reset(27);
    int clones = fill_rect(200, 300, 259, 300, CLNE);
    int dust = fill_rect(200, 280, 259, 280, DUST);
    run_frames(100);
    int chosen = 0;
    for (int i = 0; i < MAX_PARTICLES; i++)
        if (particles[i].type == CLNE && particles[i].ctype == DUST) chosen++;
    // The cloners were placed without a chosen type, so each of the 60 must have taken it from
    // dust that reached it.
    EXPECT_EQ(chosen, clones);
    EXPECT_GT(count_type(DUST), dust * 5);
}

TEST(SceneGrowth, PlantGrowsIntoWater) {
    scene_reset(29);
    wall_box(50, 60, 70, 70);
    int water = fill_rect(220, 260, 263, 283, WATR);
    // One water pixel makes way for the plant, which keeps the total equal to the starting water.
    remove_particle_at(240, 283);
    put(240, 283, PLNT);
    run_frames(150);
    EXPECT_GT(count_type(PLNT), 50);
    EXPECT_EQ(count_type(PLNT) + count_type(WATR), water); // plants only drink
}

TEST(SceneGrowth, AcidEatsThroughWood) {
    scene_reset(31);
    wall_box(25, 45, 49, 55);
    int wood = fill_rect(100, 200, 199, 204, WOOD);
    int acid = fill_rect(100, 185, 199, 199, ACID);
    run_frames(200);
    EXPECT_LT(count_type(WOOD), wood / 10);
    // Rows 205 and below lie under the wood, so this counts only acid that got through.
    EXPECT_GT(count_in(100, 205, 199, 223, ACID), acid / 2);
}

} // namespace
