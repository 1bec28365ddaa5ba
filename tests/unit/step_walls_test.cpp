/*
 * Tests parts of a simulation step on small hand-built worlds: rebuilding the particle map and
 * free list, the pass that draws walls and marks the pixels they block, and the tracing of
 * streamlines. Cases write straight into the global arrays after sim_reset(), run a single pass or
 * a whole simulation_step(), then compare the map, charges, glow or pixels with fixed values.
 * Where the visiting direction matters, it is passed directly or scripted through main_rng, and
 * the script is detached again after the step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "render/streamlines.h"
#include "render/text.h"

#include "sim/particle_ops.h"
#include "sim/random.h"
#include "sim/step.h"
#include "sim/world.h"
#include "support/sim_world.h"

namespace {

uint32_t pixel(const uint32_t* fb, int x, int y) {
    return fb[y * SCREEN_WIDTH + x];
}

// A map entry holds the slot number above its low eight bits and the type in them. Slots are
// visited upward for r = 0 and downward for r = 1, and a later record overwrites an earlier one on
// the same pixel, so b wins the first time and a the second.
TEST(Rebuild, SharedPixelBelongsToTheSlotVisitedLast) {
    for (int r : {0, 1}) {
        sim_reset();
        int a = sim_place(30, 30, DUST);
        int b = sim_place(31, 30, WATR);
        particles[b].x = 30.2f; // as a damaged or hand-made save may leave it
        rebuild_map_and_free_list(r);
        uint32_t e = particle_grid[30 * GRID_WIDTH + 30];
        int owner = r == 0 ? b : a;
        EXPECT_EQ(e, ((uint32_t)owner << 8) | (uint32_t)particles[owner].type) << "r " << r;
        EXPECT_EQ(particle_grid[30 * GRID_WIDTH + 31], 0u);
    }
}

TEST(Rebuild, SharedPixelsAcrossWorkerChunksFollowTheVisitingOrder) {
    for (int draw : {0, 1}) {
        sim_reset();
        step_worker_count = 3;
        paused = 1; // nothing moves: the step only rebuilds and draws
        for (int k = 0; k < 6000; k++)
            sim_place(10 + k % 500, 10 + k / 500, DUST);
        // Slots far apart in the array (rebuilt by different workers) on the same pixels.
        for (int k = 0; k < 40; k++) {
            // Slots 150000 to 189000 become copies of slots 0 to 273, with another type so that
            // the two of a pair differ. Writing to the array directly bypasses placement, so the
            // map and free list learn of these records at the next rebuild.
            Particle& p = particles[150000 + k * 1000];
            p = particles[k * 7];
            p.type = WATR;
        }
        simulation_step(nullptr); // enough particles now to rebuild in parallel
        // The step's direction comes from a draw, so a script of one value fixes it. The pointer
        // has to be cleared after the step because draw is a loop variable and does not outlive
        // the loop.
        main_rng.script = &draw;
        main_rng.script_len = 1;
        main_rng.script_pos = 0;
        simulation_step(nullptr);
        main_rng.script = nullptr;
        for (int k = 0; k < 40; k++) {
            const Particle& p = particles[k * 7];
            uint32_t e = particle_grid[pixel_index((int)p.x, (int)p.y)];
            int owner = draw == 0 ? 150000 + k * 1000 : k * 7;
            ASSERT_EQ((int)(e >> 8), owner) << "draw " << draw << " pair " << k;
        }
        EXPECT_EQ(sim_invariant_errors(false), "");
        // The placed records fill slots 0 to 5999. A downward visit therefore meets slot 6000 as
        // its last free one and makes it the head; an upward visit ends at the top of the array.
        EXPECT_EQ(free_list_head, draw == 0 ? MAX_PARTICLES - 1 : 6000);
    }
}

TEST(Rebuild, FreeListOrderFollowsTheDirection) {
    sim_reset();
    // The even 2 acts like 0 and the odd 7 like 1. Each free slot visited goes to the front of the
    // list, its life holding the next free index and -1 ending the list, so the slot visited last
    // is the head and the one visited first the tail.
    rebuild_map_and_free_list(2);
    EXPECT_EQ(free_list_head, MAX_PARTICLES - 1);
    EXPECT_EQ(particles[MAX_PARTICLES - 1].life, MAX_PARTICLES - 2);
    EXPECT_EQ(particles[0].life, -1);
    rebuild_map_and_free_list(7);
    EXPECT_EQ(free_list_head, 0);
    EXPECT_EQ(particles[0].life, 1);
    EXPECT_EQ(particles[MAX_PARTICLES - 1].life, -1);
    // Live slots are skipped; an outside record keeps its slot but no map entry.
    int a = sim_place(10, 10, DUST), b = sim_place(11, 10, DUST), c = sim_place(12, 10, DUST);
    // The list now runs upward from slot 0, so the three records took slots 0, 1 and 2. y = 500
    // lies below the grid, yet slot 2 stays in use, which leaves slot 3 as the tail after an
    // upward visit.
    particles[c].y = 500.0f;
    rebuild_map_and_free_list(0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(free_list_head, MAX_PARTICLES - 1);
    EXPECT_EQ(particles[3].life, -1);
    EXPECT_EQ(particle_grid[10 * GRID_WIDTH + 11], ((uint32_t)b << 8) | DUST);
    EXPECT_EQ(particle_grid[10 * GRID_WIDTH + 12], 0u);
    EXPECT_EQ(sim_invariant_errors(), "");
}

// A record is filed at the pixel its position rounds to, as far as -1 < v + 0.5 < the size;
// beyond, and for positions that are not finite numbers, it gets no map entry.
TEST(Rebuild, RecordsNearTheEdgesAreFiledByTheirPixel) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Adding 0.5 and truncating toward zero sets the limits. With a width of 544, 542.51 becomes
    // 543.01 and lands on pixel 543, while 543.5 becomes 544, outside. At the low end -1.4 becomes
    // -0.9 and lands on pixel 0, while -1.5 becomes -1, outside.
    auto edges_of = [&](float size) {
        return std::vector<float>{-1.6f,        -1.5f,       -1.4f, -0.5f,       -0.49f,
                                  0.0f,         0.49f,       0.5f,  size - 1.6f, size - 1.5f,
                                  size - 1.49f, size - 0.5f, size,  2.0e6f,      -2.0e6f,
                                  inf,          -inf,        nan};
    };
    std::vector<std::pair<float, float>> at;
    int row = 20;
    // The x cases get separate rows and the y cases separate columns, so no two records share a
    // pixel and the number of map entries can be compared with the number of records inside.
    for (float x : edges_of((float)GRID_WIDTH))
        at.push_back({x, (float)(row += 2)}); // on rows of their own
    int column = 20;
    for (float y : edges_of((float)GRID_HEIGHT))
        at.push_back({(float)(column += 2), y});
    for (int r : {0, 1}) {
        sim_reset();
        std::vector<int> slots;
        for (size_t k = 0; k < at.size(); k++) {
            // Records are placed side by side on row 200 and then moved by hand. The rebuild has
            // to drop those old entries as well, or the count of entries below comes out too high.
            const int n = sim_place(100 + (int)k, 200, DUST);
            ASSERT_GE(n, 0);
            particles[n].x = at[k].first;
            particles[n].y = at[k].second;
            slots.push_back(n);
        }
        rebuild_map_and_free_list(r);
        int inside = 0;
        for (size_t k = 0; k < slots.size(); k++) {
            const int px = safe_pixel(at[k].first), py = safe_pixel(at[k].second);
            if (!in_area(px, py)) continue;
            inside++;
            EXPECT_EQ(particle_grid[pixel_index(px, py)], ((uint32_t)slots[k] << 8) | DUST)
                << "x " << at[k].first << " y " << at[k].second << " r " << r;
        }
        int entries = 0;
        for (uint32_t e : particle_grid)
            entries += entry_is_particle(e);
        EXPECT_EQ(entries, inside) << "r " << r;
        // Of the 18 values per axis, six from -1.4 to 0.5 and three from size - 1.6 to size - 1.49
        // are inside. The fixed number also keeps the test from passing with the records skipped.
        EXPECT_EQ(inside, 2 * 9); // from -1.4 to size - 1.49 on each axis
    }
}

TEST(Rebuild, WholeStepKeepsTheRebuiltOrderForTheTools) {
    for (int draw : {0, 1}) {
        sim_reset();
        main_rng.script = &draw;
        main_rng.script_len = 1;
        main_rng.script_pos = 0;
        simulation_step(nullptr);
        main_rng.script = nullptr;
        EXPECT_EQ(free_list_head, draw == 0 ? MAX_PARTICLES - 1 : 0);
        EXPECT_EQ(sim_invariant_errors(), "");
    }
}

// Pixel patterns of the wall pass: '#' 0x808080, 'o' 0xC0C0C0, 'x' the code's colour, '.'
// untouched.
TEST(WallPass, PatternsMarksAndGlow) {
    // rows holds the cell's 4 by 4 pixels from top to bottom, blocked tells whether its map
    // entries must be WALL_BLOCKED, and glow is what the pass adds to red, green and blue. For
    // code 7 the charge decides both look and blocking: at 0 it blocks, at 9 it is open and draws
    // exactly the opposite pixels.
    struct Case {
        int code, charge;
        const char* rows[4];
        uint32_t colour;
        bool blocked;
        int glow[3];
    } cases[] = {
        {1, 0, {"####", "####", "####", "####"}, 0, true, {0, 0, 0}},
        {2, 0, {"x.x.", "....", ".x.x", "...."}, 0x808080, false, {0, 0, 0}},
        {3, 0, {"o.o.", "....", "o.o.", "...."}, 0, false, {0, 0, 0}},
        {3, 5, {"o.o.", "....", "o.o.", "...."}, 0, false, {16, 16, 16}},
        {4, 0, {"x.x.", "....", ".x.x", "...."}, 0x8080FF, false, {0, 0, 0}},
        {5, 0, {"....", "....", "....", "...."}, 0, false, {0, 0, 0}},
        {6, 0, {"x.x.", "....", ".x.x", "...."}, 0xFF8080, false, {0, 0, 0}},
        {6, 3, {"x.x.", "....", ".x.x", "...."}, 0xFF8080, false, {255, 32, 8}},
        {7, 0, {"####", "#.#.", "####", "#.#."}, 0, true, {0, 0, 0}},
        {7, 9, {"....", ".#.#", "....", ".#.#"}, 0, false, {128, 128, 128}},
        {8, 0, {"o#o#", "####", "o#o#", "####"}, 0, true, {0, 0, 0}},
        {8, 1, {"o#o#", "####", "o#o#", "####"}, 0, true, {16, 16, 16}},
        {9, 0, {"x.x.", "....", ".x.x", "...."}, 0x3C3C3C, false, {0, 0, 0}},
        {10, 0, {"x.x.", "....", ".x.x", "...."}, 0x575757, false, {0, 0, 0}},
        {255, 0, {"....", "....", "....", "...."}, 0, false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        sim_reset();
        uint32_t* fb = sim_framebuffer();
        const int cx = 7, cy = 5, cell = cy * CELL_COLS + cx;
        wall_grid[cell] = (uint8_t)c.code;
        wall_charge[cell] = (uint8_t)c.charge;
        glow_g[cell] = 240; // saturates, never wraps
        wall_pass(fb);
        for (int dy = 0; dy < 4; dy++) {
            for (int dx = 0; dx < 4; dx++) {
                char k = c.rows[dy][dx];
                uint32_t want = k == '#' ? 0x808080 : k == 'o' ? 0xC0C0C0 : k == 'x' ? c.colour : 0;
                EXPECT_EQ(pixel(fb, 28 + dx, 20 + dy), want)
                    << "code " << c.code << " at " << dx << "," << dy;
                EXPECT_EQ(particle_grid[(20 + dy) * GRID_WIDTH + 28 + dx],
                          c.blocked ? WALL_BLOCKED : 0u)
                    << "code " << c.code;
            }
        }
        EXPECT_EQ(glow_r[cell], c.glow[0]) << "code " << c.code;
        // Starting from 240, adding 16 gives 256 and adding 32 gives 272. Both must stop at 255; a
        // wrapped byte would hold 0 or 16.
        EXPECT_EQ(glow_g[cell], std::min(255, 240 + c.glow[1])) << "code " << c.code;
        EXPECT_EQ(glow_b[cell], c.glow[2]) << "code " << c.code;
        EXPECT_EQ(wall_charge[cell], c.charge ? c.charge - 1 : 0);
    }
}

// The pass over a rectangle tells whether a cell of it can carry charge, as is_conductive does,
// and leaves the cells beyond it alone, wherever the cell falls along the rectangle's rows.
TEST(WallPass, RectangleTellsWhetherItConducts) {
    const int cx = 21, cy = 13;
    // Both ends of a span belong to the rectangle: {cx - 7, cx, cx + 1} has the tested cell as its
    // last column. beyond is the column just past the end, or just before the start in the span
    // that begins at cx - 1.
    struct Span {
        int x0, x1, beyond;
    } spans[] = {{cx - 3, cx + 1, cx + 2}, {cx - 11, cx + 1, cx + 2}, {cx - 1, cx + 11, cx - 2},
                 {cx - 7, cx, cx + 1},     {cx - 4, cx, cx + 1},      {cx - 12, cx, cx + 1}};
    for (const Span& span : spans) {
        for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 255}) {
            for (int charge : {0, 4}) {
                sim_reset();
                const int cell = cy * CELL_COLS + cx, beyond = cy * CELL_COLS + span.beyond;
                wall_grid[cell] = (uint8_t)code;
                wall_charge[cell] = (uint8_t)charge;
                // If the pass strayed onto this charged conductor, its charge would drop from 6 to
                // 5 and its pixels would be marked as blocked.
                wall_grid[beyond] = WALL_CONDUCTOR;
                wall_charge[beyond] = 6;
                EXPECT_EQ(wall_pass_cells(nullptr, span.x0, cy - 2, span.x1, cy + 2),
                          is_conductive(cx, cy))
                    << "code " << code << " charge " << charge << " from " << span.x0;
                EXPECT_EQ(wall_charge[cell], charge ? charge - 1 : 0) << "code " << code;
                EXPECT_EQ(particle_grid[pixel_index(4 * cx, 4 * cy)],
                          code == WALL_SOLID || code == WALL_CONDUCTOR ||
                                  (code == WALL_EWALL && charge == 0)
                              ? WALL_BLOCKED
                              : 0u)
                    << "code " << code << " charge " << charge;
                EXPECT_EQ(wall_charge[beyond], 6);
                EXPECT_EQ(particle_grid[pixel_index(4 * span.beyond, 4 * cy)], 0u);
            }
        }
    }
}

TEST(WallPass, ChargesStayWhilePaused) {
    sim_reset();
    wall_charge[100] = 9;
    wall_grid[100] = WALL_CONDUCTOR;
    paused = 1;
    // The pass also works without a framebuffer. Charge falls by one per running pass, so a paused
    // world can be passed over repeatedly without draining its walls.
    wall_pass(nullptr);
    EXPECT_EQ(wall_charge[100], 9);
    paused = 0;
    wall_pass(nullptr);
    EXPECT_EQ(wall_charge[100], 8);
}

TEST(WallPass, EWallOpensForSixteenFramesAfterACharge) {
    sim_reset();
    const int cx = 50, cy = 40, cell = cy * CELL_COLS + cx;
    wall_grid[cell] = WALL_EWALL;
    // Frame k: the fill charges the cell during the workers' run.
    simulation_step(nullptr);
    // The pass looks at the charge before lowering it. Frame k+1 finds 16, stays open and leaves
    // 15; frame k+16 finds 1, is still open and leaves 0; frame k+17 finds 0 and blocks again.
    wall_charge[cell] = 16;
    for (int frame = 1; frame <= 18; frame++) {
        simulation_step(nullptr);
        bool open = particle_grid[cy * 4 * GRID_WIDTH + cx * 4] != WALL_BLOCKED;
        EXPECT_EQ(open, frame <= 16) << "frame k+" << frame;
    }
}

TEST(WallPass, ParticlesInsideDestroyingWallsDie) {
    // Survival depends on wall and type together: code 3 kills DUST and spares WATR, while code 10
    // does the reverse. While paused, none of them may die.
    struct Case {
        int code, type;
        bool survives;
    } cases[] = {
        {1, DUST, false},  {2, WATR, false}, {3, DUST, false}, {3, WATR, true},  {6, METL, false},
        {6, SPRK, false},  {6, DUST, true},  {7, DUST, false}, {8, WATR, false}, {9, GAS, false},
        {10, WATR, false}, {10, DUST, true}, {4, STNE, true},  {5, WOOD, true},
    };
    for (const Case& c : cases) {
        for (int pause : {0, 1}) {
            sim_reset();
            wall_grid[25 * CELL_COLS + 25] = (uint8_t)c.code;
            int s = sim_place(101, 101, c.type == SPRK ? METL : c.type);
            // A spark case starts from metal on the same pixel, and the check below follows the
            // metal's slot.
            if (c.type == SPRK) spawn_particle(-1, 101, 101, SPRK);
            paused = pause;
            simulation_step(nullptr);
            bool alive = particles[s].type != 0;
            EXPECT_EQ(alive, pause || c.survives)
                << "code " << c.code << " type " << c.type << " paused " << pause;
            EXPECT_EQ(sim_invariant_errors(false), "");
        }
    }
}

TEST(Streamlines, StillAirBrightensTheStartPixelToWhite) {
    sim_reset();
    uint32_t* fb = sim_framebuffer();
    wall_grid[30 * CELL_COLS + 40] = WALL_STREAM;
    // Without wind the trace stays on its start pixel, 4 * 40 + 2 across and 4 * 30 + 2 down,
    // until it reaches 1024 steps. The repeated brightening has to end at full white, and the
    // neighbour stays black.
    EXPECT_EQ(trace_streamline(fb, 40, 30), 1024);
    EXPECT_EQ(pixel(fb, 162, 122), 0xFFFFFFu);
    EXPECT_EQ(pixel(fb, 163, 122), 0u);
    // The whole pass adds the marker glyph over the trace, as draw_text draws it.
    std::vector<uint32_t> expected(fb, fb + SCREEN_WIDTH * SCREEN_HEIGHT);
    // The expected picture is copied before sim_framebuffer() is called again, so the comparison
    // does not rely on that call returning a separate buffer.
    draw_text(expected.data(), 160, 118, "\x8D", 255, 255, 255, 128);
    uint32_t* fb2 = sim_framebuffer();
    draw_streamlines(fb2);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), fb2));
}

// Pixels brightened by one trace, in air blowing (vx, vy) everywhere, with a second streamline
// cell on the path; the trace starts at pixel (162, 122), cell (40, 30).
TEST(Streamlines, PassesCellsOfItsRowOrColumnAndStopsAtOthers) {
    struct Case {
        float vx, vy;
        int other_cx, other_cy; // -1: none
        // The start pixel counts as a step: x from 162 to 543 gives 382, y from 122 to 383 gives
        // 262. At half a pixel a step, y runs from 122 to 383 in 2 * 261 + 1 = 523 positions,
        // since 383.5 already rounds to 384, outside.
        int steps;
    } cases[] = {
        {8, 0, -1, -1, 382},  // one pixel a step to the right edge
        {8, 0, 45, 30, 382},  // same row: passes
        {0, 8, 40, 35, 262},  // same column: passes
        {4, 4, -1, -1, 523},  // half a pixel a step, down and right to the bottom edge
        {4, 4, 43, 33, 20},   // other row and column: stops on its first pixel, (172, 132)
        {-40, 0, -1, -1, 33}, // five pixels a step: x = 162, 157, ..., 2, then -3 is outside
    };
    for (const Case& c : cases) {
        sim_reset();
        wall_grid[30 * CELL_COLS + 40] = WALL_STREAM;
        // With the other cell at (43, 33), the 20th position is 162 + 19 * 0.5 = 171.5 across and
        // 131.5 down, which rounds to that cell's corner pixel. This pixel is still counted before
        // the trace stops.
        if (c.other_cx >= 0) wall_grid[c.other_cy * CELL_COLS + c.other_cx] = WALL_STREAM;
        for (int k = 0; k < CELL_COUNT; k++) {
            air_vx[k] = c.vx;
            air_vy[k] = c.vy;
        }
        EXPECT_EQ(trace_streamline(nullptr, 40, 30), c.steps)
            << c.vx << "," << c.vy << " " << c.other_cx;
    }
}

} // namespace
