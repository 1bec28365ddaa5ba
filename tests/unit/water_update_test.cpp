// Water's update: its own rules inline, against the element rules every other particle runs (the
// same world afterwards, the same draws), and its neighbourhood flags worked out only where read
// (a spark's heat loop, the spread of water resting the frame before).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/particle_ops.h"
#include "support/reaction_world.h"
#include "support/sim_world.h"
#include "sim/water_rules.h"

namespace {

struct WorldCopy {
    std::vector<unsigned char> records; // the records' bytes (no padding in a record)
    std::vector<uint32_t> map;
    std::vector<uint8_t> charges;
    std::vector<float> pressure;
    bool operator==(const WorldCopy&) const = default;
};

WorldCopy copy_world() {
    WorldCopy w;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(particles);
    w.records.assign(bytes, bytes + sizeof particles);
    w.map.assign(particle_grid, particle_grid + GRID_WIDTH * GRID_HEIGHT);
    w.charges.assign(wall_charge, wall_charge + CELL_COUNT);
    w.pressure.assign(air_pressure, air_pressure + CELL_COUNT);
    return w;
}

struct Case {
    const char* name;
    int x, y, life;
    int wcx, wcy, wall, charge; // a wall cell and its charge (wall 0: none)
    bool packed;                // water on every other pixel of the 3 x 3 block
    bool sparks;                // the water takes the wall's spark
};

// Lays the case's world out; returns the water's slot.
int lay_out(const Case& k) {
    reaction_reset(7);
    if (k.wall) set_wall(k.wcx, k.wcy, k.wall, k.charge);
    int w = put(k.x, k.y, WATR, k.life);
    put(k.x + 1, k.y, WOOD); // flammable: a spark ignites it only with an empty pixel near
    put(k.x, k.y + 2, GAS);
    if (k.packed)
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                if ((dx || dy) && !(dx == 1 && dy == 0)) put(k.x + dx, k.y + dy, WATR, 5);
    script_draws({0, 0, 0, 0, 0, 0, 0, 0});
    return w;
}

} // namespace

TEST(WaterRules, SameWorldAsTheElementRules) {
    const Case cases[] = {
        {"spark, empty near", 40, 41, 0, 9, 10, WALL_CONDUCTOR, 12, false, true},
        {"spark, packed", 40, 41, 0, 9, 10, WALL_CONDUCTOR, 12, true, true},
        {"spark across a corner", 43, 43, 0, 11, 11, WALL_CONDUCTOR, 12, false, true},
        {"moving water", 40, 41, 3, 9, 10, WALL_CONDUCTOR, 12, false, false},
        {"charge seen the frame before", 40, 41, 0, 9, 10, WALL_CONDUCTOR, 13, false, false},
        {"inner pixel", 41, 41, 0, 9, 10, WALL_CONDUCTOR, 12, false, false},
        {"uncharged detector", 41, 41, 0, 10, 10, WALL_DETECTOR, 0, false, false},
        {"recharged detector", 41, 41, 0, 10, 10, WALL_DETECTOR, 9, false, false},
        {"area edge", 0, 41, 0, 0, 10, WALL_CONDUCTOR, 12, false, false},
        {"nothing around", 41, 41, 0, 0, 0, 0, 0, true, false},
    };
    for (const Case& k : cases) {
        int w = lay_out(k);
        UpdateCtx a = rule_ctx(w);
        const bool died_a = element_rules(a);
        const WorldCopy after_a = copy_world();
        const int left_a = draws_left(), next_a = sim_rand();

        ASSERT_EQ(lay_out(k), w);
        UpdateCtx b = rule_ctx(w);
        // As water's update hands them over: not worked out (here the wrong way round).
        b.empty_near = !b.empty_near;
        b.other_near = !b.other_near;
        const bool died_b = water_rules(b);
        EXPECT_EQ(died_b, died_a) << k.name;
        EXPECT_EQ(b.t, a.t) << k.name;
        EXPECT_EQ(b.t == SPRK, k.sparks) << k.name;
        EXPECT_TRUE(copy_world() == after_a) << k.name;
        EXPECT_EQ(draws_left(), left_a) << k.name;
        EXPECT_EQ(sim_rand(), next_a) << k.name;
    }
}

