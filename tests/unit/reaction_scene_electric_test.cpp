// Electricity scenes: spark fronts on wires, detectors and charged walls.
#include <gtest/gtest.h>

#include <vector>

#include "support/reaction_scene.h"
#include "support/reaction_world.h"

namespace {

// A spark front runs along a metal wire: every pixel a spark for 4 updates, then resting metal
// for 4 more, and the front never turns back.
TEST(SceneElectric, SparkRunsAlongAWire) {
    scene_reset(11);
    const int X0 = 100, X1 = 219, Y = 150;
    fill_rect(X0, Y, X1, Y, METL);
    spawn_particle(-1, X0, Y, SPRK);
    const int W = X1 - X0 + 1, FRAMES = 200;
    std::vector<std::vector<int>> life(W), type(W);
    for (int f = 0; f < FRAMES; f++) {
        run_frame(false);
        for (int k = 0; k < W; k++) {
            int n = entry_slot(particle_grid[pixel_index(X0 + k, Y)]);
            ASSERT_GE(n, 0) << "wire broken at " << X0 + k;
            type[k].push_back(particles[n].type);
            life[k].push_back(particles[n].life);
        }
    }
    int prev_first = 0;
    for (int k = 0; k < W; k++) {
        int first = 0;
        while (first < FRAMES && type[k][first] != SPRK)
            first++;
        ASSERT_LT(first, FRAMES - 10) << "the front never reached pixel " << k;
        // Four updates as a spark: seen with life 3 (or 4 when sparked after its own update
        // in that frame) down to 1, then resting metal 4, 3, 2, 1 and ready again.
        int f = first, l0 = life[k][f];
        EXPECT_TRUE(l0 == 3 || l0 == 4 || (k == 0 && f == 0)) << "pixel " << k;
        for (int l = l0; l >= 1; l--, f++) {
            EXPECT_EQ(type[k][f], SPRK) << "pixel " << k << " frame " << f;
            EXPECT_EQ(life[k][f], l) << "pixel " << k << " frame " << f;
        }
        for (int l = 4; l >= 0; l--, f++) {
            EXPECT_EQ(type[k][f], METL) << "pixel " << k << " frame " << f;
            EXPECT_EQ(life[k][f], l) << "pixel " << k << " frame " << f;
        }
        for (; f < FRAMES; f++)
            EXPECT_NE(type[k][f], SPRK) << "pixel " << k << " sparked again";
        EXPECT_GE(first, prev_first) << "the front went back at pixel " << k;
        EXPECT_LE(first, prev_first + 2) << "the front stalled at pixel " << k;
        prev_first = first;
    }
    EXPECT_EQ(count_type(SPRK), 0);
    EXPECT_EQ(count_type(METL), W);
}

// Sparks cross still water more slowly than metal, and water rests 64 updates after each one.
TEST(SceneElectric, SparkCrossesWaterSlowly) {
    scene_reset(9);
    wall_box(20, 20, 29, 21);
    const int X0 = 80, X1 = 119, Y0 = 80, Y1 = 87, W = X1 - X0 + 1, H = Y1 - Y0 + 1;
    ASSERT_EQ(fill_rect(X0, Y0, X1, Y1, WATR), W * H);
    spawn_particle(-1, X0, 84, SPRK);
    const int FRAMES = 160;
    std::vector<int> first(W * H, -1), sparks(W * H, 0), rest(W * H, -1);
    std::vector<int> was_spark(W * H, 0);
    for (int f = 0; f < FRAMES; f++) {
        run_frame(false);
        for (int y = Y0; y <= Y1; y++)
            for (int x = X0; x <= X1; x++) {
                int k = (y - Y0) * W + (x - X0);
                int n = entry_slot(particle_grid[pixel_index(x, y)]);
                ASSERT_GE(n, 0) << "water moved away from " << x << "," << y;
                bool spark = particles[n].type == SPRK;
                if (spark && !was_spark[k]) {
                    sparks[k]++;
                    if (first[k] < 0) first[k] = f;
                }
                if (!spark && was_spark[k] && rest[k] < 0) rest[k] = particles[n].life;
                was_spark[k] = spark;
            }
    }
    for (int k = 0; k < W * H; k++) {
        EXPECT_EQ(sparks[k], 1) << "pixel " << X0 + k % W << "," << Y0 + k / W;
        EXPECT_EQ(rest[k], 64) << "pixel " << X0 + k % W << "," << Y0 + k / W;
    }
    // Metal carries a front two pixels per frame; water takes more than three times as long.
    EXPECT_GT(first[4 * W + W - 1], 3 * W / 2);
}

// A detector with a particle inside charges its group: the connected E-wall opens for 16 frames.
TEST(SceneElectric, DetectorOpensAConnectedEWallFor16Frames) {
    scene_reset(3);
    set_wall(20, 20, WALL_DETECTOR);
    set_wall(21, 20, WALL_CONDUCTOR);
    set_wall(22, 20, WALL_EWALL);
    set_wall(24, 20, WALL_EWALL); // not connected
    const int open_px = pixel_index(89, 81), lone_px = pixel_index(97, 81);
    display_mode = 3; // charged walls glow in the fire display
    put(81, 81, WOOD);
    run_frame(false);
    EXPECT_EQ(charge(22, 20), 16);
    remove_particle_at(81, 81);
    run_frame(false);
    EXPECT_NE(particle_grid[open_px], WALL_BLOCKED);
    EXPECT_GE(glow_r[20 * CELL_COLS + 22], 128); // open E-wall
    EXPECT_EQ(glow_r[20 * CELL_COLS + 21], 16);  // conductor
    EXPECT_EQ(glow_r[20 * CELL_COLS + 20], 255); // detector
    EXPECT_EQ(glow_r[20 * CELL_COLS + 24], 0);
    display_mode = 0;
    for (int f = 2; f <= 20; f++) {
        run_frame(false);
        bool open = particle_grid[open_px] != WALL_BLOCKED;
        EXPECT_EQ(open, f <= 16) << "frame " << f;
        EXPECT_EQ(particle_grid[lone_px], WALL_BLOCKED) << "frame " << f;
    }
    // A particle that stays inside keeps the group charged.
    put(81, 81, WOOD);
    for (int f = 1; f <= 60; f++) {
        run_frame(false);
        if (f > 1) {
            EXPECT_NE(particle_grid[open_px], WALL_BLOCKED) << "frame " << f;
        }
    }
}

// A spark charges the wall it touches; four frames later metal at the far edge of the group
// sparks and carries the front on.
TEST(SceneElectric, ChargedWallHandsTheSparkOn) {
    scene_reset(5);
    wall_rect(20, 50, 25, 50, WALL_CONDUCTOR);
    fill_rect(40, 201, 79, 201, METL);
    fill_rect(104, 201, 140, 201, METL);
    spawn_particle(-1, 40, 201, SPRK);
    int charged = -1, sparked = -1, far_end = -1;
    for (int f = 0; f < 150; f++) {
        run_frame(false);
        if (charged < 0 && charge(20, 50) == 16) charged = f;
        if (sparked < 0 && type_at(104, 201) == SPRK) sparked = f;
        if (far_end < 0 && type_at(140, 201) == SPRK) far_end = f;
    }
    ASSERT_GE(charged, 0);
    EXPECT_EQ(charge(25, 50), 0); // decayed since
    EXPECT_EQ(sparked, charged + 4);
    EXPECT_GT(far_end, sparked);
}

} // namespace
