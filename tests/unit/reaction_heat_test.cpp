// Phase changes, pressure ignition, the heat loop of fire and lava, and freezing.
#include <gtest/gtest.h>

#include "support/reaction_world.h"
#include "sim/reactions.h"

namespace {

// Own stands at (101, 101) in cell (25, 25); its neighbours in the tables stand in the same cell.
constexpr int OX = 101, OY = 101;

// Each row puts one particle into a cell of the given pressure and expects both the stored type
// and ctx.t to change together, since ctx.t carries a copy of the type. The rows sit on either
// side of a limit: gas becomes oil at 5 but not at 4, oil becomes gas at -5 but not at -4, and ice
// becomes snow at 1 but not at 0.8.
TEST(PhaseChange, ByPressure) {
    struct Case {
        int type;
        float pressure;
        int expect;
    } cases[] = {
        {GAS, 5.0f, OIL},  {GAS, 4.0f, GAS},   {OIL, 5.0f, OIL}, {OIL, -5.0f, GAS},
        {OIL, -4.0f, OIL}, {ICE, 1.0f, SNOW},  {ICE, 0.8f, ICE}, {SNOW, 5.0f, SNOW},
        {GAS, -5.0f, GAS}, {WATR, 9.0f, WATR},
    };
    for (const Case& k : cases) {
        reaction_reset();
        int i = put(OX, OY, k.type);
        set_pressure(OX, OY, k.pressure);
        UpdateCtx ctx = rule_ctx(i);
        // False means the particle lives on, even when it changed its type.
        EXPECT_FALSE(element_rules(ctx));
        EXPECT_EQ(particles[i].type, k.expect) << k.type << " at " << k.pressure;
        EXPECT_EQ(ctx.t, k.expect);
    }
}

// NITR and C4 light at 2.6, NITR no longer at exactly 2.5, so the limit itself does not ignite.
// GUN and ACID stay as they are even at 9.
TEST(PressureIgnition, ExplosivesWithBitTwoBurnAboveTwoAndAHalf) {
    struct Case {
        int type;
        float pressure;
        bool ignites;
    } cases[] = {{NITR, 2.6f, true},
                 {C4, 2.6f, true},
                 {NITR, 2.5f, false},
                 {GUN, 9.0f, false},
                 {ACID, 9.0f, false}};
    for (const Case& k : cases) {
        reaction_reset();
        int i = put(OX, OY, k.type);
        particles[i].vx = 1.0f;
        particles[i].vy = -2.0f;
        set_pressure(OX, OY, k.pressure);
        // The one scripted draw sets the life of the new fire, and nothing else here may take it.
        script_draws({85});
        UpdateCtx ctx = rule_ctx(i);
        EXPECT_EQ(pressure_ignition(ctx), k.ignites) << k.type;
        if (k.ignites) {
            EXPECT_EQ(particles[i].type, FIRE);
            EXPECT_EQ(ctx.t, FIRE);
            // 85 % 80 is 5, so the life is 185. A draw above 80 shows that the remainder is taken.
            EXPECT_EQ(particles[i].life, 85 % 80 + 180);
            // The blast adds 0.25 to the pressure already in the cell and does not replace it.
            EXPECT_FLOAT_EQ(air_pressure[ctx.c], k.pressure + 0.25f);
            // Ignition keeps a fifth of the velocity: 1 becomes 0.2 and -2 becomes -0.4.
            EXPECT_FLOAT_EQ(particles[i].vx, 0.2f);
            EXPECT_FLOAT_EQ(particles[i].vy, -0.4f);
        } else {
            EXPECT_EQ(particles[i].type, k.type);
            EXPECT_FLOAT_EQ(air_pressure[ctx.c], k.pressure);
            // The draw is still there, so type and pressure are settled before a random number is
            // taken.
            EXPECT_EQ(draws_left(), 1);
        }
    }
}

// One own particle meets one neighbour to its right, with the random draws scripted. For fire
// beside stone the draws come in the order ignition, melting, life: {1, 4, 50} fails to ignite,
// melts because 4 is below 5, and gives the lava a life of 50 + 240 = 290. Lava with life 0 counts
// as cool and turns into the neighbour's material instead of heating it.
TEST(HeatLoop, IgnitionAndMelting) {
    struct Case {
        const char* what;
        int own, own_life, nb;
        float pressure;
        // Without an empty pixel nearby wood is spared and takes no draw, while gun and C-4 light
        // all the same.
        bool empty_near;
        std::initializer_list<int> draws;
        int expect_own, expect_nb, expect_nb_life; // life -1: not checked
        // Scripted draws that must remain unused. This pins how many random numbers a rule takes,
        // so an added or dropped draw fails even when the types come out right.
        int draws_left;
    } cases[] = {
        {"buried fire spares wood", FIRE, 100, WOOD, 0, false, {0, 0}, FIRE, WOOD, -1, 2},
        {"buried fire sets off gun", FIRE, 100, GUN, 0, false, {0, 5}, FIRE, FIRE, 185, 0},
        {"stone ignites at 1/1000", FIRE, 100, STNE, 0, true, {0, 7}, FIRE, FIRE, 187, 0},
        {"stone stays at draw 1", FIRE, 100, STNE, 0, true, {1, 999}, FIRE, STNE, -1, 0},
        {"pressure raises the chance", FIRE, 100, STNE, 2, true, {20, 0}, FIRE, FIRE, 180, 0},
        {"pressure chance bound", FIRE, 100, STNE, 2, true, {21, 999}, FIRE, STNE, -1, 0},
        {"fire melts stone", FIRE, 100, STNE, 0, true, {1, 4, 50}, FIRE, LAVA, 290, 0},
        {"melt chance bound", FIRE, 100, STNE, 0, true, {1, 5}, FIRE, STNE, -1, 0},
        {"fire never melts metal", FIRE, 100, METL, 0, true, {0}, FIRE, METL, -1, 1},
        {"hot lava melts metal", LAVA, 100, METL, 0, true, {0, 50}, LAVA, LAVA, 290, 0},
        {"cool lava becomes metal", LAVA, 0, METL, 0, true, {0}, METL, METL, -1, 0},
        {"metal by pressure 3", LAVA, 0, METL, 3, true, {2}, METL, METL, -1, 0},
        {"pressure 3 bound", LAVA, 0, METL, 3, true, {3}, LAVA, METL, -1, 0},
        {"cool lava never lights stone", LAVA, 0, STNE, 0, true, {4}, STNE, STNE, -1, 0},
        {"hot lava lights stone", LAVA, 50, STNE, 0, true, {0, 1}, LAVA, FIRE, 181, 0},
        {"c-4 always lights", LAVA, 50, C4, 0, false, {999, 3}, LAVA, FIRE, 183, 0},
    };
    for (const Case& k : cases) {
        reaction_reset();
        int i = put(OX, OY, k.own, k.own_life);
        int n = put(OX + 1, OY, k.nb);
        set_pressure(OX, OY, k.pressure);
        script_draws(k.draws);
        UpdateCtx ctx = rule_ctx(i);
        // Set after rule_ctx and before the rules, so that the row decides and not the
        // surroundings of the pair.
        ctx.empty_near = k.empty_near;
        EXPECT_FALSE(element_rules(ctx)) << k.what;
        EXPECT_EQ(particles[i].type, k.expect_own) << k.what;
        EXPECT_EQ(ctx.t, k.expect_own) << k.what;
        EXPECT_EQ(particles[n].type, k.expect_nb) << k.what;
        if (k.expect_nb_life >= 0) {
            EXPECT_EQ(particles[n].life, k.expect_nb_life) << k.what;
        }
        EXPECT_EQ(draws_left(), k.draws_left) << k.what;
    }
}

// Both neighbours ignite, each taking a chance draw and a life draw, yet the pressure rises by one
// step of 0.25 and not by two.
TEST(HeatLoop, ExplosiveIgnitionAddsPressure) {
    reaction_reset();
    int i = put(OX, OY, FIRE, 100);
    put(OX + 1, OY, GUN);
    put(OX - 1, OY, WOOD);
    script_draws({0, 0, 0, 0}); // wood (left column first), then gun
    UpdateCtx ctx = rule_ctx(i);
    element_rules(ctx);
    EXPECT_EQ(type_at(OX - 1, OY), FIRE);
    EXPECT_EQ(type_at(OX + 1, OY), FIRE);
    EXPECT_FLOAT_EQ(air_pressure[ctx.c], 0.25f); // only the explosive adds
}

// Fire dies when it meets water, ice or snow, while lava lives on as stone. Water is removed by
// the heat, but ice and snow only turn into water.
TEST(HeatLoop, QuenchingAndBoiling) {
    struct Case {
        int own, nb;
        bool own_dies;
        int expect_own; // when it lives
        int expect_nb;  // 0: removed
    } cases[] = {
        {FIRE, WATR, true, 0, 0},       {LAVA, WATR, false, STNE, 0},
        {FIRE, ICE, true, 0, WATR},     {FIRE, SNOW, true, 0, WATR},
        {LAVA, ICE, false, STNE, WATR}, {LAVA, SNOW, false, STNE, WATR},
    };
    for (const Case& k : cases) {
        reaction_reset();
        int i = put(OX, OY, k.own, 100);
        // The left column is visited first, so this neighbour is used up and the one on the right
        // must stay untouched.
        int w1 = put(OX - 1, OY + 1, k.nb);
        int w2 = put(OX + 1, OY, k.nb);
        // The context is made before the particle moves, so it still knows the start pixel. After
        // the move x is 103.6, and clearing the map there would leave a stale entry at 101.
        UpdateCtx ctx = rule_ctx(i);
        particles[i].x += 2.6f; // moved on by its integration before the rules run
        particles[i].y -= 1.2f;
        bool died = element_rules(ctx);
        EXPECT_EQ(died, k.own_dies);
        EXPECT_EQ(ctx.died, k.own_dies);
        if (k.own_dies) {
            EXPECT_EQ(particles[i].type, 0);
            EXPECT_EQ(particle_grid[pixel_index(OX, OY)], 0u); // died on its start pixel
        } else {
            EXPECT_EQ(particles[i].type, k.expect_own);
            // The lava began with life 100; the stone it becomes must not inherit it.
            EXPECT_EQ(particles[i].life, 0);
        }
        EXPECT_EQ(particles[w1].type, k.expect_nb) << k.own << "/" << k.nb;
        if (k.expect_nb == 0) {
            EXPECT_EQ(particle_grid[pixel_index(OX - 1, OY + 1)], 0u);
        }
        EXPECT_EQ(particles[w2].type, k.nb); // the loop ended at the first one
    }
}

TEST(HeatLoop, SkipsNeighboursInWallCellsAndReachesTwoPixels) {
    reaction_reset();
    // Fire at the right edge of cell 25; the water two pixels right lies in a liquid-wall cell.
    int i = put(103, OY, FIRE, 100);
    // Cells are four pixels wide, so x = 103 is in cell 25 and x = 105 in cell 26.
    set_wall(26, 25, WALL_LIQUID);
    int w = put(105, OY, WATR);
    EXPECT_FALSE(run_rules(i));
    EXPECT_EQ(particles[w].type, WATR);
    set_wall(26, 25, WALL_STREAM);
    // The fire outlived the first run, so the same slot can run again. Only the wall type has
    // changed, which shows that the liquid wall held the heat back and not the distance.
    EXPECT_TRUE(run_rules(i));
    EXPECT_EQ(particles[w].type, 0);
}

// From (1, 1) a reach of two pixels would go to -1 on both axes, so the loop has to be cut off at
// the edge. Water in row 0 is passed over.
TEST(HeatLoop, SkipsRowZeroAndStopsAtTheArea) {
    reaction_reset();
    int i = put(1, 1, FIRE, 100);
    put(1, 0, WATR);
    put(0, 0, WATR);
    EXPECT_FALSE(run_rules(i));
    EXPECT_EQ(type_at(1, 0), WATR);
    // Column 0 is visited like any other; only row 0 is left out.
    put(0, 2, WATR);
    EXPECT_TRUE(run_rules(i));
}

// A first draw of 0 freezes the water. Snow that fails this draws again and melts below 15, so 14
// melts it and 15 does not. The draw of 1000 acts as 0, and after freezing the second draw is left
// over.
TEST(Freezing, IceAndSnowWithWater) {
    struct Case {
        int own;
        std::initializer_list<int> draws;
        int expect_own, expect_nb, draws_left;
    } cases[] = {
        {ICE, {0}, ICE, ICE, 0},        {ICE, {1}, ICE, WATR, 0},
        {SNOW, {1, 14}, WATR, WATR, 0}, {SNOW, {1, 15}, SNOW, WATR, 0},
        {SNOW, {1000, 5}, ICE, ICE, 1},
    };
    for (const Case& k : cases) {
        reaction_reset();
        int i = put(OX, OY, k.own);
        // The far corner of the reach, two pixels away on both axes.
        int n = put(OX + 2, OY - 2, WATR);
        script_draws(k.draws);
        UpdateCtx ctx = rule_ctx(i);
        element_rules(ctx);
        EXPECT_EQ(particles[i].type, k.expect_own);
        EXPECT_EQ(ctx.t, k.expect_own);
        EXPECT_EQ(particles[n].type, k.expect_nb);
        EXPECT_EQ(draws_left(), k.draws_left);
    }
}

// The loop keeps to the rule it began with although its own particle has meanwhile become water,
// so a later neighbour can still turn both into ice.
TEST(Freezing, GoesOnOverEveryWaterNeighbourAfterMelting) {
    reaction_reset();
    int i = put(OX, OY, SNOW);
    int a = put(OX - 1, OY, WATR);
    int b = put(OX + 1, OY, WATR);
    // Left water: no freeze, snow melts. Right water: freezes, both become ice.
    script_draws({7, 3, 0});
    UpdateCtx ctx = rule_ctx(i);
    element_rules(ctx);
    EXPECT_EQ(particles[i].type, ICE);
    EXPECT_EQ(particles[a].type, WATR);
    EXPECT_EQ(particles[b].type, ICE);
    EXPECT_EQ(draws_left(), 0);
}

} // namespace
