// Plutonium decay, neutron moderation, fission and transmutation.
#include <gtest/gtest.h>

#include <cmath>

#include "support/reaction_world.h"
#include "sim/reactions.h"

namespace {

// Places a particle near plutonium, moderators or other matter, scripts the random draws and runs
// the element rules once for each check. The draws are used up in the order the rules ask for
// them, so a list reads as a path through the decisions, and a count of unused draws shows where
// that path ended. World, pressure and script are shared state, which is why each case starts with
// reaction_reset and sets its draws before the rules run.
constexpr int OX = 101, OY = 101;

// Two draws guard the decay. The first must be 0, or 100, which acts as 0; a 1 stops at once and
// leaves the second draw unused. The second must be below a bound that grows with pressure: at 2 a
// 9 passes and a 10 fails, and at 0 or less not even a 0 passes.
TEST(Plutonium, DecaysOnlyUnderPressure) {
    struct Case {
        float pressure;
        std::initializer_list<int> draws;
        bool decays;
        // -1 means not checked: that script covers only the two guarding draws and not those for
        // the new neutron.
        int draws_left;
    } cases[] = {
        {2.0f, {0, 9, 0, 90, 5}, true, 0}, {2.0f, {0, 10}, false, 0}, {2.0f, {1, 0}, false, 1},
        {0.0f, {0, 0}, false, 0},          {-3.0f, {0, 0}, false, 0}, {0.3f, {100, 0}, true, -1},
    };
    for (const Case& k : cases) {
        reaction_reset();
        int i = put(OX, OY, PLUT);
        particles[i].x = OX + 0.3f; // integration moved it a little
        particles[i].vx = 0.5f;
        set_pressure(OX, OY, k.pressure);
        script_draws(k.draws);
        UpdateCtx ctx = rule_ctx(i);
        // Set by hand, because the particle was moved before the context was made.
        ctx.x0f = (float)OX;
        EXPECT_FALSE(element_rules(ctx));
        if (k.decays) {
            EXPECT_EQ(particles[i].type, NEUT);
            EXPECT_EQ(ctx.t, NEUT);
            EXPECT_FLOAT_EQ(particles[i].x, (float)OX); // re-made on its start pixel
            // A map entry holds the slot above the low eight bits and the type within them, so
            // both must be right after the change.
            EXPECT_EQ(particle_grid[pixel_index(OX, OY)], ((uint32_t)i << 8) | NEUT);
            if (k.draws_left == 0) {
                EXPECT_EQ(particles[i].life, 5 % 480 + 480);
                // The old vx of 0.5 is gone: the new velocity replaces it. The draws 0, 90 and 5
                // give the speed, the angle in degrees and the life.
                EXPECT_NEAR(particles[i].vx, 0.0f, 1e-5);
                EXPECT_NEAR(particles[i].vy, 128.0f / 127.0f, 1e-5); // 90 degrees: straight down
            }
        } else {
            EXPECT_EQ(particles[i].type, PLUT);
        }
        if (k.draws_left >= 0) {
            EXPECT_EQ(draws_left(), k.draws_left);
        }
    }
}

// The first draw decides on fission: at pressure 0 a 2 passes and a 3 fails, at 1 the 3 passes,
// and at -3 even 0 fails. The second draw gives a neutron at 33 and 99, but fire or lava at 0 and
// 32, where the third draw chooses by being even or odd.
TEST(Neutron, FissionByChanceAndPressure) {
    struct Case {
        const char* what;
        float pressure;
        std::initializer_list<int> draws;
        int expect; // what the plutonium becomes
    } cases[] = {
        {"split into a neutron", 0.0f, {2, 33, 0, 0, 7}, NEUT},
        {"no fission at 3", 0.0f, {3}, PLUT},
        {"pressure 1 allows 3", 1.0f, {3, 99, 0, 0, 7}, NEUT},
        {"pressure -3 never", -3.0f, {0}, PLUT},
        {"fire on an even draw", 0.0f, {1, 32, 4, 10}, FIRE},
        {"lava on an odd draw", 0.0f, {1, 0, 5, 10}, LAVA},
    };
    for (const Case& k : cases) {
        reaction_reset();
        int i = put(OX, OY, NEUT, 500);
        particles[i].vx = 0.5f;
        particles[i].vy = -0.25f;
        int n = put(OX + 1, OY + 1, PLUT);
        set_pressure(OX, OY, k.pressure);
        script_draws(k.draws);
        UpdateCtx ctx = rule_ctx(i);
        EXPECT_FALSE(element_rules(ctx)) << k.what;
        EXPECT_EQ(particles[i].type, NEUT) << k.what;
        EXPECT_EQ(particles[n].type, k.expect) << k.what;
        EXPECT_EQ(draws_left(), 0) << k.what;
        bool split = k.expect != PLUT;
        // A split adds 2 to the cell whatever the plutonium becomes; a failed one leaves the
        // pressure alone.
        EXPECT_FLOAT_EQ(air_pressure[ctx.c], k.pressure + (split ? 2.0f : 0.0f)) << k.what;
        if (k.expect == NEUT) {
            // Fresh speed 128/127 at angle 0, a quarter of it, plus the parent's velocity.
            EXPECT_NEAR(particles[n].vx, 0.25f * 128.0f / 127.0f + 0.5f, 1e-5) << k.what;
            // At angle 0 the fresh speed has no vertical part, so only the parent's -0.25 remains.
            EXPECT_NEAR(particles[n].vy, -0.25f, 1e-5) << k.what;
            EXPECT_EQ(particles[n].life, 487) << k.what;
        }
        if (k.expect == FIRE) {
            EXPECT_EQ(particles[n].life, 130);
        }
        if (k.expect == LAVA) {
            EXPECT_EQ(particles[n].life, 250);
        }
    }
}

// The draws 0, 0, 2, 1 split the plutonium into fire, and 0, 3 light the dust with life 183.
// Boiling the water takes no draw, and unlike fire the neutron neither dies of it nor stops there:
// the dust one column further right is still reached.
TEST(Neutron, FissionRunsTheHeatLoopWithoutDying) {
    reaction_reset();
    int i = put(OX, OY, NEUT, 500);
    int p = put(OX - 1, OY, PLUT);
    int w = put(OX + 1, OY, WATR);
    int d = put(OX + 2, OY + 2, DUST);
    // Fission (left column first) into fire; then the heat loop: dust ignites, water boils.
    script_draws({0, 0, 2, 1, 0, 3});
    UpdateCtx ctx = rule_ctx(i);
    EXPECT_FALSE(element_rules(ctx));
    EXPECT_EQ(particles[i].type, NEUT);
    EXPECT_EQ(particles[p].type, FIRE);
    EXPECT_EQ(particles[w].type, 0);
    EXPECT_EQ(particles[d].type, FIRE);
    EXPECT_EQ(particles[d].life, 183);
    EXPECT_EQ(draws_left(), 0);
}

TEST(Neutron, WithoutFissionNoHeat) {
    reaction_reset();
    int i = put(OX, OY, NEUT, 500);
    int w = put(OX + 1, OY, WATR);
    int d = put(OX, OY + 1, DUST);
    // Draws of 0 would light the dust if the heat loop ran, so both must be left over.
    script_draws({0, 0});
    EXPECT_FALSE(run_rules(i));
    EXPECT_EQ(particles[w].type, WATR);
    EXPECT_EQ(particles[d].type, DUST);
    EXPECT_EQ(draws_left(), 2);
}

// The bound is 15 for gun, C-4 and nitro but 5 for oil. Wood has no such rule and must not take a
// draw.
TEST(Neutron, Transmutes) {
    struct Case {
        int nb, draw, expect;
    } cases[] = {{GUN, 14, DUST},  {GUN, 15, GUN}, {C4, 14, GOO}, {C4, 15, C4},   {NITR, 14, OIL},
                 {NITR, 15, NITR}, {OIL, 4, GAS},  {OIL, 5, OIL}, {WOOD, 0, WOOD}};
    for (const Case& k : cases) {
        reaction_reset();
        int i = put(OX, OY, NEUT, 500);
        int n = put(OX - 1, OY - 1, k.nb);
        script_draws({k.draw});
        EXPECT_FALSE(run_rules(i));
        EXPECT_EQ(particles[n].type, k.expect) << k.nb << " draw " << k.draw;
        EXPECT_EQ(draws_left(), k.nb == WOOD ? 1 : 0);
    }
}

TEST(Neutron, ModeratedByEachWaterIceOrSnowNeighbour) {
    reaction_reset();
    int i = put(OX, OY, NEUT, 500);
    particles[i].vx = 1.0f;
    particles[i].vy = -2.0f;
    put(OX - 1, OY, WATR);
    put(OX + 1, OY + 1, ICE);
    put(OX, OY - 1, SNOW);
    put(OX + 2, OY, WATR); // two pixels away: outside the neutron's 3 x 3 block
    put(OX + 1, OY - 1, STNE);
    EXPECT_FALSE(run_rules(i));
    // Each of the three moderators multiplies the velocity by 0.995, so about 0.985 of it remains.
    // Stone and the water two pixels away add no factor.
    float f = 0.995f * 0.995f * 0.995f;
    EXPECT_NEAR(particles[i].vx, 1.0f * f, 1e-6);
    EXPECT_NEAR(particles[i].vy, -2.0f * f, 1e-6);
}

} // namespace
