// The particle step plans each tile's reach from what the rules may do: how far a liquid spreads,
// and which elements may turn liquid in their update before they move. These tests drive the
// rules themselves, so that a rule that spreads further, or an element that newly turns liquid,
// fails here instead of silently running where another thread may be working.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sim/particle_ops.h"
#include "sim/random.h"
#include "sim/reactions.h"
#include "sim/step_layout.h"
#include "sim/update.h"
#include "sim/world.h"
#include "support/sim_world.h"

namespace {

bool is_liquid(int type) {
    return type > 0 && type < ELEMENT_COUNT && ElementTable[type].falldown == 2;
}

// A particle of `type` at (x, y) with the given record fields; sparks are made from metal, as the
// brush makes them.
int place_particle(int x, int y, int type) {
    if (type == SPRK) sim_place(x, y, METL);
    sim_place(x, y, type);
    uint32_t e = particle_grid[pixel_index(x, y)];
    return entry_is_particle(e) && (int)(e & 0xFF) == type ? (int)(e >> 8) : -1;
}

// What the update of one particle of each element did, over many random neighbourhoods.
struct Turned {
    bool liquid = false;                 // it ended its update as a liquid
    bool liquid_at_low_pressure = false; // ... in a cell at most at the liquifying pressure
};

Turned try_element(int e) {
    Turned seen;
    constexpr int ROUNDS = 6, SPACING = 10;
    for (int round = 0; round < ROUNDS; round++) {
        sim_reset(1000u * (uint32_t)e + (uint32_t)round);
        RandomState pick;
        seed_rng(pick, 77u * (uint32_t)e + (uint32_t)round);
        struct Site {
            int slot, cell;
        };
        std::vector<Site> sites;
        for (int y = 8; y < GRID_HEIGHT - 8; y += SPACING)
            for (int x = 8; x < GRID_WIDTH - 8; x += SPACING) {
                for (int dy = -2; dy <= 2; dy++)
                    for (int dx = -2; dx <= 2; dx++)
                        if ((dx || dy) && rand_next(pick) % 2)
                            place_particle(x + dx, y + dy,
                                           1 + rand_next(pick) % (ELEMENT_COUNT - 1));
                const int slot = place_particle(x, y, e);
                if (slot < 0) continue;
                Particle& p = particles[slot];
                p.vx = (float)(rand_next(pick) % 61 - 30) / 10.0f;
                p.vy = (float)(rand_next(pick) % 61 - 30) / 10.0f;
                p.life = rand_next(pick) % 4 == 0 ? rand_next(pick) % 300 : 1 + rand_next(pick) % 4;
                p.ctype = 1 + rand_next(pick) % (ELEMENT_COUNT - 1);
                const int cell = cell_index(x, y);
                air_pressure[cell] = (float)(rand_next(pick) % 161 - 80) / 10.0f;
                wall_charge[cell] = (uint8_t)(rand_next(pick) % 4 == 0 ? 12 : 0);
                sites.push_back({slot, cell});
            }
        for (const Site& s : sites) {
            if (particles[s.slot].type != e) continue; // changed by an earlier site's update
            const float pressure = air_pressure[s.cell];
            update_particle(s.slot, nullptr);
            if (!is_liquid(particles[s.slot].type)) continue;
            seen.liquid = true;
            if (!(pressure > GAS_LIQUIFY_PRESSURE)) seen.liquid_at_low_pressure = true;
        }
    }
    return seen;
}

TEST(StepSpread, EveryElementThatTurnsLiquidBeforeItMovesHasASpreadRule) {
    for (int e = 1; e < ELEMENT_COUNT; e++) {
        if (is_liquid(e)) {
            EXPECT_EQ(step::spread_rule_of(e), step::SPREAD_ALWAYS) << ElementTable[e].name;
            continue;
        }
        const Turned seen = try_element(e);
        const step::SpreadRule rule = step::spread_rule_of(e);
        const std::string name = ElementTable[e].name;
        if (seen.liquid_at_low_pressure)
            EXPECT_EQ(rule, step::SPREAD_ALWAYS) << name << " turned liquid at low pressure";
        else if (seen.liquid)
            EXPECT_NE(rule, step::SPREAD_NEVER) << name << " turned liquid under pressure";
        // The other way round the step only plans wider reaches than needed; the trials must
        // still see every element that the rules let turn liquid, or they would prove nothing.
        else
            EXPECT_EQ(rule, step::SPREAD_NEVER) << name << " never turned liquid here";
    }
}

// A liquid falling onto a row of stone, along a row of its own kind, with holes in the stone at
// `gap` pixels to each side and a column of its own kind under each hole, `depth` rows deep, with
// an empty pixel at the bottom. Returns where the mover's update left it, relative to its start.
struct Moved {
    int dx, dy;
    int speed_bound; // the step's bound m for the mover's update
};
Moved spread_once(int liquid, int gap, int depth, uint32_t seed) {
    sim_reset(seed);
    const int x = GRID_WIDTH / 2, y = 100;
    const int half = gap + 10;
    for (int k = -half; k <= half; k++) {
        if (k != 0) sim_place(x + k, y, liquid);
        if (k != gap && k != -gap) sim_place(x + k, y + 1, STNE);
    }
    for (int side : {-1, 1}) {
        const int hx = x + side * gap;
        for (int r = 2; r <= depth + 2; r++) {
            sim_place(hx - 1, y + r, STNE);
            sim_place(hx + 1, y + r, STNE);
            if (r <= depth) sim_place(hx, y + r, liquid);
        }
    }
    const int slot = place_particle(x, y, liquid);
    EXPECT_GE(slot, 0);
    Particle& p = particles[slot];
    p.vx = 0.0f;
    p.vy = 1.0f;
    p.life = 200;
    p.flags = 0;
    const float bx = step::speed_after(std::fabs(p.vx), 0.0f);
    const float by = step::speed_after(std::fabs(p.vy), 0.0f);
    const int m = (int)std::max(bx, by) + 1;
    update_particle(slot, nullptr);
    return {safe_pixel(p.x) - x, safe_pixel(p.y) - y, m};
}

TEST(StepSpread, ALiquidSpreadsNoFurtherThanTheStepReachesForIt) {
    int liquids = 0;
    for (int e = 1; e < ELEMENT_COUNT; e++) {
        if (!is_liquid(e)) continue;
        liquids++;
        // Holes and columns just within the spread's range, then beyond it: a rule that spreads
        // or sinks further than the step plans for reaches the far ones.
        constexpr int R = LIQUID_SPREAD_RANGE;
        const int layouts[][2] = {{R - 1, R - 2}, {R, R - 1}, {R + 1, R - 2}, {R - 1, R + 5}};
        for (const auto& [gap, depth] : layouts) {
            int farthest = 0;
            for (uint32_t seed = 1; seed <= 8; seed++) {
                const Moved m = spread_once(e, gap, depth, seed);
                const step::Reach r = step::update_reach(m.speed_bound, true);
                // Where it ends, its neighbourhood is touched too.
                EXPECT_GE(m.dx, -(r.left - UPDATE_NEIGHBOURHOOD)) << ElementTable[e].name;
                EXPECT_LE(m.dx, r.right - UPDATE_NEIGHBOURHOOD) << ElementTable[e].name;
                EXPECT_LE(m.dy, r.down - UPDATE_NEIGHBOURHOOD) << ElementTable[e].name;
                EXPECT_GE(m.dy, -(r.up - UPDATE_NEIGHBOURHOOD)) << ElementTable[e].name;
                farthest = std::max(farthest, std::abs(m.dx));
            }
            // The hole on the left lies at the spread's full range, the one on the right a pixel
            // short of it: the worst case the reach must hold really happened.
            if (gap == R - 1 && depth == R - 2) {
                EXPECT_EQ(farthest, R - 1) << ElementTable[e].name;
            }
        }
    }
    EXPECT_GE(liquids, 4);
}

} // namespace
