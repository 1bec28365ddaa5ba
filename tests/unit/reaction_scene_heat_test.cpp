// Fire, heat and blast scenes run for many frames.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/reaction_scene.h"
#include "support/reaction_world.h"

namespace {

// Fills rectangles with burning, melting or explosive matter, runs whole frames and judges the
// outcome by particle counts and air speeds. Since single particles are not followed, most limits
// are loose shares of the starting amount, taken from the count that fill_rect returns. Walls are
// given in cells and matter in pixels, four to a cell: cells 50 to 70 span the pixels 200 to 283
// that the boxed scenes fill. Each scene resets the world before it builds anything.
TEST(SceneFire, SpreadsThroughWoodAndBurnsOut) {
    scene_reset(7);
    int wood = fill_rect(200, 260, 239, 289, WOOD);
    fill_rect(200, 290, 239, 291, FIRE);
    int frames = 0, half_gone = -1;
    // The first ten frames run whatever the fire count is; after that the loop ends with the last
    // flame, or at 2000 frames if the fire never goes out.
    while (frames < 2000 && (frames < 10 || count_type(FIRE) > 0)) {
        run_frame();
        frames++;
        // Keeps only the first frame below half. If that never happens it stays -1 and fails the
        // check at the end.
        if (half_gone < 0 && count_type(WOOD) < wood / 2) half_gone = frames;
    }
    EXPECT_EQ(count_type(FIRE), 0) << "still burning after " << frames << " frames";
    EXPECT_LT(count_type(WOOD), wood / 20);
    EXPECT_GT(half_gone, 20) << "the fire should eat its way in, not all at once";
}

TEST(SceneFire, OilBurns) {
    scene_reset(9);
    wall_box(50, 60, 70, 70);
    int oil = fill_rect(200, 272, 283, 283, OIL);
    fill_rect(200, 268, 283, 270, FIRE);
    run_frames(250);
    EXPECT_LT(count_type(OIL), oil / 20);
}

// Fire under water: each fire boils exactly one water pixel and dies in its first update.
TEST(SceneFire, WaterQuenchesFire) {
    scene_reset(13);
    wall_box(50, 60, 70, 70);
    int fires = fill_rect(200, 283, 283, 283, FIRE);
    int water = fill_rect(200, 270, 283, 282, WATR);
    run_frame();
    EXPECT_EQ(count_type(FIRE), 0);
    // The row of 84 fires lies right under the water, so exactly 84 water pixels must be gone.
    EXPECT_EQ(count_type(WATR), water - fires);
}

TEST(SceneHeat, LavaMeetsWaterAndBecomesStone) {
    scene_reset(15);
    wall_box(50, 60, 70, 70);
    int lava = fill_rect(200, 276, 283, 283, LAVA);
    int water = fill_rect(200, 262, 283, 270, WATR);
    run_frames(60);
    EXPECT_LT(count_type(LAVA), lava / 10);
    EXPECT_GT(count_type(STNE), lava * 9 / 10);
    EXPECT_LT(count_type(WATR), water);
}

TEST(SceneHeat, IceFreezesWater) {
    scene_reset(17);
    wall_box(50, 60, 70, 70);
    fill_rect(220, 260, 263, 283, WATR);
    for (int y = 270; y <= 279; y++)
        for (int x = 237; x <= 246; x++) {
            // The pixel is emptied first so that the ice takes the place of the water.
            remove_particle_at(x, y);
            put(x, y, ICE);
        }
    run_frames(200);
    // The block starts with 100 ice pixels, so more than 50 must have frozen on.
    EXPECT_GT(count_type(ICE), 150);
}

TEST(SceneHeat, IceMeltsNearFire) {
    scene_reset(19);
    wall_box(50, 60, 70, 70);
    int ice = fill_rect(230, 260, 250, 270, ICE);
    fill_rect(230, 275, 250, 283, FIRE);
    run_frames(100);
    EXPECT_LT(count_type(ICE), ice - 30);
}

TEST(SceneBlast, C4GoesOffUnderPressureAndPushesTheAir) {
    scene_reset(21);
    fill_rect(250, 170, 289, 209, C4);
    // Cells 66 to 68 by 46 to 48 are pixels 264 to 275 by 184 to 195, the middle of the block. A
    // pressure of 4 is above the 2.5 that C-4 needs to light.
    for (int cy = 46; cy <= 48; cy++)
        for (int cx = 66; cx <= 68; cx++)
            air_pressure[cy * CELL_COLS + cx] = 4.0f;
    float peak = 0, left = 0, right = 0, up = 0, down = 0;
    for (int f = 0; f < 60; f++) {
        run_frame();
        for (int c = 0; c < CELL_COUNT; c++)
            peak = std::max(peak, air_pressure[c]);
        // The probes stand about 20 pixels outside the block. Outward is negative on the left and
        // above, so those two keep the minimum and the others the maximum over all frames.
        left = std::min(left, air_vx[cell_index(230, 190)]);
        right = std::max(right, air_vx[cell_index(310, 190)]);
        up = std::min(up, air_vy[cell_index(270, 150)]);
        down = std::max(down, air_vy[cell_index(270, 230)]);
    }
    EXPECT_EQ(count_type(C4), 0);
    EXPECT_GT(peak, 8.0f);
    // The blast blows outwards on every side.
    EXPECT_LT(left, -0.5f);
    EXPECT_GT(right, 0.5f);
    EXPECT_LT(up, -0.5f);
    EXPECT_GT(down, 0.5f);
}

TEST(SceneBlast, NitroGoesOffUnderPressure) {
    scene_reset(23);
    wall_box(50, 60, 70, 70);
    int n = fill_rect(200, 270, 283, 283, NITR);
    run_frames(5);
    EXPECT_EQ(count_type(NITR), n); // no pressure, no blast
    // Only the bottom middle of the filled box gets pressure; the rest of the nitro has to be set
    // off from there.
    for (int cy = 69; cy <= 70; cy++)
        for (int cx = 59; cx <= 61; cx++)
            air_pressure[cy * CELL_COLS + cx] = 4.0f;
    run_frames(60);
    EXPECT_EQ(count_type(NITR), 0);
}

} // namespace
