// The gas update's own forms: two draws at once, the four pressure cells at once, and the move
// told without a branch between staying and being refused.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "sim/random.h"
#include "sim/update.h"
#include "sim/world.h"
#include "support/sim_world.h"

namespace {

uint32_t bits(float v) {
    return std::bit_cast<uint32_t>(v);
}

// Two draws at once from a against two single draws from b: the same values.
::testing::AssertionResult same_as_two_draws(RandomState& a, RandomState& b) {
    int r1, r2;
    rand_next_two(a, r1, r2);
    const int s1 = rand_next(b), s2 = rand_next(b);
    if (r1 == s1 && r2 == s2) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << r1 << ", " << r2 << " against " << s1 << ", " << s2;
}

TEST(RandomTwo, SameDrawsAsTwoSingleDraws) {
    for (uint32_t seed : {0u, 1u, 0x2545F491u, 0xFFFFFFFFu, 0x80000000u, 12345u}) {
        RandomState a, b;
        seed_rng(a, seed);
        seed_rng(b, seed);
        for (int k = 0; k < 1000; k++) {
            ASSERT_TRUE(same_as_two_draws(a, b)) << seed << " " << k;
            ASSERT_EQ(a.s, b.s) << seed << " " << k;
        }
    }
}

TEST(RandomTwo, ScriptedDrawsComeFirstEvenWhenOneIsLeft) {
    // Scripts of none, one and two values: the generator takes over where they run out.
    const int values[] = {0x12345, 7};
    for (int len = 0; len <= 2; len++) {
        RandomState a, b;
        seed_rng(a, 99);
        seed_rng(b, 99);
        a.script = b.script = values;
        a.script_len = b.script_len = len;
        for (int k = 0; k < 3; k++)
            EXPECT_TRUE(same_as_two_draws(a, b)) << len << " " << k;
        EXPECT_EQ(a.script_pos, b.script_pos);
        EXPECT_EQ(a.s, b.s);
    }
}

// Gas sourcing pressure into the 2 x 2 cells at its pixel: a cell below 3.5 is raised towards
// it, any other (NaN included) keeps its bits, each cell on its own.
TEST(GasPressure, EachOfTheFourCellsOnItsOwn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float own, right, below, diagonal;
    } cases[] = {
        {0.0f, 1.0f, -2.0f, 3.0f}, {-0.0f, 3.5f, 10.0f, nan},    {1.0f, nan, 3.4999998f, -inf},
        {2.0f, inf, -0.0f, 3.5f},  {3.0f, 1e-40f, 5.0f, -1e30f},
    };
    for (int x : {101, 103, 541}) { // 541: the cell column at the right edge has no right
        for (const Case& c : cases) {
            sim_reset();
            const int y = 101, cell = cell_index(x, y);
            const bool right = x <= 539;
            air_pressure[cell] = c.own;
            if (right) air_pressure[cell + 1] = c.right;
            air_pressure[cell + CELL_COLS] = c.below;
            if (right) air_pressure[cell + CELL_COLS + 1] = c.diagonal;
            const float next_row_first = air_pressure[cell + 1]; // untouched without a right
            const int s = sim_place(x, y, GAS);
            update_particle(s, nullptr);
            const float hot = ElementTable[GAS].hot_air;
            auto expect = [&](float before, int at) {
                const float want = before < 3.5f ? before + (3.5f - before) * hot : before;
                EXPECT_EQ(bits(air_pressure[at]), bits(want)) << x << " " << before;
            };
            expect(c.own, cell);
            expect(c.below, cell + CELL_COLS);
            if (right) {
                expect(c.right, cell + 1);
                expect(c.diagonal, cell + CELL_COLS + 1);
            } else {
                EXPECT_EQ(bits(air_pressure[cell + 1]), bits(next_row_first));
            }
        }
    }
}

// One gas particle at (x, 100), its neighbours gas where asked; its update with fixed draws.
struct GasRun {
    Particle p;
    uint32_t at_start, at_right, at_left;
};
GasRun run_gas(int x, float vx, bool right, bool left, bool around) {
    sim_reset();
    static const int draws[] = {16384, 16384};
    const int y = 100;
    for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++) {
            const int px = x + dx, py = y + dy;
            if ((dx == 0 && dy == 0) || !in_area(px, py)) continue;
            const bool want = dy == 0 && dx == 1 ? right : dy == 0 && dx == -1 ? left : around;
            if (want) sim_place(px, py, GAS);
        }
    const int s = sim_place(x, y, GAS);
    particles[s].vx = vx;
    particles[s].flags = BLOCKED;
    main_rng.script = draws;
    main_rng.script_len = 2;
    main_rng.script_pos = 0;
    update_particle(s, nullptr);
    main_rng.script = nullptr;
    EXPECT_EQ(main_rng.script_pos, 2);
    auto at = [](int px, int py) {
        return in_area(px, py) ? particle_grid[pixel_index(px, py)] : 0u;
    };
    return {particles[s], at(x, y), at(x + 1, y), at(x - 1, y)};
}

