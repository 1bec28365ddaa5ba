/*
 * Pins down how particles are created, removed and moved between pixels. Three shared structures
 * have to agree throughout: the particle records, the pixel map whose entries point back to them,
 * and the free list that chains unused slots. Spawning takes the slot at the list's head and
 * writes a map entry, removal undoes both, and attempt_move rewrites map entries and shifts a
 * displaced occupant, leaving the mover's own position to the caller. The tests set walls, map
 * entries and random draws by hand to reach states that are rare in normal play, and reset the
 * world first so that slot numbers are predictable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/particle_ops.h"
#include "sim/random.h"
#include "sim/world.h"
#include "support/sim_world.h"

namespace {

// An entry packs the slot above the low 8 bits and the element into them. 0 means an empty pixel;
// slot 0 is still told apart from that because its element is not 0.
uint32_t entry_at(int x, int y) {
    return particle_grid[y * GRID_WIDTH + x];
}

// Any element, sparks included (made from metal).
int place_any(int x, int y, int type) {
    // Spawning a spark into empty space fails, so it needs the metal beneath it; the returned slot
    // is the metal's own.
    if (type != SPRK) return sim_place(x, y, type);
    sim_place(x, y, METL);
    return spawn_particle(-1, x, y, SPRK);
}

TEST(Spawn, FailuresChangeNothing) {
    sim_reset();
    int s = sim_place(100, 100, DUST);
    ASSERT_EQ(s, 0);
    particle_grid[200 * GRID_WIDTH + 200] = WALL_BLOCKED;
    // A failed spawn must not take a slot, so the head is compared after each attempt; a slot lost
    // here would never be handed out again.
    int head = free_list_head;
    struct Case {
        int x, y, type;
    } cases[] = {
        {100, 100, WATR},                                                // occupied
        {200, 200, DUST},                                                // wall marker
        {-1, 5, DUST},    {544, 5, DUST}, {5, -1, DUST}, {5, 384, DUST}, // outside
        {10, 10, SPRK},                                                  // spark into empty space
        {100, 100, SPRK},                                                // spark onto dust
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spawn_particle(-1, c.x, c.y, c.type), -1) << c.x << "," << c.y;
        EXPECT_EQ(free_list_head, head);
    }
    EXPECT_EQ(entry_at(100, 100), (0u << 8) | DUST);
    EXPECT_EQ(particles[0].type, DUST);
    EXPECT_EQ(entry_at(200, 200), WALL_BLOCKED);
}

// The conductor keeps its slot and pixel and turns into a spark with life 4. Its former element
// goes into ctype, and the map entry has to change along with the record. No slot is taken, so the
// free list head stays put.
TEST(Spawn, SparkConvertsConductorInPlace) {
    sim_reset();
    for (int t : {METL, WATR}) {
        int s = sim_place(50, 60, t);
        int head = free_list_head;
        EXPECT_EQ(spawn_particle(-1, 50, 60, SPRK), s);
        EXPECT_EQ(particles[s].type, SPRK);
        EXPECT_EQ(particles[s].life, 4);
        EXPECT_EQ(particles[s].ctype, t);
        EXPECT_EQ(entry_at(50, 60), ((uint32_t)s << 8) | SPRK);
        EXPECT_EQ(free_list_head, head);
        remove_particle_at(50, 60);
    }
}

TEST(Spawn, FillsEverySlotThenFails) {
    sim_reset();
    for (int y = 0; y < GRID_HEIGHT; y++)
        for (int x = 0; x < GRID_WIDTH; x++)
            ASSERT_GE(sim_place(x, y, STNE), 0);
    // There is exactly one slot per pixel, so a full area leaves the list at its end marker, -1.
    EXPECT_EQ(free_list_head, -1);
    remove_particle_at(3, 3);
    // Slots were handed out in ascending order, row by row, so pixel (3, 3) held slot 3 *
    // GRID_WIDTH + 3. It is the only free one now and must come back.
    EXPECT_EQ(sim_place(3, 3, DUST), 3 * GRID_WIDTH + 3);
    EXPECT_EQ(free_list_head, -1);
    // This attempt fails twice over: the pixel is occupied and no slot is left.
    EXPECT_EQ(sim_place(3, 3, DUST), -1);
}

// Fire lives 120 + r % 50, so 49 gives 169 and 50 wraps to 120. Lava lives 240 + r % 120, and a
// neutron 480 + r % 480. A neutron's speed is (128 + r % 128) / 127: a draw of 0 gives 128 / 127 =
// 1.007874, and 255 wraps to 127 and gives 255 / 127 = 2.007874.
TEST(Spawn, StartValuesFromScriptedDraws) {
    sim_reset();
    struct Case {
        int type;
        std::vector<int> draws;
        int life;
        float vx, vy;
    } cases[] = {
        {FIRE, {49}, 169, 0, 0},
        {FIRE, {50}, 120, 0, 0},
        {LAVA, {119}, 359, 0, 0},
        {LAVA, {32767}, 240 + 32767 % 120, 0, 0},
        // r1 sets the speed (255/127), r2 the whole-degree angle, r3 the life.
        {NEUT, {127, 90, 479}, 959, 0.0f, 2.007874f},
        {NEUT, {0, 180, 480}, 480, -1.007874f, 0.0f},
        {NEUT, {128 + 127, 360 + 0, 0}, 480, 2.007874f, 0.0f},
        {DUST, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        main_rng.script = c.draws.data();
        main_rng.script_len = (int)c.draws.size();
        main_rng.script_pos = 0;
        int s = sim_place(20, 20, c.type);
        ASSERT_GE(s, 0);
        // The number of draws matters as much as their values: one draw more or less would shift
        // the random sequence for whatever is updated next. Dust must take none.
        EXPECT_EQ(main_rng.script_pos, (int)c.draws.size()) << c.type;
        EXPECT_EQ(particles[s].life, c.life) << c.type;
        EXPECT_NEAR(particles[s].vx, c.vx, 1e-5) << c.type;
        EXPECT_NEAR(particles[s].vy, c.vy, 1e-5) << c.type;
        EXPECT_EQ(particles[s].ctype, 0);
        remove_particle_at(20, 20);
    }
    // The generator is shared and still points into the draws of this test's local cases, which
    // are gone once the test returns.
    main_rng.script = nullptr;
}

TEST(Spawn, NeutronsFromTheGenerator) {
    sim_reset(1234);
    for (int k = 0; k < 300; k++) {
        int s = sim_place(30, 30, NEUT);
        const Particle& p = particles[s];
        float speed = std::sqrt(p.vx * p.vx + p.vy * p.vy);
        // The limits are 128 / 127 and 255 / 127, widened slightly for float rounding.
        EXPECT_GE(speed, 1.0078f);
        EXPECT_LE(speed, 2.0080f);
        double deg = std::atan2(p.vy, p.vx) * 180.0 / M_PI;
        // The angle is drawn in whole degrees, so the direction recovered from the velocity must
        // lie next to an integer, whichever sign atan2 gives it.
        EXPECT_NEAR(deg, std::round(deg), 1e-3);
        EXPECT_GE(p.life, 480);
        EXPECT_LE(p.life, 959);
        remove_particle(s);
    }
}

// Passing a slot instead of -1 reuses that record although its pixel is occupied by itself.
// Element and velocity start afresh, the flags survive, and the free list is not touched.
TEST(Spawn, ExplicitIndexReinitialisesInPlace) {
    sim_reset();
    int s = sim_place(40, 40, PLUT);
    particles[s].vx = 3;
    particles[s].flags = 0x30;
    int head = free_list_head;
    EXPECT_EQ(spawn_particle(s, 40, 40, DUST), s);
    EXPECT_EQ(free_list_head, head);
    EXPECT_EQ(particles[s].type, DUST);
    EXPECT_EQ(particles[s].vx, 0.0f);
    EXPECT_EQ(particles[s].flags, 0x30u);
    EXPECT_EQ(entry_at(40, 40), ((uint32_t)s << 8) | DUST);
}

TEST(Remove, KeepsFreeListAndMapConsistent) {
    sim_reset();
    int a = sim_place(10, 10, DUST);
    int b = sim_place(11, 10, DUST);
    remove_particle(a);
    // A freed slot becomes the new head, so the last one freed is the next one used.
    EXPECT_EQ(free_list_head, a);
    EXPECT_EQ(entry_at(10, 10), 0u);
    // Chaining a slot twice would hand it to two particles, or make the list loop back on itself.
    remove_particle(a); // already free: must not chain the slot twice
    EXPECT_EQ(sim_invariant_errors(), "");
    // A record outside the area frees its slot and leaves the map alone.
    particles[b].x = -50;
    particle_grid[10 * GRID_WIDTH + 11] = ((uint32_t)b << 8) | DUST;
    remove_particle(b);
    EXPECT_EQ(particles[b].type, 0);
    EXPECT_EQ(free_list_head, b);
    remove_particle_at(11,
                       10); // stale entry of a freed slot: left alone or cleared, never freed twice
    EXPECT_EQ(free_list_head, b);
    particle_grid[5 * GRID_WIDTH + 5] = WALL_BLOCKED;
    remove_particle_at(5, 5);
    remove_particle_at(-1, 5);
    // A wall marker is not a particle, so removal at its pixel must leave it standing; the call at
    // x = -1 must not index the map at all.
    EXPECT_EQ(entry_at(5, 5), WALL_BLOCKED);
}

// The displacement table: which mover may trade places with which occupant.
TEST(AttemptMove, DisplacementTable) {
    // A row lists the occupants its mover may displace; any element not listed must refuse. The
    // relation is not symmetric: stone trades with water, water never with stone. Fire and lava
    // displace each other.
    struct Row {
        int mover;
        std::vector<int> may;
    } rows[] = {
        {DUST, {WATR, OIL, NITR, GAS}},
        {GUN, {WATR, OIL, NITR, GAS}},
        {SNOW, {WATR, OIL, NITR, GAS}},
        {WATR, {OIL, NITR, GAS}},
        {OIL, {FIRE, GAS}},
        {FIRE, {LAVA}},
        {STNE, {DUST, WATR, OIL, LAVA, GUN, NITR, GAS, SNOW}},
        {PLUT, {DUST, WATR, OIL, LAVA, GUN, NITR, GAS, SNOW}},
        {LAVA, {DUST, WATR, OIL, FIRE, GUN, NITR, GAS, SNOW}},
        {NITR, {OIL, GAS}},
        {NEUT,
         {DUST, WATR, OIL, FIRE, GUN, NITR, GAS, C4, GOO, ICE, SPRK, SNOW, WOOD, NEUT, PLUT, PLNT,
          ACID}},
        {CLNE, {}},
        {GAS, {}},
        {C4, {}},
        {GOO, {}},
        {ICE, {}},
        {METL, {}},
        {SPRK, {}},
        {WOOD, {}},
        {PLNT, {}},
        {ACID, {}},
    };
    for (const Row& r : rows) {
        for (int o = 1; o < ELEMENT_COUNT; o++) {
            bool expected = false;
            for (int m : r.may)
                expected |= m == o;
            // A trade rearranges both pixels, so each pair gets a fresh world.
            sim_reset();
            int mover = place_any(100, 100, r.mover);
            int occ = place_any(101, 101, o);
            // Both coordinates still round to pixel 101. The trade shifts the occupant by the
            // pixel difference, here -1 on each axis, so 101.3 becomes 100.3 and 100.8 becomes
            // 99.8 instead of snapping to 100.
            particles[occ].x = 101.3f;
            particles[occ].y = 100.8f;
            int got = attempt_move(mover, 100, 100, 101, 101);
            ASSERT_EQ(got, expected ? 1 : 0) << "mover " << r.mover << " occupant " << o;
            if (expected) {
                EXPECT_EQ(entry_at(101, 101), ((uint32_t)mover << 8) | (uint32_t)r.mover);
                EXPECT_EQ(entry_at(100, 100), ((uint32_t)occ << 8) | (uint32_t)o);
                EXPECT_FLOAT_EQ(particles[occ].x, 100.3f); // sub-pixel offset kept
                EXPECT_FLOAT_EQ(particles[occ].y, 99.8f);
                EXPECT_EQ(particles[mover].x, 100.0f); // the caller moves the mover
            } else {
                EXPECT_EQ(entry_at(100, 100), ((uint32_t)mover << 8) | (uint32_t)r.mover);
                EXPECT_EQ(entry_at(101, 101), ((uint32_t)occ << 8) | (uint32_t)o);
            }
        }
    }
}

TEST(AttemptMove, RefreshesLaggingOccupantAndHandlesWallMarker) {
    sim_reset();
    int stone = sim_place(50, 50, STNE);
    int occ = sim_place(50, 51, WOOD);
    particles[occ].type = WATR; // changed element, map still says WOOD
    // Stone may displace water but not wood, so success shows that the record's element decides
    // and not the map's outdated one. The entry written at the old pixel carries the current
    // element too.
    EXPECT_EQ(attempt_move(stone, 50, 50, 50, 51), 1);
    EXPECT_EQ(entry_at(50, 50), ((uint32_t)occ << 8) | WATR);
    // A neutron trades places with a blocking wall marker; others cannot.
    int n = sim_place(60, 60, NEUT);
    int d = sim_place(70, 70, DUST);
    particle_grid[61 * GRID_WIDTH + 60] = WALL_BLOCKED;
    particle_grid[71 * GRID_WIDTH + 70] = WALL_BLOCKED;
    EXPECT_EQ(attempt_move(d, 70, 70, 70, 71), 0);
    EXPECT_EQ(attempt_move(n, 60, 60, 60, 61), 1);
    EXPECT_EQ(entry_at(60, 60), WALL_BLOCKED);
    EXPECT_EQ(entry_at(60, 61), ((uint32_t)n << 8) | NEUT);
    // Same pixel, or outside the area.
    EXPECT_EQ(attempt_move(d, 70, 70, 70, 70), 1);
    // A move onto the own pixel succeeds without doing anything; clearing the source after writing
    // the target would erase the particle from the map.
    EXPECT_EQ(entry_at(70, 70), ((uint32_t)d << 8) | DUST);
    EXPECT_EQ(attempt_move(d, 70, 70, -1, 70), 0);
    EXPECT_EQ(attempt_move(d, 70, 70, 70, 384), 0);
}

// The mover's own pixel may hold another record's entry (two records on one pixel) or none: a
// move never erases or buries an entry that is not the mover's, and a trade is refused then.
// A mover standing outside the area leaves no entry behind.
TEST(AttemptMove, SourceEntryItDoesNotOwn) {
    enum Source { OWN, OTHER, NONE, OUTSIDE };
    struct Case {
        const char* name;
        Source source;
        int occupant; // 0: empty target
        int expected;
    } cases[] = {
        {"own, empty", OWN, 0, 1},         {"own, trade", OWN, WATR, 1},
        {"other, empty", OTHER, 0, 1},     {"other, trade", OTHER, WATR, 0},
        {"none, empty", NONE, 0, 1},       {"none, trade", NONE, WATR, 1},
        {"outside, empty", OUTSIDE, 0, 1}, {"outside, trade", OUTSIDE, WATR, 1},
    };
    for (const Case& c : cases) {
        sim_reset();
        // The outside case passes x = -1 as the starting pixel, so there is no source entry to
        // read or to write.
        const int x = c.source == OUTSIDE ? -1 : 100, y = 100, nx = 100, ny = 101;
        const int mover = sim_place(100, 100, DUST);
        sim_place(20, 20, STNE);
        const uint32_t other_entry = entry_at(20, 20);
        const uint32_t mover_entry = ((uint32_t)mover << 8) | DUST;
        // Copying the stone's entry onto the mover's pixel imitates two records sharing it, with
        // the other one holding the map.
        if (c.source == OTHER) particle_grid[100 * GRID_WIDTH + 100] = other_entry;
        if (c.source == NONE || c.source == OUTSIDE) particle_grid[100 * GRID_WIDTH + 100] = 0;
        const uint32_t source_before = entry_at(100, 100);
        const int occ = c.occupant ? sim_place(nx, ny, c.occupant) : -1;
        const uint32_t target_before = entry_at(nx, ny);
        const int got = attempt_move(mover, x, y, nx, ny);
        ASSERT_EQ(got, c.expected) << c.name;
        if (!got) {
            // A refusal must be complete: both entries and the occupant's position stay as they
            // were. The one refused case has an occupant, so occ is a valid index here.
            EXPECT_EQ(entry_at(100, 100), source_before) << c.name;
            EXPECT_EQ(entry_at(nx, ny), target_before) << c.name;
            EXPECT_EQ(particles[occ].y, (float)ny) << c.name;
            continue;
        }
        EXPECT_EQ(entry_at(nx, ny), mover_entry) << c.name;
        uint32_t source_after = 0;
        if (c.source == OTHER) source_after = other_entry;
        // After a trade the occupant's entry lands on the source pixel, if the mover owned that
        // pixel or it was empty. Without an occupant the mover's own entry is cleared to 0.
        if (c.source != OTHER && c.source != OUTSIDE && occ >= 0) source_after = target_before;
        EXPECT_EQ(entry_at(100, 100), source_after) << c.name;
        EXPECT_EQ(entry_at(20, 20), other_entry) << c.name;
        if (occ >= 0) {
            // The occupant takes the mover's starting pixel even off the map: in the outside trade
            // it goes from x = 100 to -1, and no map entry refers to it.
            EXPECT_EQ(particles[occ].x, (float)x) << c.name;
            EXPECT_EQ(particles[occ].y, (float)y) << c.name;
        }
    }
}

// The target's wall must admit the mover, and in a trade the source's wall must also admit the
// displaced occupant. Lava in a liquid-only cell can therefore push water back into it but not
// dust, while without that wall the same dust gives way. An E-wall treats neutrons and dust
// differently: uncharged it stops the neutron and lets dust in, and a charge of 5 admits the
// neutron.
TEST(AttemptMove, WallRules) {
    struct Case {
        int mover, occupant; // occupant 0: empty target
        int target_wall, source_wall, target_charge;
        int expected;
    } cases[] = {
        {DUST, 0, WALL_LIQUID, 0, 0, 0},
        {WATR, 0, WALL_LIQUID, 0, 0, 1},
        {WATR, 0, WALL_SOLIDONLY, 0, 0, 0},
        {DUST, 0, WALL_SOLIDONLY, 0, 0, 1},
        {GAS, 0, WALL_SOLIDONLY, 0, 0, 0},
        {DUST, 0, WALL_AIRONLY, 0, 0, 0},
        {WATR, 0, WALL_AIRONLY, 0, 0, 0},
        {NEUT, 0, WALL_EWALL, 0, 0, 0},
        {NEUT, 0, WALL_EWALL, 0, 5, 1},
        {DUST, 0, WALL_EWALL, 0, 0, 1},
        {DUST, 0, WALL_ABSORB, 0, 0, 1},
        {DUST, 0, WALL_FAN, 0, 0, 1},
        {DUST, 0, WALL_DETECTOR, 0, 0, 1},
        {STNE, 0, WALL_STREAM, 0, 0, 1},
        // A mover inside a liquid-only cell may only push liquids out into it.
        {LAVA, WATR, 0, WALL_LIQUID, 0, 1},
        {LAVA, DUST, 0, WALL_LIQUID, 0, 0},
        {LAVA, DUST, 0, 0, 0, 1},
        {STNE, OIL, WALL_LIQUID, 0, 0, 0},
        {LAVA, OIL, WALL_LIQUID, WALL_LIQUID, 0, 1},
    };
    for (const Case& c : cases) {
        sim_reset();
        // Mover at (99, 100) in cell (24, 25); target (100, 100) in cell (25, 25).
        wall_grid[25 * CELL_COLS + 25] = (uint8_t)c.target_wall;
        wall_charge[25 * CELL_COLS + 25] = (uint8_t)c.target_charge;
        wall_grid[25 * CELL_COLS + 24] = (uint8_t)c.source_wall;
        // The step from x = 99 to 100 crosses a cell border, which lets source and target have
        // different walls.
        int m = sim_place(99, 100, c.mover);
        if (c.occupant) sim_place(100, 100, c.occupant);
        EXPECT_EQ(attempt_move(m, 99, 100, 100, 100), c.expected)
            << c.mover << " onto " << c.occupant << " wall " << c.target_wall << "/"
            << c.source_wall;
    }
}

// Conducting follows from the wall code, while accepting also depends on the charge already
// stored: 7 still leaves room, 8 and 16 do not. Codes beyond the known walls, such as 255, must
// give false for both.
TEST(WallTests, ConductiveAndAcceptsCharge) {
    sim_reset();
    struct Case {
        int code, charge;
        bool conductive, accepts;
    } cases[] = {
        {0, 0, false, false}, {1, 0, false, false}, {2, 0, false, false},  {3, 0, true, true},
        {4, 0, false, false}, {5, 0, false, false}, {6, 7, true, true},    {7, 8, true, false},
        {8, 16, true, false}, {9, 0, false, false}, {10, 0, false, false}, {255, 0, false, false},
    };
    for (const Case& c : cases) {
        // The functions take column before row, so (4, 3) is the cell at index 3 * CELL_COLS + 4.
        wall_grid[3 * CELL_COLS + 4] = (uint8_t)c.code;
        wall_charge[3 * CELL_COLS + 4] = (uint8_t)c.charge;
        EXPECT_EQ(is_conductive(4, 3), c.conductive) << c.code;
        EXPECT_EQ(accepts_charge(4, 3), c.accepts) << c.code;
    }
}

} // namespace