// The flags matter to the spark: with an empty pixel near it sets the wood beside it alight,
// packed in water it does not.
TEST(WaterRules, SparkIgnitesOnlyWithAnEmptyPixelNear) {
    for (bool packed : {false, true}) {
        Case k = {"", 40, 41, 0, 9, 10, WALL_CONDUCTOR, 12, packed, true};
        int w = lay_out(k);
        UpdateCtx ctx = rule_ctx(w);
        ctx.empty_near = packed; // the wrong way round: water_rules works them out
        water_rules(ctx);
        EXPECT_EQ(particles[w].type, SPRK);
        EXPECT_EQ(type_at(41, 41), packed ? WOOD : FIRE) << packed;
    }
}

// Water that rested the frame before spreads only the settled range where all of its 3 x 3 block
// is water, and the full range where another element stands in it.
TEST(WaterUpdate, RestingSpreadReadsTheBlockAroundItsStart) {
    for (bool other : {false, true}) {
        sim_reset();
        const int x = 200, y = 100, offset = 20;
        for (int xx = 100; xx <= 300; xx++)
            sim_place(xx, y + 2, METL);
        for (int yy = y - 1; yy <= y + 1; yy++)
            for (int xx = 100; xx <= 300; xx++)
                sim_place(xx, yy, (other && xx == x - 1 && yy == y - 1) ? METL : WATR);
        remove_particle_at(x, y);
        remove_particle_at(x + offset, y);
        int s = sim_place(x, y, WATR);
        particles[s].vy = 1.0f;
        particles[s].flags |= BLOCKED;
        script_draws({1}); // s = +1: to the right
        update_particle(s, nullptr);
        const int want_x = other ? x + offset : x;
        EXPECT_EQ((int)(particles[s].x + 0.5f), want_x) << other;
        EXPECT_EQ(entry_slot(particle_grid[pixel_index(want_x, y)]), s) << other;
        EXPECT_EQ(sim_invariant_errors(), "");
    }
}

namespace {

// The world as the step's updates see it just after the map was built: the slots' elements are
// read from slot_element, and the map's bytes do not lag them (until an element changes).
struct AsJustMapped {
    AsJustMapped() {
        slot_element_current = true;
        map_elements_lag.store(false);
    }
    ~AsJustMapped() {
        slot_element_current = false;
        map_elements_lag.store(true);
    }
};

} // namespace

// A neighbour whose element changed in the frame, after the map was built, is taken for what it
// now is: water spreading sideways pushes aside the metal that turned into gas (the map's byte
// still says metal), and is stopped by the metal that stayed.
TEST(WaterUpdate, SpreadSeesAnElementChangedSinceTheMap) {
    struct Row {
        const char* name;
        int becomes; // what the metal beside the water turns into (0: stays metal)
        bool as_in_the_step;
        bool spreads;
    };
    const Row rows[] = {
        {"turned to gas, in the step", GAS, true, true},
        {"turned to oil, in the step", OIL, true, true},
        {"stays metal, in the step", 0, true, false},
        {"turned to gas, between frames", GAS, false, true},
        {"stays metal, between frames", 0, false, false},
    };
    for (const Row& r : rows) {
        sim_reset();
        const int x = 200, y = 100;
        for (int xx = x - 5; xx <= x + 5; xx++)
            sim_place(xx, y + 1, METL);
        sim_place(x - 1, y, METL);
        const int beside = sim_place(x + 1, y, METL);
        const int s = sim_place(x, y, WATR);
        particles[s].vy = 1.0f;
        script_draws({1}); // s = +1: to the right
        {
            AsJustMapped mapped;
            if (!r.as_in_the_step) slot_element_current = false;
            if (r.becomes) set_particle_type(beside, r.becomes);
            update_particle(s, nullptr);
        }
        const int want_x = r.spreads ? x + 1 : x;
        EXPECT_EQ(entry_slot(particle_grid[pixel_index(want_x, y)]), s) << r.name;
        EXPECT_EQ((int)(particles[s].x + 0.5f), want_x) << r.name;
        if (r.spreads) {
            EXPECT_EQ(entry_slot(particle_grid[pixel_index(x, y)]), beside) << r.name;
            EXPECT_EQ((int)(particles[beside].x + 0.5f), x) << r.name;
        }
        EXPECT_EQ(sim_invariant_errors(), "") << r.name;
    }
}

