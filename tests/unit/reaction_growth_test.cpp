// The cloner, plants and acid.
#include <gtest/gtest.h>

#include "support/reaction_world.h"
#include "sim/reactions.h"

namespace {

// Pixel 101 is an inner one of its four-pixel cell (4 * 25 + 1), so the edge exchange with
// neighbouring walls stays out of these tests.
constexpr int OX = 101, OY = 101;

// Later neighbours in the cloner's scan overwrite earlier ones in ctype: with water left, oil
// right and dust lower right, dust wins. Cloners and wall markers are passed over without clearing
// an earlier choice, so water stays chosen beside two markers.
TEST(Cloner, ChoosesTheLastTouchedMaterial) {
    struct Case {
        const char* what;
        int left, right, below_right;
        bool walls_around;
        int expect;
    } cases[] = {
        {"water left, oil right", WATR, OIL, 0, false, OIL},
        {"lower right wins", WATR, OIL, DUST, false, DUST},
        {"only other cloners", CLNE, CLNE, 0, false, 0},
        {"wall markers never count", 0, 0, 0, true, 0},
        {"wall markers and water", WATR, 0, 0, true, WATR},
    };
    for (const Case& k : cases) {
        reaction_reset();
        int i = put(OX, OY, CLNE);
        if (k.left) put(OX - 1, OY, k.left);
        if (k.right) put(OX + 1, OY, k.right);
        if (k.below_right) put(OX + 1, OY + 1, k.below_right);
        if (k.walls_around) {
            particle_grid[pixel_index(OX + 1, OY - 1)] = WALL_BLOCKED;
            particle_grid[pixel_index(OX, OY + 1)] = WALL_BLOCKED;
        }
        EXPECT_FALSE(run_rules(i));
        EXPECT_EQ(particles[i].ctype, k.expect) << k.what;
        EXPECT_EQ(particles[i].type, CLNE);
    }
}

TEST(Cloner, EmitsOneCopyIntoARandomPixelOfItsBlock) {
    struct Case {
        // The first draw picks the row and the second the column, each as its remainder by 3 minus
        // 1: draws 2 and 0 give dy 1 and dx -1, while 4 and 7 both leave 1 and so give the
        // cloner's own pixel.
        int r1, r2;
        int dx, dy;
    } cases[] = {{2, 0, -1, 1}, {0, 2, 1, -1}, {4, 7, 0, 0}, {1, 1, 0, 0}};
    for (const Case& k : cases) {
        reaction_reset();
        int i = put(OX, OY, CLNE);
        particles[i].ctype = DUST;
        script_draws({k.r1, k.r2});
        int head = free_list_head;
        EXPECT_FALSE(run_rules(i));
        if (k.dx == 0 && k.dy == 0) {
            EXPECT_EQ(free_list_head, head); // its own pixel is taken: nothing spawned
        } else {
            EXPECT_EQ(type_at(OX + k.dx, OY + k.dy), DUST);
            EXPECT_NE(free_list_head, head);
        }
        EXPECT_EQ(draws_left(), 0);
    }
}

TEST(Cloner, CopiesSparksOnlyIntoConductors) {
    reaction_reset();
    int i = put(OX, OY, CLNE);
    particles[i].ctype = SPRK;
    int m = put(OX + 1, OY, METL);
    // Draws 1 and 2 aim the first run at the metal on the right, and 0 and 0 aim the second at the
    // upper left, where a spark would have no conductor to sit in.
    script_draws({1, 2, 0, 0});
    EXPECT_FALSE(run_rules(i));
    EXPECT_EQ(particles[m].type, SPRK);
    EXPECT_EQ(particles[m].ctype, METL);
    EXPECT_FALSE(run_rules(i)); // into the empty pixel above-left: refused
    EXPECT_EQ(particle_grid[pixel_index(OX - 1, OY - 1)], 0u);
}

TEST(Plant, GrowsIntoWaterAtOneIn250) {
    struct Case {
        // Growth needs a draw divisible by 250, so 0 and 250 turn the water into plant while 1 and
        // 249 leave it.
        int draw, expect;
    } cases[] = {{0, PLNT}, {1, WATR}, {250, PLNT}, {249, WATR}};
    for (const Case& k : cases) {
        reaction_reset();
        int i = put(OX, OY, PLNT);
        int w = put(OX - 2, OY + 2, WATR);
        put(OX + 1, OY, DUST);
        script_draws({k.draw});
        EXPECT_FALSE(run_rules(i));
        EXPECT_EQ(particles[w].type, k.expect);
        EXPECT_EQ(particles[i].type, PLNT);
        EXPECT_EQ(draws_left(), 0);
    }
}

// A neighbour converts when the draw is below its chance: dust at 29 but not 30, water at 19 but
// not 20, stone at 0 but not 1. PLUT resists even a draw of 0.
TEST(Acid, ConvertsByTheNeighboursChance) {
    struct Case {
        int nb, draw;
        bool converts;
    } cases[] = {{DUST, 29, true}, {DUST, 30, false}, {WATR, 19, true}, {WATR, 20, false},
                 {PLUT, 0, false}, {WOOD, 14, true},  {STNE, 0, true},  {STNE, 1, false}};
    for (const Case& k : cases) {
        reaction_reset();
        int i = put(OX, OY, ACID);
        int n = put(OX + 2, OY - 1, k.nb);
        script_draws({k.draw});
        EXPECT_FALSE(run_rules(i));
        EXPECT_EQ(particles[n].type, k.converts ? ACID : k.nb) << k.nb << " " << k.draw;
        EXPECT_EQ(particles[i].type, ACID);
        EXPECT_EQ(draws_left(), 0);
    }
}

TEST(Acid, SkipsAcidAndCloners) {
    reaction_reset();
    int i = put(OX, OY, ACID);
    put(OX + 1, OY, ACID);
    int c = put(OX - 1, OY, CLNE);
    // A draw of 0 would convert even stone, so finding it unused afterwards shows that neither
    // neighbour was rolled for at all.
    script_draws({0});
    EXPECT_FALSE(run_rules(i));
    EXPECT_EQ(particles[c].type, CLNE);
    EXPECT_EQ(draws_left(), 1);
}

TEST(Acid, SetsOffExplosivesAndBurnsAtOnce) {
    struct Case {
        const char* what;
        int first, second; // left column, then right column
        std::initializer_list<int> draws;
        int expect_own, expect_first, expect_second;
        int draws_left;
    } cases[] = {
        // Acid and gun burn; the burning acid then lights the wood in its heat loop.
        {"gun then wood", GUN, WOOD, {500, 0, 1}, FIRE, FIRE, FIRE, 0},
        // The wood turns to acid after the gun: own is acid again, no heat loop.
        {"gun then acid wood", GUN, WOOD, {3}, ACID, FIRE, ACID, 0},
        {"nitro", NITR, STNE, {999, 999, 999}, FIRE, FIRE, STNE, 0},
        {"c-4", C4, 0, {}, FIRE, FIRE, 0, 0},
    };
    for (const Case& k : cases) {
        reaction_reset();
        int i = put(OX, OY, ACID);
        int a = put(OX - 1, OY, k.first);
        int b = k.second ? put(OX + 1, OY, k.second) : -1;
        script_draws(k.draws);
        // The acid's type can change twice in one run, to fire by the gun and back to acid by the
        // wood. The context is kept so that ctx.t can be checked to end on the same type as the
        // record.
        UpdateCtx ctx = rule_ctx(i);
        EXPECT_FALSE(element_rules(ctx)) << k.what;
        EXPECT_EQ(particles[i].type, k.expect_own) << k.what;
        EXPECT_EQ(ctx.t, k.expect_own) << k.what;
        EXPECT_EQ(particles[a].type, k.expect_first) << k.what;
        EXPECT_EQ(particles[a].life, 0) << k.what; // lasting fire
        if (k.expect_own == FIRE) {
            EXPECT_EQ(particles[i].life, 0) << k.what;
        }
        if (b >= 0) {
            EXPECT_EQ(particles[b].type, k.expect_second) << k.what;
        }
        EXPECT_EQ(draws_left(), k.draws_left) << k.what;
    }
}

// A bounced particle can leave a map entry behind that names a slot freed since; no rule may
// bring that slot back to life.
TEST(StaleEntries, FreedSlotsStayFree) {
    struct Case {
        int own, stale;
    } cases[] = {{ACID, DUST}, {ICE, WATR},  {PLNT, WATR}, {FIRE, WOOD},
                 {NEUT, GUN},  {SPRK, METL}, {LAVA, STNE}};
    for (const Case& k : cases) {
        reaction_reset();
        int i = put(OX, OY, k.own, 3);
        int n = put(OX + 1, OY, k.stale);
        // Read before the removal and put back after it, so that the map names slot n although the
        // slot is free.
        uint32_t e = particle_grid[pixel_index(OX + 1, OY)];
        remove_particle(n);
        particle_grid[pixel_index(OX + 1, OY)] = e;
        script_draws({0, 0, 0, 0, 0, 0});
        run_rules(i);
        EXPECT_EQ(particles[n].type, 0) << k.own << " next to a freed " << k.stale;
        // The slot has to stay at the head of the free list. A rule writing a type into it would
        // leave it both live and free, and a later spawn could hand it out again.
        EXPECT_EQ(free_list_head, n);
    }
}

// A record with no element row (a damaged load) is no neighbour: nothing reads a row for it.
TEST(StaleEntries, RecordsWithoutAnElementAreLeftAlone) {
    for (int own : {ACID, FIRE, LAVA, SPRK, NEUT, ICE, PLNT, CLNE}) {
        reaction_reset();
        int i = put(OX, OY, own, 3);
        int n = put(OX + 1, OY, DUST);
        // Changing the type in the record alone leaves the map entry in place, so the rules still
        // find this neighbour and have to pass over it.
        particles[n].type = 99;
        script_draws({0, 0, 0, 0, 0, 0});
        run_rules(i);
        EXPECT_EQ(particles[n].type, 99) << own;
    }
}

} // namespace