TEST(GasMove, StayingAndRefusedMatchTheMoveTheyStandFor) {
    // Deep inside the area and at the least distance from its edge the update moves within.
    for (int x : {100, 5}) {
        // Staying on its pixel: the same record whatever stands around, BLOCKED cleared.
        const GasRun alone = run_gas(x, 0.0f, false, false, false);
        const GasRun packed = run_gas(x, 0.0f, true, true, true);
        for (const GasRun* r : {&alone, &packed}) {
            EXPECT_EQ(bits(r->p.x), bits(alone.p.x)) << x;
            EXPECT_EQ(bits(r->p.vx), bits(alone.p.vx)) << x;
            EXPECT_EQ(bits(r->p.vy), bits(alone.p.vy)) << x;
            EXPECT_EQ(r->p.flags & BLOCKED, 0u) << x;
            EXPECT_NE(r->at_start, 0u) << x;
        }
        // Moving left into an empty pixel, against refused there and at both bounce targets:
        // back at the start, the velocity scaled by the collision factor, BLOCKED set.
        const float vx = -2.5f; // 0.75 pixels a frame after the loss
        const GasRun free_run = run_gas(x, vx, true, false, true);
        const GasRun refused = run_gas(x, vx, true, true, true);
        const float col = ElementTable[GAS].collision;
        EXPECT_EQ(bits(refused.p.x), bits((float)x)) << x;
        EXPECT_EQ(bits(refused.p.y), bits(100.0f)) << x;
        EXPECT_EQ(bits(refused.p.vx), bits(free_run.p.vx * col)) << x;
        EXPECT_EQ(bits(refused.p.vy), bits(free_run.p.vy * col)) << x;
        EXPECT_EQ(refused.p.flags & BLOCKED, BLOCKED) << x;
        EXPECT_NE(refused.at_start, 0u) << x;
        EXPECT_EQ(free_run.p.flags & BLOCKED, 0u) << x;
        EXPECT_EQ(bits(free_run.p.x), bits((float)x + free_run.p.vx)) << x;
        EXPECT_EQ(free_run.at_start, 0u) << x;
        EXPECT_NE(free_run.at_left, 0u) << x;
    }
}

TEST(GasMove, RefusedAtTheTargetBouncesToTheFreeSide) {
    // Pushed right into gas with the left pixel free: the bounce takes it one pixel left.
    const GasRun r = run_gas(100, 2.5f, true, false, true);
    EXPECT_EQ(bits(r.p.x), bits(99.0f));
    EXPECT_EQ(r.p.flags & BLOCKED, BLOCKED);
    EXPECT_EQ(r.at_start, 0u);
    EXPECT_NE(r.at_left, 0u);
}

// Gas faster than 2 pixels a frame refused at the end of its path: its first bounce target is
// its target clamped to 2 pixels from the start and mirrored across the start along x, so it
// lands 2 pixels back however far its path reached (along y the clamped target itself). Gas 3
// pixels either way must not count as refusing it.
TEST(GasMove, FastGasRefusedAtItsTargetBouncesWithinTwoPixels) {
    struct Case {
        int dx, dy;
        float reach;      // pixels the velocity carries it this frame
        int block;        // pixels along the path to the gas that refuses it
        int end_x, end_y; // where its map entry ends, from the start
    } cases[] = {
        {1, 0, 2.2f, 2, -2, 0},  {1, 0, 3.4f, 3, -2, 0},  {1, 0, 5.3f, 5, -2, 0},
        {-1, 0, 3.4f, 3, 2, 0},  {-1, 0, 5.3f, 5, 2, 0},  {0, 1, 5.3f, 5, 0, 2},
        {0, -1, 3.4f, 3, 0, -2}, {0, -1, 5.3f, 5, 0, -2},
    };
    const ElementRow& gas = ElementTable[GAS];
    // In still air the update keeps loss + air_drag * advection of the velocity.
    const float kept = gas.loss + gas.air_drag * gas.advection;
    for (const Case& c : cases) {
        sim_reset();
        const int x = 100, y = 100;
        sim_place(x + c.dx * c.block, y + c.dy * c.block, GAS);
        for (int k : {-3, 3})
            if (k != c.block) sim_place(x + c.dx * k, y + c.dy * k, GAS);
        const int s = sim_place(x, y, GAS);
        particles[s].vx = (float)c.dx * c.reach / kept;
        particles[s].vy = (float)c.dy * c.reach / kept;
        static const int draws[] = {16384, 16384}; // next to no diffusion
        main_rng.script = draws;
        main_rng.script_len = 2;
        main_rng.script_pos = 0;
        update_particle(s, nullptr);
        main_rng.script = nullptr;
        const int ex = x + c.end_x, ey = y + c.end_y;
        EXPECT_EQ(particle_grid[pixel_index(ex, ey)] >> 8, (uint32_t)s) << c.dx << c.dy << c.block;
        EXPECT_EQ(particle_grid[pixel_index(x, y)], 0u) << c.dx << c.dy << c.block;
        EXPECT_EQ(particles[s].flags & BLOCKED, BLOCKED) << c.dx << c.dy << c.block;
        if (c.dy == 0) {
            EXPECT_EQ(bits(particles[s].x), bits((float)ex)) << c.dx << c.block;
        }
    }
}

} // namespace
