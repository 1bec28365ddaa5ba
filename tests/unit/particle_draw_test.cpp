/*
 * Checks what draw_particle does with one record: the pixels it writes to the frame buffer, the
 * amounts it adds to the glow arrays, and the removal of a particle standing in the border band.
 * Each case resets the world, places a particle, overwrites fields of its record, draws once and
 * compares with fixed expectations. The overwriting has to follow the placing, because spawning
 * sets a life of its own. Expectations of 0 rely on the reset leaving pixels black and cells
 * without glow.
 */
#include <gtest/gtest.h>

#include "sim/draw_particle.h"
#include "sim/particle_ops.h"
#include "sim/world.h"
#include "support/sim_world.h"

namespace {

uint32_t px(const uint32_t* fb, int x, int y) {
    return fb[y * SCREEN_WIDTH + x];
}
// Blend of colour c at alpha a over black.
uint32_t over_black(uint32_t c, int a) {
    // Red sits in the high byte of the colour word, then green, then blue; the 0 in front is the
    // black background.
    return blend_word(0, (int)(c >> 16) & 0xFF, (int)(c >> 8) & 0xFF, (int)c & 0xFF, a);
}

TEST(DrawParticle, LooksInTheNormalModes) {
    struct Case {
        int type, life;
        uint32_t centre;
        int edge_alpha, diagonal_alpha; // 0: neighbours untouched
        uint32_t halo;                  // colour blended into the neighbours
    } cases[] = {
        {FIRE, 150, 0xFFD4C0, 96, 32, 0xFFD4C0},
        {FIRE, 20, 0xA02814, 96, 32, 0xA02814},
        {FIRE, 0, 0xFF1000, 0, 0, 0},
        {LAVA, 300, 0xFFC080, 64, 0, 0xFFC080},
        {LAVA, 10, rgb(244, 90, 21), 64, 0, rgb(244, 90, 21)},
        {LAVA, 0, 0xE05010, 0, 0, 0},
        {NEUT, 500, over_black(0x20E0FF, 192), 96, 32, 0x20E0FF},
        {SPRK, 4, 0xFFFF80, 0, 0, 0},
        {DUST, 0, 0xFFE0A0, 0, 0, 0},
        {PLNT, 0, 0x0CAC00, 0, 0, 0},
    };
    for (const Case& c : cases) {
        sim_reset();
        uint32_t* fb = sim_framebuffer();
        int s = sim_place(100, 100, c.type == SPRK ? METL : c.type);
        // A spark can only be made from a conductor, so metal is placed first and converted in the
        // same slot, which keeps s valid.
        if (c.type == SPRK) spawn_particle(-1, 100, 100, SPRK);
        particles[s].life = c.life;
        ASSERT_TRUE(draw_particle(s, fb));
        EXPECT_EQ(px(fb, 100, 100), c.centre) << c.type << " life " << c.life;
        uint32_t edge = c.edge_alpha ? over_black(c.halo, c.edge_alpha) : 0;
        uint32_t diag = c.diagonal_alpha ? over_black(c.halo, c.diagonal_alpha) : 0;
        EXPECT_EQ(px(fb, 99, 100), edge) << c.type;
        EXPECT_EQ(px(fb, 100, 101), edge) << c.type;
        EXPECT_EQ(px(fb, 101, 99), diag) << c.type;
        // Two pixels out nothing may be drawn, and the glow cell over (100, 100), at 100 / 4 = 25
        // both ways, must stay empty.
        EXPECT_EQ(px(fb, 102, 100), 0u);
        EXPECT_EQ(glow_r[25 * CELL_COLS + 25] + glow_g[25 * CELL_COLS + 25], 0);
    }
}

// In this mode fire leaves its pixel black and shows through glow alone: life 150 adds 150 / 4 =
// 37 red, 150 / 16 = 9 green and 150 / 32 = 4 blue.
TEST(DrawParticle, FireDisplayFeedsTheGlow) {
    struct Case {
        int type, life, slot_parity;
        bool pixel;
        uint32_t centre;
        int glow[3];
    } cases[] = {
        {FIRE, 150, 0, false, 0, {37, 9, 4}},      {FIRE, 1000, 0, false, 0, {250, 62, 31}},
        {LAVA, 300, 0, true, 0xFFC080, {7, 6, 4}}, {LAVA, 0, 0, true, 0xE05010, {3, 0, 0}},
        {LAVA, 0, 1, true, 0xE05010, {3, 1, 0}},   {NEUT, 500, 0, true, 0x20E0FF, {0, 8, 12}},
        {SPRK, 3, 0, true, 0xFFFF80, {8, 12, 16}}, {DUST, 0, 0, true, 0xFFE0A0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        sim_reset();
        display_mode = 3;
        uint32_t* fb = sim_framebuffer();
        // The filler pushes the tested particle into slot 1. Lava with life 0 adds 0 green from an
        // even slot and 1 from an odd one.
        if (c.slot_parity) sim_place(300, 300, DUST); // takes slot 0
        int s = sim_place(101, 102, c.type == SPRK ? METL : c.type);
        if (c.type == SPRK) spawn_particle(-1, 101, 102, SPRK);
        ASSERT_EQ(s % 2, c.slot_parity);
        particles[s].life = c.life;
        const int cell = 25 * CELL_COLS + 25;
        glow_b[cell] = 250; // saturates at 255
        draw_particle(s, fb);
        EXPECT_EQ(px(fb, 101, 102), c.pixel ? c.centre : 0u) << c.type << " life " << c.life;
        EXPECT_EQ(glow_r[cell], c.glow[0]) << c.type;
        EXPECT_EQ(glow_g[cell], c.glow[1]) << c.type;
        // Fire's 4 gives 254, while the spark's 16 would give 266 and has to stop at 255.
        EXPECT_EQ(glow_b[cell], std::min(255, 250 + c.glow[2])) << c.type;
    }
}

TEST(DrawParticle, BorderBandKillsWithoutDrawing) {
    struct Case {
        float x, y;
        bool dies;
    } cases[] = {{3.0f, 100, true}, {4.0f, 100, false},   {539.0f, 100, false}, {539.6f, 100, true},
                 {100, 3.4f, true}, {100, 379.4f, false}, {100, 379.5f, true},  {3.6f, 100, false}};
    for (const Case& c : cases) {
        sim_reset();
        uint32_t* fb = sim_framebuffer();
        // The rounded pixel decides: 539.6 becomes 540 and dies, 379.4 becomes 379 and lives.
        // Placing on that same pixel keeps map and record in agreement.
        int x = (int)(c.x + 0.5f), y = (int)(c.y + 0.5f);
        int s = sim_place(x, y, DUST);
        particles[s].x = c.x;
        particles[s].y = c.y;
        bool drawn = draw_particle(s, fb);
        EXPECT_EQ(!drawn, c.dies) << c.x << "," << c.y;
        EXPECT_EQ(particles[s].type == 0, c.dies);
        EXPECT_EQ(px(fb, x, y), c.dies ? 0u : 0xFFE0A0u);
        EXPECT_EQ(sim_invariant_errors(), "");
    }
}

} // namespace
