// Sparks jumping between conductors, the wall and particle exchange, detectors and the fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/reaction_world.h"
#include "sim/reactions.h"

namespace {

// A spark turns a conductor at rest (life 0) into a spark up to two pixels away, corners left out:
// (-2, 1) is reached, (2, 2) and (-2, -2) are not. Metal takes the jump at spark life 2 and water
// at life 1. One step higher, at 3 for metal or 2 for water, slots decide, and the jump succeeds
// for the neighbour in the lower one.
TEST(Spark, JumpsToRestingConductorsByLifeAndSlotOrder) {
    struct Case {
        const char* what;
        int life; // the spark's life after this update's countdown
        int nb, nb_life;
        int dx, dy;
        bool nb_first; // the neighbour holds the lower slot
        bool sparks;
    } cases[] = {
        {"metal, life 2", 2, METL, 0, 1, 0, false, true},
        {"metal, life 3, lower slot", 3, METL, 0, 1, 0, true, true},
        {"metal, life 3, higher slot", 3, METL, 0, 1, 0, false, false},
        {"metal resting", 1, METL, 2, 1, 0, true, false},
        {"metal two away", 1, METL, 0, -2, 1, false, true},
        {"metal in a corner", 1, METL, 0, 2, 2, true, false},
        {"metal in the other corner", 1, METL, 0, -2, -2, true, false},
        {"water, life 1", 1, WATR, 0, 0, 1, false, true},
        {"water, life 2, lower slot", 2, WATR, 0, 0, 1, true, true},
        {"water, life 2, higher slot", 2, WATR, 0, 0, 1, false, false},
        {"water, life 3", 3, WATR, 0, 0, 1, true, false},
        {"water resting", 1, WATR, 5, 0, 1, true, false},
        {"not a conductor", 1, GOO, 0, 0, 1, true, false},
    };
    for (const Case& k : cases) {
        reaction_reset();
        int n = -1, i;
        // Slots go out in the order of the put calls, so placing the neighbour before the spark
        // gives it the lower slot and placing it afterwards the higher.
        if (k.nb_first) n = put(101 + k.dx, 101 + k.dy, k.nb, k.nb_life);
        i = put(101, 101, SPRK, k.life);
        particles[i].ctype = METL;
        if (!k.nb_first) n = put(101 + k.dx, 101 + k.dy, k.nb, k.nb_life);
        EXPECT_FALSE(run_rules(i)) << k.what;
        EXPECT_EQ(particles[i].type, SPRK) << k.what;
        if (k.sparks) {
            EXPECT_EQ(particles[n].type, SPRK) << k.what;
            EXPECT_EQ(particles[n].ctype, k.nb) << k.what;
            EXPECT_EQ(particles[n].life, k.nb == WATR ? 6 : 4) << k.what;
        } else {
            EXPECT_EQ(particles[n].type, k.nb) << k.what;
            EXPECT_EQ(particles[n].life, k.nb_life) << k.what;
        }
    }
}

TEST(Spark, IgnitesButNeverMeltsOrBoils) {
    reaction_reset();
    int i = put(101, 101, SPRK, 2);
    int w = put(100, 101, WATR, 3);
    int s = put(102, 101, STNE);
    int g = put(101, 102, GUN);
    script_draws({0, 0, 999}); // gun (middle column) ignites; stone does not
    EXPECT_FALSE(run_rules(i));
    EXPECT_EQ(particles[w].type, WATR); // resting water is neither sparked nor boiled
    EXPECT_EQ(particles[s].type, STNE);
    EXPECT_EQ(particles[g].type, FIRE);
    EXPECT_EQ(draws_left(), 0);
}

// Cells are four pixels wide, so cell (10, 10) covers 40 to 43 on both axes, and an offset of 0 or
// 3 lies on an edge. Offset (0, 1) looks left at cell (9, 10), corner (0, 0) looks diagonally at
// (9, 9) instead, and inner pixel (1, 1) looks at no wall. The charge has to be exactly 12, as 11,
// 13 and 16 fail, and the conductor has to be at rest.
TEST(WallExchange, ConductorTakesChargeAcrossItsNearestEdge) {
    struct Case {
        int type, life;
        int ox, oy; // pixel within cell (10, 10)
        int wx, wy; // offset of the charged wall cell
        int charge;
        bool sparks;
    } cases[] = {
        {METL, 0, 0, 1, -1, 0, 12, true},  {METL, 0, 3, 2, 1, 0, 12, true},
        {METL, 0, 1, 0, 0, -1, 12, true},  {METL, 0, 2, 3, 0, 1, 12, true},
        {METL, 0, 0, 0, -1, -1, 12, true}, {METL, 0, 3, 3, 1, 1, 12, true},
        {METL, 0, 0, 0, -1, 0, 12, false}, {METL, 0, 1, 1, -1, 0, 12, false},
        {METL, 0, 0, 1, -1, 0, 11, false}, {METL, 0, 0, 1, -1, 0, 13, false},
        {METL, 0, 0, 1, -1, 0, 16, false}, {METL, 2, 0, 1, -1, 0, 12, false},
        {WATR, 0, 0, 1, -1, 0, 12, true},  {WATR, 1, 0, 1, -1, 0, 12, false},
    };
    for (const Case& k : cases) {
        reaction_reset();
        set_wall(10 + k.wx, 10 + k.wy, WALL_CONDUCTOR, k.charge);
        int i = put(40 + k.ox, 40 + k.oy, k.type, k.life);
        // The context is kept in a local, instead of calling run_rules, because ctx.t is checked
        // too: it has to follow the record when a rule changes the particle's type.
        UpdateCtx ctx = rule_ctx(i);
        element_rules(ctx);
        if (k.sparks) {
            EXPECT_EQ(particles[i].type, SPRK) << k.ox << "," << k.oy;
            EXPECT_EQ(ctx.t, SPRK);
            EXPECT_EQ(particles[i].ctype, k.type);
            // A spark taken from a wall starts with life 4 in water too, unlike the 6 that water
            // gets from a neighbouring spark.
            EXPECT_EQ(particles[i].life, 4);
        } else {
            EXPECT_EQ(particles[i].type, k.type) << k.ox << "," << k.oy << " " << k.charge;
        }
    }
}

TEST(WallExchange, EdgeOfTheAreaLooksNowhere) {
    reaction_reset();
    int i = put(0, 40, METL);
    set_wall(0, 10, WALL_CONDUCTOR, 12); // its own cell, which an edge pixel does not look at
    EXPECT_FALSE(run_rules(i));
    EXPECT_EQ(particles[i].type, METL);
    // Pixel (543, 383) is the lower right one of cell (135, 95), so looking outward from it would
    // mean column 136 and row 96.
    int s = put(543, 383, SPRK, 3);
    EXPECT_FALSE(run_rules(s));
    EXPECT_EQ(particles[s].type, SPRK);
}

TEST(WallExchange, SparkChargesTheWallGroupItTouches) {
    reaction_reset();
    set_wall(9, 10, WALL_CONDUCTOR);
    set_wall(8, 10, WALL_EWALL);
    set_wall(8, 11, WALL_LIQUID);
    set_wall(8, 12, WALL_DETECTOR);
    set_wall(7, 13, WALL_CONDUCTOR); // corner contact only
    set_wall(9, 9, WALL_SOLID);      // not conductive
    // This pixel is on the left edge of cell (10, 10), so the spark touches cell (9, 10). From
    // there the charge spreads through shared sides, across four different wall kinds, to (8, 10),
    // (8, 11) and (8, 12).
    int i = put(40, 41, SPRK, 3);
    EXPECT_FALSE(run_rules(i));
    EXPECT_EQ(charge(9, 10), 16);
    EXPECT_EQ(charge(8, 10), 16);
    EXPECT_EQ(charge(8, 11), 16);
    EXPECT_EQ(charge(8, 12), 16);
    EXPECT_EQ(charge(7, 13), 0);
    EXPECT_EQ(charge(9, 9), 0);
}

TEST(Detector, ParticleInsideChargesTheGroupUnlessRecentlyCharged) {
    struct Case {
        int type;
        // A detector fires at charge 0 or 7 and stays quiet at 8 or 16, the same limit that the
        // fill applies to the cells it enters.
        int start_charge;
        int expect_ewall;
    } cases[] = {{DUST, 0, 16}, {WATR, 7, 16}, {STNE, 8, 0}, {GAS, 16, 0}};
    for (const Case& k : cases) {
        reaction_reset();
        set_wall(10, 10, WALL_DETECTOR, k.start_charge);
        set_wall(11, 10, WALL_EWALL);
        set_wall(12, 10, WALL_CONDUCTOR);
        // An inner pixel of cell (10, 10), so the edge exchange has no part in the result and the
        // charge next door comes from the detector.
        int i = put(41, 41, k.type);
        run_rules(i);
        EXPECT_EQ(charge(11, 10), k.expect_ewall) << k.type;
        EXPECT_EQ(charge(12, 10), k.expect_ewall) << k.type;
    }
}

TEST(ElectricFill, ChargesTheConnectedGroupThroughRecoveredCells) {
    reaction_reset();
    // A comb: the fill must go down the teeth, back up and across.
    for (int x = 20; x <= 30; x++)
        set_wall(x, 20, WALL_CONDUCTOR);
    for (int x = 20; x <= 30; x += 2)
        for (int y = 21; y <= 25; y++)
            set_wall(x, y, WALL_LIQUID);
    for (int x = 20; x <= 30; x++)
        set_wall(x, 26, WALL_EWALL);
    set_wall(31, 19, WALL_CONDUCTOR);    // corner contact with (30, 20)
    set_wall(19, 23, WALL_DETECTOR, 8);  // too recently charged: stays as is
    set_wall(18, 23, WALL_CONDUCTOR);    // reachable only through the cell above
    set_wall(22, 27, WALL_CONDUCTOR, 7); // charge 7 accepts again
    // Column 25 has no tooth, so the fill has to spread sideways along row 26 before it can climb.
    electric_fill(25, 26);
    for (int x = 20; x <= 30; x++) {
        EXPECT_EQ(charge(x, 20), 16) << x;
        EXPECT_EQ(charge(x, 26), 16) << x;
        EXPECT_EQ(charge(x, 23), x % 2 == 0 ? 16 : 0) << x;
    }
    EXPECT_EQ(charge(31, 19), 0);
    EXPECT_EQ(charge(19, 23), 8);
    EXPECT_EQ(charge(18, 23), 0);
    EXPECT_EQ(charge(22, 27), 16);
}

TEST(ElectricFill, StartCellMustAcceptCharge) {
    reaction_reset();
    set_wall(5, 5, WALL_SOLID);
    set_wall(6, 5, WALL_CONDUCTOR);
    electric_fill(5, 5);
    EXPECT_EQ(charge(6, 5), 0);
    // A charge of 9 is above the limit of 7, so the call changes neither this cell nor its
    // neighbour, although the neighbour could take charge.
    set_wall(5, 5, WALL_CONDUCTOR, 9);
    electric_fill(5, 5);
    EXPECT_EQ(charge(5, 5), 9);
    EXPECT_EQ(charge(6, 5), 0);
}

// Random conductor layouts against a plain four-way search.
TEST(ElectricFill, MatchesFourWayReachOnRandomLayouts) {
    std::mt19937 gen(7);
    for (int round = 0; round < 20; round++) {
        reaction_reset();
        const int codes[] = {WALL_NONE,  WALL_SOLID,     WALL_LIQUID,    WALL_DETECTOR,
                             WALL_EWALL, WALL_CONDUCTOR, WALL_CONDUCTOR, WALL_LIQUID};
        for (int c = 0; c < CELL_COUNT; c++) {
            wall_grid[c] = (uint8_t)codes[gen() % 8];
            wall_charge[c] = (uint8_t)(gen() % 5 == 0 ? gen() % 17 : 0);
        }
        int sx = (int)(gen() % CELL_COLS), sy = (int)(gen() % CELL_ROWS);
        std::vector<uint8_t> before(wall_charge, wall_charge + CELL_COUNT);
        std::vector<uint8_t> expect = before;
        auto ok = [&](int x, int y) {
            // The bounds come first because the later tests index by x and y. Charge is read from
            // the snapshot, so marking cells in expect does not alter the answer.
            return x >= 0 && x < CELL_COLS && y >= 0 && y < CELL_ROWS && is_conductive(x, y) &&
                   before[y * CELL_COLS + x] <= 7;
        };
        std::vector<int> stack;
        std::vector<bool> seen(CELL_COUNT);
        if (ok(sx, sy)) stack.push_back(sy * CELL_COLS + sx);
        while (!stack.empty()) {
            int c = stack.back();
            stack.pop_back();
            // Several neighbours can push the same cell before it is popped. Without this check
            // the search would go round in circles, since ok still accepts visited cells.
            if (seen[c]) continue;
            seen[c] = true;
            expect[c] = 16;
            int x = c % CELL_COLS, y = c / CELL_COLS;
            const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (auto& v : d)
                if (ok(x + v[0], y + v[1])) stack.push_back((y + v[1]) * CELL_COLS + x + v[0]);
        }
        electric_fill(sx, sy);
        EXPECT_TRUE(std::equal(expect.begin(), expect.end(), wall_charge)) << "round " << round;
    }
}

} // namespace