// The range of water that rested the frame before also bounds how far it sinks from where it
// lands: it finds a gap 3 pixels along its row, and sinks 15 pixels down a column of water there
// only with another element in the 3 x 3 block around its start. The block is read before the
// move into the gap changes it.
TEST(WaterUpdate, RestingRangeBoundsTheSinkAfterANearGap) {
    for (bool step_view : {false, true}) {
        for (bool other : {false, true}) {
            sim_reset();
            const int x = 200, y = 100, gap = x + 3, depth = 15;
            for (int xx = 100; xx <= 300; xx++) {
                sim_place(xx, y + 2, METL);
                for (int yy = y - 1; yy <= y + 1; yy++)
                    sim_place(xx, yy, (other && xx == x - 1 && yy == y - 1) ? METL : WATR);
            }
            remove_particle_at(gap, y);
            remove_particle_at(gap, y + 2); // the column below the gap: water, then empty
            for (int yy = y + 2; yy < y + depth; yy++)
                sim_place(gap, yy, WATR);
            sim_place(gap, y + depth + 1, METL);
            remove_particle_at(x, y);
            const int s = sim_place(x, y, WATR);
            particles[s].vy = 1.0f;
            particles[s].flags |= BLOCKED;
            script_draws({1}); // s = +1: to the right
            {
                AsJustMapped mapped;
                if (!step_view) slot_element_current = false;
                update_particle(s, nullptr);
            }
            const int want_y = other ? y + depth : y;
            const char* name = other ? "other near" : "only water near";
            EXPECT_EQ((int)(particles[s].x + 0.5f), gap) << name << step_view;
            EXPECT_EQ((int)(particles[s].y + 0.5f), want_y) << name << step_view;
            EXPECT_EQ(entry_slot(particle_grid[pixel_index(gap, want_y)]), s) << name << step_view;
            EXPECT_EQ(sim_invariant_errors(), "") << name << step_view;
        }
    }
}

// The spread goes on along its own kind only through open cells: water standing in a liquid-only
// wall cell ends the row, and a gap beyond it stays out of reach.
TEST(WaterUpdate, SpreadEndsAtItsOwnKindInAClosedCell) {
    for (bool step_view : {false, true}) {
        for (bool closed : {false, true}) {
            sim_reset();
            const int x = 200, y = 100, gap = x + 8; // x + 4 .. x + 7: the next cell's columns
            if (closed)
                sim_wall_cells((x + 4) / CELL_SIZE, y / CELL_SIZE, (x + 4) / CELL_SIZE,
                               y / CELL_SIZE, WALL_LIQUID);
            for (int xx = x - 2; xx <= x + 12; xx++) {
                sim_place(xx, y + 1, METL);
                if (xx != x && xx != gap) sim_place(xx, y, WATR);
            }
            const int s = sim_place(x, y, WATR);
            particles[s].vy = 1.0f;
            script_draws({1}); // s = +1: to the right
            {
                AsJustMapped mapped;
                if (!step_view) slot_element_current = false;
                update_particle(s, nullptr);
            }
            const int want_x = closed ? x : gap;
            EXPECT_EQ((int)(particles[s].x + 0.5f), want_x) << closed << step_view;
            EXPECT_EQ(entry_slot(particle_grid[pixel_index(want_x, y)]), s) << closed << step_view;
            EXPECT_EQ(sim_invariant_errors(), "") << closed << step_view;
        }
    }
}
