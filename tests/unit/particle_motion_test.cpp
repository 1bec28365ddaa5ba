#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/particle_ops.h"
#include "sim/random.h"
#include "sim/step.h"
#include "sim/update.h"
#include "sim/draw_particle.h"
#include "sim/world.h"
#include "support/sim_world.h"

namespace {

uint32_t entry_at(int x, int y) {
    return particle_grid[y * GRID_WIDTH + x];
}
bool holds(int x, int y, int slot) {
    uint32_t e = entry_at(x, y);
    return entry_is_particle(e) && (int)(e >> 8) == slot;
}

// Fixed draws for the next update; the generator takes over when they run out.
std::vector<int> draws;
void script(std::vector<int> d) {
    draws = std::move(d);
    main_rng.script = draws.data();
    main_rng.script_len = (int)draws.size();
    main_rng.script_pos = 0;
}

void metal_row(int y, int x0, int x1) {
    for (int x = x0; x <= x1; x++)
        sim_place(x, y, METL);
}

TEST(GranularMove, DustTriesDownThenOneDiagonalThenTheOther) {
    struct Case {
        bool below, right, left; // free pixels of the row beneath
        int draw;                // s = 2 (r % 2) - 1
        int x, y;                // where the grain ends
        bool blocked;
    } cases[] = {
        {true, true, true, 1, 100, 101, false},   {false, true, true, 1, 101, 101, false},
        {false, true, true, 0, 99, 101, false},   {false, false, true, 1, 99, 101, false},
        {false, true, false, 0, 101, 101, false}, {false, false, false, 1, 100, 100, true},
    };
    for (const Case& c : cases) {
        sim_reset();
        metal_row(101, 90, 110);
        if (c.below) remove_particle_at(100, 101);
        if (c.right) remove_particle_at(101, 101);
        if (c.left) remove_particle_at(99, 101);
        int s = sim_place(100, 100, DUST);
        particles[s].vy = 1.0f; // falls 0.9 pixels this update
        script({c.draw});
        update_particle(s, nullptr);
        const Particle& p = particles[s];
        EXPECT_EQ((int)(p.x + 0.5f), c.x) << c.below << c.right << c.left << c.draw;
        EXPECT_EQ((int)(p.y + 0.5f), c.y);
        EXPECT_TRUE(holds(c.x, c.y, s));
        if (c.x != 100 || c.y != 100) {
            EXPECT_EQ(entry_at(100, 100), 0u);
        }
        EXPECT_EQ((p.flags & BLOCKED) != 0, c.blocked);
        if (c.blocked) {
            EXPECT_EQ(p.y, 100.0f);
        }
    }
}

// Water on a metal floor, resting in a row of water; the one free pixel of the row lies
// `offset` pixels away. The search runs in direction s over R = 50 (10 inside a pool).
TEST(LiquidSpread, RangeAlongItsOwnKind) {
    struct Case {
        int offset, draw;
        bool pool;
        bool found;
    } cases[] = {
        {49, 1, false, true},   {50, 1, false, false},  {-50, 0, false, true},
        {-51, 0, false, false}, {-20, 1, false, false}, // the other direction is not searched
        {9, 1, true, true},     {10, 1, true, false},   {-10, 0, true, true},
        {-11, 0, true, false},
    };
    for (const Case& c : cases) {
        sim_reset();
        const int x = 200, y = 100;
        metal_row(y + 2, 100, 300);
        for (int yy = y - 1; yy <= y + 1; yy++)
            for (int xx = 100; xx <= 300; xx++)
                if (yy == y || c.pool) sim_place(xx, yy, WATR);
        if (!c.pool) metal_row(y + 1, 100, 300);
        remove_particle_at(x, y);
        remove_particle_at(x + c.offset, y);
        int s = sim_place(x, y, WATR);
        particles[s].vy = 1.0f;
        if (c.pool) particles[s].flags |= BLOCKED; // already resting inside its own kind
        script({c.draw});
        update_particle(s, nullptr);
        const Particle& p = particles[s];
        int want_x = c.found ? x + c.offset : x;
        EXPECT_EQ((int)(p.x + 0.5f), want_x) << c.offset << (c.pool ? " pool" : "");
        EXPECT_EQ((int)(p.y + 0.5f), y);
        EXPECT_TRUE(holds(want_x, y, s));
        EXPECT_TRUE(p.flags & BLOCKED); // no further fall after the sideways move
        EXPECT_EQ(sim_invariant_errors(), "");
    }
}

// The sideways search runs up to the area's first or last column and never past it into the
// neighbouring row's end: water resting on metal in the row's last pixels, with the one free pixel
// either at the edge itself or just past it (the other row's end, where a search running off the
// row would land).
TEST(LiquidSpread, StopsAtTheAreaEdge) {
    struct Case {
        int x, draw;        // the mover's column; s = 2 (r % 2) - 1
        int free_x, free_y; // the one free pixel
        bool reaches;       // the mover ends there (and dies: it is outside the inner area)
    } cases[] = {
        {8, 0, 0, 100, true},
        {8, 0, GRID_WIDTH - 1, 99, false},
        {GRID_WIDTH - 9, 1, GRID_WIDTH - 1, 100, true},
        {GRID_WIDTH - 9, 1, 0, 101, false},
    };
    for (const Case& c : cases) {
        sim_reset();
        const int y = 100;
        const int x0 = c.x < GRID_WIDTH / 2 ? 0 : GRID_WIDTH - 31;
        metal_row(y + 1, x0, x0 + 30);
        for (int xx = x0; xx <= x0 + 30; xx++)
            if (xx != c.x && !(xx == c.free_x && y == c.free_y)) sim_place(xx, y, WATR);
        int s = sim_place(c.x, y, WATR);
        particles[s].vy = 1.0f;
        script({c.draw});
        update_particle(s, nullptr);
        if (c.reaches) {
            EXPECT_EQ(particles[s].type, 0) << c.x << " to " << c.free_x;
            EXPECT_EQ(entry_at(c.free_x, c.free_y), 0u);
            EXPECT_EQ(entry_at(c.x, y), 0u);
        } else {
            EXPECT_EQ(particles[s].type, WATR) << c.x << " to " << c.free_x;
            EXPECT_TRUE(holds(c.x, y, s));
            EXPECT_EQ((int)(particles[s].x + 0.5f), c.x);
            EXPECT_EQ(entry_at(c.free_x, c.free_y), 0u);
        }
        EXPECT_EQ(sim_invariant_errors(), "");
    }
}


// Gas that turns into oil in its own update spreads as far as its neighbourhood at the start of
// the update allows: gas skips reading it only where it cannot liquify.
TEST(LiquidSpread, GasTurnedOilSpreadsByTheNeighbourhoodItHad) {
    for (const float pressure : {4.5f, 3.9f}) {
        sim_reset();
        const int x = 200, y = 100;
        metal_row(y + 1, 150, 250);
        for (int xx = x + 1; xx < x + 15; xx++)
            sim_place(xx, y, OIL);
        int s = sim_place(x, y, GAS);
        air_pressure[cell_index(x, y)] = pressure;
        particles[s].vy = 4.0f;        // 1.2 pixels down after the gas's loss
        particles[s].flags |= BLOCKED; // resting; other elements around: the full range
        script({16384, 16384, 1});     // no diffusion to speak of, then s = +1
        update_particle(s, nullptr);
        const Particle& p = particles[s];
        if (pressure > 4.0f) {
            EXPECT_EQ(p.type, OIL);
            EXPECT_TRUE(holds(x + 15, y, s)) << "spread " << (int)(p.x + 0.5f) - x;
        } else {
            EXPECT_EQ(p.type, GAS);
        }
        EXPECT_EQ(sim_invariant_errors(), "");
    }
}

TEST(LiquidSpread, SinksAfterTheSidewaysMove) {
    sim_reset();
    metal_row(120, 150, 250);
    for (int xx = 150; xx <= 250; xx++)
        sim_place(xx, 101, WATR);
    for (int xx = 150; xx <= 250; xx++)
        sim_place(xx, 100, WATR);
    // A shaft of water below x = 205, with a hole 5 rows down.
    for (int yy = 102; yy < 120; yy++)
        sim_place(205, yy, yy == 106 ? DUST : WATR);
    remove_particle_at(205, 100);
    remove_particle_at(205, 106);
    remove_particle_at(200, 100);
    int s = sim_place(200, 100, WATR);
    particles[s].vy = 1.0f;
    script({1});
    update_particle(s, nullptr);
    EXPECT_TRUE(holds(205, 106, s)); // 5 right, then down through its own kind to the hole
    EXPECT_EQ((int)(particles[s].y + 0.5f), 106);
    EXPECT_FALSE(particles[s].flags & BLOCKED);
}

TEST(Integration, FastPathStopsAtTheFirstBlockedSample) {
    struct Case {
        bool wall, particle;
        float end_x;
    } cases[] = {
        {false, false, 109.66f}, // clear path: x0 + vx, vx = 9.5 + 0.4 x (air pushed to 0.4)
        {false, true, 104.0f},   // a particle 4 pixels on: the sample at 104 stops it, then it
                                 // slides diagonally beside it
        {true, false, 100.0f},   // a wall: every try from the start pixel fails
    };
    for (const Case& c : cases) {
        sim_reset();
        if (c.wall) {
            sim_wall_cells(26, 24, 26, 26, WALL_SOLID);
            simulation_step(nullptr); // marks the wall pixels
        }
        if (c.particle) sim_place(104, 100, METL);
        int s = sim_place(100, 100, STNE);
        particles[s].vx = 10.0f; // 9.5 after the loss; gravity adds 0.3 down
        script({1});
        update_particle(s, nullptr);
        EXPECT_FLOAT_EQ(particles[s].x, c.end_x) << c.wall << c.particle;
        if (c.wall) {
            EXPECT_TRUE(particles[s].flags & BLOCKED);
            EXPECT_FLOAT_EQ(particles[s].vx, 9.66f * -0.1f);
            EXPECT_TRUE(holds(100, 100, s));
        }
    }
}

TEST(SolidMove, NeutronBouncesOffMetalOrIsAbsorbed) {
    struct Case {
        int absorb_draw;
        bool absorbed;
    } cases[] = {{99, true}, {1099, true}, {100, false}, {500, false}};
    for (const Case& c : cases) {
        sim_reset();
        sim_place(102, 100, METL);
        int s = sim_place(100, 100, NEUT);
        particles[s].vx = 1.5f;
        particles[s].vy = 0.0f;
        particles[s].life = 100;
        // Diffusion draws (16384 adds almost nothing), then the absorption chance.
        script({16384, 16384, c.absorb_draw});
        update_particle(s, nullptr);
        if (c.absorbed) {
            EXPECT_EQ(particles[s].type, 0) << c.absorb_draw;
            EXPECT_EQ(entry_at(100, 100), 0u);
            continue;
        }
        ASSERT_EQ(particles[s].type, NEUT);
        EXPECT_FLOAT_EQ(particles[s].x, 98.0f); // mirrored: 2 x - 102
        EXPECT_NEAR(particles[s].vx, -0.99f * 1.5f, 1e-3);
        EXPECT_TRUE(holds(98, 100, s));
        EXPECT_TRUE(particles[s].flags & BLOCKED);
    }
}

TEST(LifeCountdown, ByElement) {
    struct Case {
        int type, ctype, life;
        int type_after, life_after; // type 0: died
    } cases[] = {
        {FIRE, 0, 1, 0, 0},    {FIRE, 0, 0, FIRE, 0},    {LAVA, 0, 1, LAVA, 0},
        {WATR, 0, 1, WATR, 0}, {METL, 0, 1, METL, 0},    {GOO, 0, 1, 0, 0},
        {NEUT, 0, 1, 0, 0},    {SPRK, METL, 1, METL, 4}, {SPRK, WATR, 1, WATR, 64},
        {SPRK, 0, 1, METL, 4}, {SPRK, 77, 1, METL, 4},   {DUST, 0, 5, DUST, 4},
    };
    for (const Case& c : cases) {
        sim_reset();
        int s = sim_place(200, 200, c.type == SPRK ? METL : c.type);
        if (c.type == SPRK) spawn_particle(-1, 200, 200, SPRK);
        particles[s].ctype = c.ctype;
        particles[s].life = c.life;
        particles[s].vx = particles[s].vy = 0.0f;
        update_particle(s, nullptr);
        EXPECT_EQ(particles[s].type, c.type_after) << c.type << " life " << c.life;
        if (c.type_after) {
            EXPECT_EQ(particles[s].life, c.life_after) << c.type;
        }
        EXPECT_EQ(sim_invariant_errors(false), "");
    }
}

TEST(Goo, RestingGooKeepsItsPlaceInStillAirAndWakesUnderPressure) {
    sim_reset();
    int s = sim_place(200, 200, GOO);
    update_particle(s, nullptr);
    EXPECT_EQ(particles[s].x, 200.0f);
    EXPECT_EQ(particles[s].y, 200.0f);
    EXPECT_EQ(particles[s].life, 0);
    air_pressure[50 * CELL_COLS + 50] = 2.0f;
    air_vx[50 * CELL_COLS + 50] = 10.0f;
    script({79});
    update_particle(s, nullptr);
    EXPECT_EQ(particles[s].life, 379);
    // 0.1 of the air (10, lowered by goo's air loss 0.97 first), no drag on top.
    EXPECT_NEAR(particles[s].vx, 0.97f, 1e-5);
    EXPECT_NEAR(particles[s].x, 200.97f, 1e-4);
}

TEST(AirCoupling, ParticlePushesAndIsPushedByItsCell) {
    sim_reset();
    const int c = 50 * CELL_COLS + 50;
    air_vx[c] = 2.0f;
    int s = sim_place(201, 201, DUST);
    particles[s].vx = 1.0f;
    update_particle(s, nullptr);
    EXPECT_FLOAT_EQ(air_vx[c], 2.0f * 0.96f + 0.02f * 1.0f);
    // vx := 0.8 * 1 + 0.7 * air (the air after the coupling)
    EXPECT_FLOAT_EQ(particles[s].vx, 0.7f * (2.0f * 0.96f + 0.02f) + 0.8f);
    // Fire heats the 2 x 2 cells at its pixel; gas fills towards 3.5.
    int f = sim_place(300, 300, FIRE);
    air_pressure[75 * CELL_COLS + 75] = 1.0f;
    update_particle(f, nullptr);
    for (int k :
         {75 * CELL_COLS + 75, 76 * CELL_COLS + 75, 75 * CELL_COLS + 76, 76 * CELL_COLS + 76})
        EXPECT_NEAR(air_pressure[k], (k == 75 * CELL_COLS + 75 ? 1.0f : 0.0f) + 0.001f, 1e-6);
    int g = sim_place(100, 100, GAS);
    air_pressure[25 * CELL_COLS + 25] = 4.0f;
    update_particle(g, nullptr);
    EXPECT_EQ(air_pressure[25 * CELL_COLS + 25], 4.0f);
    EXPECT_NEAR(air_pressure[26 * CELL_COLS + 26], 3.5f * 0.001f, 1e-7);
}

TEST(Destination, LeavingTheInnerAreaKills) {
    struct Case {
        float x, y, vx, vy;
        bool dies;
    } cases[] = {{4.2f, 100, -1.0f, 0, true},
                 {539.0f, 100, 1.0f, 0, true},
                 {100, 4.0f, 0, -0.6f, true},
                 {100, 379.2f, 0, 0.4f, true},
                 {5.2f, 100, -1.0f, 0, false}};
    for (const Case& c : cases) {
        sim_reset();
        int s = sim_place((int)(c.x + 0.5f), (int)(c.y + 0.5f), GOO);
        particles[s].x = c.x;
        particles[s].y = c.y;
        particles[s].vx = c.vx * 2; // goo keeps half
        particles[s].vy = c.vy * 2;
        particles[s].life = 50; // moving goo takes gravity (0) and drag normally
        update_particle(s, nullptr);
        EXPECT_EQ(particles[s].type == 0, c.dies) << c.x << "," << c.y;
        EXPECT_EQ(sim_invariant_errors(false), "");
    }
}

TEST(Destination, AWallInTheBorderBandRefusesLikeAnyOther) {
    // A particle moving into the band stays when the band's wall refuses it, and leaves the
    // world where the band's wall lets it in or there is none.
    struct Case {
        int type, wall;
        float x, y, vx, vy;
        bool dies;
    } cases[] = {
        {GOO, WALL_SOLID, 4.2f, 100, -1.0f, 0, false},
        {GOO, WALL_NONE, 4.2f, 100, -1.0f, 0, true},
        {GOO, WALL_CONDUCTOR, 100, 379.2f, 0, 0.4f, false},
        {GOO, WALL_AIRONLY, 539.0f, 100, 1.0f, 0, false},
        {GOO, WALL_LIQUID, 100, 4.0f, 0, -0.6f, false}, // liquids only: goo is a solid
        {GOO, WALL_SOLIDONLY, 100, 4.0f, 0, -0.6f, false},
        {GOO, WALL_ABSORB, 4.2f, 100, -1.0f, 0, true}, // lets particles in
        {GOO, WALL_FAN, 4.2f, 100, -1.0f, 0, true},
        {GOO, WALL_EWALL, 100, 379.2f, 0, 0.4f, false}, // uncharged: blocks
    };
    for (const Case& c : cases) {
        sim_reset();
        sim_wall_cells(0, 0, CELL_COLS - 1, 0, c.wall);
        sim_wall_cells(0, CELL_ROWS - 1, CELL_COLS - 1, CELL_ROWS - 1, c.wall);
        sim_wall_cells(0, 0, 0, CELL_ROWS - 1, c.wall);
        sim_wall_cells(CELL_COLS - 1, 0, CELL_COLS - 1, CELL_ROWS - 1, c.wall);
        rebuild_map_and_free_list(0);
        wall_pass(nullptr);
        int s = sim_place((int)(c.x + 0.5f), (int)(c.y + 0.5f), c.type);
        Particle& p = particles[s];
        p.x = c.x;
        p.y = c.y;
        p.vx = c.vx * 2; // goo keeps half
        p.vy = c.vy * 2;
        p.life = 50; // moving goo takes gravity (0) and drag normally
        update_particle(s, nullptr);
        EXPECT_EQ(p.type == 0, c.dies)
            << c.type << " wall " << c.wall << " at " << c.x << "," << c.y;
        if (!c.dies) {
            EXPECT_TRUE(in_inner_area(safe_pixel(p.x), safe_pixel(p.y))) << c.wall;
        }
        EXPECT_EQ(sim_invariant_errors(false), "");
    }
}

TEST(Destination, WalledBoxOnTheOuterRingHoldsLikeOneRingIn) {
    // A box of walls on the outermost ring of cells and the same box one ring in, each with a
    // layer of matter inside along every wall: walls that refuse the matter lose none of it.
    struct Case {
        int wall, type;
    } cases[] = {{WALL_SOLID, WATR},
                 {WALL_CONDUCTOR, DUST},
                 {WALL_AIRONLY, GAS},
                 {WALL_SOLIDONLY, OIL},
                 {WALL_LIQUID, DUST}};
    for (const Case& c : cases) {
        int lost[2];
        for (int ring = 0; ring < 2; ring++) {
            sim_reset(7);
            const int r0 = ring, r1x = CELL_COLS - 1 - ring, r1y = CELL_ROWS - 1 - ring;
            sim_wall_cells(r0, r0, r1x, r0, c.wall);
            sim_wall_cells(r0, r1y, r1x, r1y, c.wall);
            sim_wall_cells(r0, r0, r0, r1y, c.wall);
            sim_wall_cells(r1x, r0, r1x, r1y, c.wall);
            const int in0 = (ring + 1) * CELL_SIZE, in_x1 = GRID_WIDTH - 1 - in0,
                      in_y1 = GRID_HEIGHT - 1 - in0;
            for (int y = in0; y <= in_y1; y++)
                for (int x = in0; x <= in_x1; x++)
                    if (x < in0 + 6 || x > in_x1 - 6 || y < in0 + 6 || y > in_y1 - 6)
                        sim_place(x, y, c.type);
            const int before = sim_live();
            sim_frames(150);
            lost[ring] = before - sim_live();
        }
        EXPECT_EQ(lost[0], 0) << "wall " << c.wall << " element " << c.type;
        EXPECT_EQ(lost[1], 0) << "wall " << c.wall << " element " << c.type;
    }
    // Without walls the band still takes what reaches it.
    sim_reset(7);
    for (int x = 4; x < GRID_WIDTH - 4; x++)
        sim_place(x, 378, DUST);
    sim_frames(20);
    EXPECT_EQ(sim_count(DUST), 0);
}

TEST(Paused, NothingMovesButBorderParticlesGo) {
    sim_reset();
    paused = 1;
    int a = sim_place(200, 200, WATR);
    particles[a].vy = 5.0f;
    particles[a].life = 7;
    int b = sim_place(2, 200, DUST);
    uint32_t* fb = sim_framebuffer();
    update_particle(a, fb);
    update_particle(b, fb);
    EXPECT_EQ(particles[a].y, 200.0f);
    EXPECT_EQ(particles[a].life, 7);
    EXPECT_EQ(fb[200 * SCREEN_WIDTH + 200], ElementTable[WATR].colour);
    EXPECT_EQ(particles[b].type, 0);
    EXPECT_EQ(entry_at(2, 200), 0u);
}

TEST(DamagedRecords, NonFiniteOrUnknownValuesNeverHang) {
    struct Case {
        float x, y, vx, vy;
        int type;
    } cases[] = {
        {100, 100, INFINITY, 0, DUST}, {100, 100, NAN, NAN, WATR},    {NAN, 100, 0, 0, DUST},
        {1e30f, -1e30f, 0, 0, STNE},   {100, 100, 1e20f, 1e20f, GAS}, {100, 100, 0, 0, 99},
        {100, 100, 0, 0, -3},
    };
    for (const Case& c : cases) {
        sim_reset();
        int s = sim_place(100, 100, DUST);
        particles[s].x = c.x;
        particles[s].y = c.y;
        particles[s].vx = c.vx;
        particles[s].vy = c.vy;
        particles[s].type = c.type;
        update_particle(s, sim_framebuffer());
        simulation_step(sim_framebuffer());
        EXPECT_EQ(sim_invariant_errors(false), "") << c.type;
    }
}

} // namespace
