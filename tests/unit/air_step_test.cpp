/*
 * Checks the air simulation by seeding the global per-cell arrays for pressure, velocity, walls
 * and fans, running a single pass or a whole step, and comparing cells with values worked out by
 * hand. The AirStep and AirBoundary tests start with sim_reset, because those arrays keep what the
 * previous test left in them. Running the divergence, gradient and smoothing passes one at a time
 * shows the arithmetic of each, while air_step shows the combined result. Pressure belongs to a
 * cell, and its vx and vy are the flow towards its right and lower neighbours.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sim/air.h"
#include "sim/world.h"
#include "support/sim_world.h"

namespace {

int at(int row, int col) {
    return row * CELL_COLS + col;
}

// The weights fit exp(-2 * (dx * dx + dy * dy)) divided by the total of all nine: 1 / 1.6146 =
// 0.61935 in the centre and 0.13534 / 1.6146 = 0.08382 at the sides. With any other sum, smoothing
// would raise or lower a uniform field.
TEST(AirKernel, GaussianWeightsAddUpToOne) {
    build_air_kernel();
    EXPECT_NEAR(air_kernel[1][1], 0.6193470f, 1e-6);
    EXPECT_NEAR(air_kernel[0][1], 0.0838195f, 1e-6);
    EXPECT_NEAR(air_kernel[1][2], 0.0838195f, 1e-6);
    EXPECT_NEAR(air_kernel[0][0], 0.0113437f, 1e-6);
    EXPECT_NEAR(air_kernel[2][2], 0.0113437f, 1e-6);
    float sum = 0;
    for (auto& row : air_kernel)
        for (float k : row)
            sum += k;
    EXPECT_NEAR(sum, 1.0f, 1e-6);
}

TEST(AirStep, FieldAtRestStaysAtRest) {
    sim_reset();
    for (int k = 0; k < 20; k++) {
        air_boundary_pass();
        air_step();
    }
    for (int c = 0; c < CELL_COUNT; c++) {
        ASSERT_EQ(air_pressure[c], 0.0f);
        ASSERT_EQ(air_vx[c], 0.0f);
        ASSERT_EQ(air_vy[c], 0.0f);
    }
}

TEST(AirStep, PressurePeakPushesOutwardBeforeSmoothing) {
    sim_reset();
    air_pressure[at(40, 50)] = 10.0f;
    air_divergence_pass();
    EXPECT_FLOAT_EQ(air_pressure[at(40, 50)], 9.999f);
    air_gradient_pass();
    EXPECT_FLOAT_EQ(air_vx[at(40, 50)], 3.9996f);
    EXPECT_FLOAT_EQ(air_vy[at(40, 50)], 3.9996f);
    EXPECT_FLOAT_EQ(air_vx[at(40, 49)], -3.9996f);
    EXPECT_FLOAT_EQ(air_vy[at(39, 50)], -3.9996f);
    EXPECT_EQ(air_vx[at(39, 50)], 0.0f);
    EXPECT_EQ(air_vy[at(40, 49)], 0.0f);
    // Pressure follows the divergence on the next step: the peak loses what flows out.
    air_divergence_pass();
    EXPECT_NEAR(air_pressure[at(40, 50)], 0.9999f * 9.999f + 0.3f * (-3.9996f * 4), 1e-4);
}

// Divergence reads the left and upper neighbours, so it skips row 0 and column 0; the gradient
// reads the right and lower ones, so it skips the last row and column.
TEST(AirStep, FirstRowAndColumnKeepTheirValuesThroughDivergenceAndGradient) {
    sim_reset();
    for (int c = 0; c < CELL_COUNT; c++) {
        air_pressure[c] = (float)(c % 7);
        air_vx[c] = (float)(c % 5) - 2.0f;
        air_vy[c] = (float)(c % 3) - 1.0f;
    }
    float p0 = air_pressure[at(0, 9)], pc = air_pressure[at(9, 0)];
    float vlast = air_vx[at(CELL_ROWS - 1, 9)], vlast_col = air_vy[at(9, CELL_COLS - 1)];
    air_divergence_pass();
    EXPECT_EQ(air_pressure[at(0, 9)], p0);
    EXPECT_EQ(air_pressure[at(9, 0)], pc);
    // Cell (9, 9) has index 1233 and starts at 1. Its inflow exceeds its outflow by 1, so it
    // becomes 0.9999 + 0.3 = 1.2999, which proves that the pass ran.
    EXPECT_NE(air_pressure[at(9, 9)], (float)(at(9, 9) % 7));
    air_gradient_pass();
    EXPECT_EQ(air_vx[at(CELL_ROWS - 1, 9)], vlast);
    EXPECT_EQ(air_vy[at(9, CELL_COLS - 1)], vlast_col);
}

TEST(AirStep, WallsStopVelocityAcrossThem) {
    sim_reset();
    // Neighbouring pressures differ by 1 or -10 along a row and by 4 or -7 down a column, so a
    // velocity of zero can only come from a wall.
    for (int c = 0; c < CELL_COUNT; c++)
        air_pressure[c] = (float)(c % 11);
    wall_grid[at(20, 20)] = WALL_SOLID;
    wall_grid[at(30, 30)] = WALL_EWALL; // uncharged: blocks
    wall_grid[at(50, 50)] = WALL_EWALL;
    wall_charge[at(50, 50)] = 3; // charged: open
    air_gradient_pass();
    for (int r : {20, 30}) {
        EXPECT_EQ(air_vx[at(r, r)], 0.0f);
        EXPECT_EQ(air_vy[at(r, r)], 0.0f);
        EXPECT_EQ(air_vx[at(r, r - 1)], 0.0f); // flow into the wall from the left
        EXPECT_EQ(air_vy[at(r - 1, r)], 0.0f); // and from above
        EXPECT_NE(air_vx[at(r - 1, r)], 0.0f);
    }
    EXPECT_NE(air_vx[at(50, 49)], 0.0f);
}

TEST(AirStep, CellWalledInKeepsItsPressureInTheSmoothing) {
    sim_reset();
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            wall_grid[at(40 + dy, 60 + dx)] = WALL_CONDUCTOR;
    wall_grid[at(40, 60)] = WALL_NONE;
    for (int c = 0; c < CELL_COUNT; c++)
        air_pressure[c] = 100.0f;
    air_pressure[at(40, 60)] = 5.0f;
    air_smooth_pass();
    // A walled neighbour counts with the centre cell's own value, so the weights, which add up to
    // one, give back 5. If the walls' 100 leaked in, the result would be about 41.
    EXPECT_NEAR(air_pressure[at(40, 60)], 5.0f, 1e-5);
    // An open cell next to it mixes its neighbours in.
    EXPECT_LT(air_pressure[at(40, 63)], 100.0f + 1e-3);
}

TEST(AirStep, BackTraceNearTheEdgeSkipsTheAdvection) {
    // Only cell (40, 3) moves: its smoothed vx is K_centre * v; its trace lands at column
    // 3 - 0.7 * bvx. From column 2 on the bilinear sample is mixed in, below it is not.
    const float kc = 0.6193470f;
    struct Case {
        float v;
        bool mixed;
    } cases[] = {{3.4598f, false}, {1.1533f, true}};
    // With v = 3.4598 the trace lands at 3 - 0.7 * 2.1428 = 1.5, so the smoothed value stands.
    // With v = 1.1533 it lands at 2.5, the sample is 0.5 * 1.1533, and the result is 0.7 * 0.7143
    // + 0.3 * 0.5767 = 0.673.
    for (const Case& c : cases) {
        sim_reset();
        air_vx[at(40, 3)] = c.v;
        air_smooth_pass();
        float bvx = kc * c.v;
        float xs = 3.0f - 0.7f * bvx;
        int ix = (int)xs;
        float fx = xs - ix;
        float sample = ix == 2 ? fx * c.v : 0.0f; // vx is v at column 3 only
        float want = c.mixed ? 0.7f * bvx + 0.3f * sample : bvx;
        EXPECT_NEAR(air_vx[at(40, 3)], want, 1e-4) << c.v;
    }
}

TEST(AirStep, FansBlowAndVelocitiesStayClamped) {
    sim_reset();
    wall_grid[at(40, 40)] = WALL_FAN;
    fan_vx[at(40, 40)] = 1.0f;
    air_step();
    EXPECT_NEAR(air_vx[at(40, 40)], 1.0f, 1e-6);
    fan_vx[at(40, 40)] = 1000.0f;
    fan_vy[at(40, 40)] = -1000.0f;
    for (int k = 0; k < 30; k++) {
        air_boundary_pass();
        air_step();
    }
    for (int c = 0; c < CELL_COUNT; c++) {
        ASSERT_LE(std::fabs(air_vx[c]), 256.0f);
        ASSERT_LE(std::fabs(air_vy[c]), 256.0f);
        ASSERT_LE(std::fabs(air_pressure[c]), 256.0f);
    }
    // Exactly 256 at the fan shows that the limit also holds for what the fan itself blows in.
    EXPECT_EQ(air_vx[at(40, 40)], 256.0f);
    EXPECT_EQ(air_vy[at(40, 40)], -256.0f);
}

TEST(AirStep, NotANumberBecomesStillAir) {
    sim_reset();
    air_vx[at(40, 40)] = std::nanf("");
    air_pressure[at(40, 41)] = INFINITY;
    air_step();
    // Every cell is checked, since smoothing can carry a bad value into the neighbouring cells
    // within the same step.
    for (int c = 0; c < CELL_COUNT; c++) {
        ASSERT_TRUE(std::isfinite(air_vx[c])) << c;
        ASSERT_TRUE(std::isfinite(air_vy[c])) << c;
        ASSERT_TRUE(std::isfinite(air_pressure[c])) << c;
    }
}

TEST(AirBoundary, DampsEdgesAndStopsAtWalls) {
    sim_reset();
    for (int c = 0; c < CELL_COUNT; c++) {
        air_pressure[c] = 1.0f;
        air_vx[c] = 1.0f;
        air_vy[c] = 1.0f;
    }
    wall_grid[at(50, 70)] = WALL_SOLID;
    air_boundary_pass();
    struct Case {
        int row, col;
        float p, v;
    } cases[] = {
        {50, 0, 0.8f, 0.9f},  {50, 1, 0.8f, 0.9f},       {50, 2, 0.8f, 1.0f},
        {50, 3, 1.0f, 1.0f},  {50, 134, 0.8f, 0.9f},     {50, 135, 0.8f, 0.81f},
        {0, 50, 0.8f, 0.9f},  {95, 50, 0.8f, 0.81f},     {3, 50, 1.0f, 1.0f},
        {0, 0, 0.64f, 0.81f}, {95, 135, 0.64f, 0.6561f}, {2, 2, 0.64f, 1.0f},
    };
    // Dampings multiply where edges overlap. Column 135 damps velocity twice, 0.9 * 0.9 = 0.81,
    // and the corner (95, 135) does so for its row as well, 0.81 * 0.81 = 0.6561. Pressure is
    // damped once for each direction, so a corner keeps 0.8 * 0.8 = 0.64.
    for (const Case& c : cases) {
        EXPECT_NEAR(air_pressure[at(c.row, c.col)], c.p, 1e-6) << c.row << "," << c.col;
        EXPECT_NEAR(air_vx[at(c.row, c.col)], c.v, 1e-6) << c.row << "," << c.col;
        EXPECT_NEAR(air_vy[at(c.row, c.col)], c.v, 1e-6) << c.row << "," << c.col;
    }
    EXPECT_EQ(air_vx[at(50, 70)], 0.0f);
    EXPECT_EQ(air_vx[at(50, 69)], 0.0f);
    EXPECT_EQ(air_vy[at(50, 70)], 0.0f);
    EXPECT_EQ(air_vy[at(49, 70)], 0.0f);
    EXPECT_EQ(air_vy[at(50, 69)], 1.0f);
    EXPECT_EQ(air_vx[at(49, 70)], 1.0f);
}

} // namespace
