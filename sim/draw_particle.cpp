/*
 * Turns particle records into pixels and, in display mode 3, into amounts added to the per-cell
 * glow arrays. draw_particle converts the float position to a pixel, frees the slot if that pixel
 * lies outside the inner area, and otherwise hands over to draw_particle_at, which picks the look
 * by element and life. That margin is what lets the blend helpers write to neighbouring pixels
 * with no bounds checks of their own.
 */
#include "sim/draw_particle.h"

#include <algorithm>

#include "sim/particle_ops.h"
#include "sim/world.h"

// Summing as int makes 250 + 12 stop at 255 instead of wrapping to 6. Only the top is capped, so d
// must not be negative.
static inline uint8_t sat_add(uint8_t v, int d) {
    int s = v + d;
    return (uint8_t)(s > 255 ? 255 : s);
}

void add_glow(int cell, int r, int g, int b) {
    glow_r[cell] = sat_add(glow_r[cell], r);
    glow_g[cell] = sat_add(glow_g[cell], g);
    glow_b[cell] = sat_add(glow_b[cell], b);
}

static inline void put(Framebuffer fb, int x, int y, uint32_t colour) {
    fb[y * SCREEN_WIDTH + x] = colour;
}

static inline void blend(Framebuffer fb, int x, int y, int r, int g, int b, int a) {
    uint32_t& px = fb[y * SCREEN_WIDTH + x];
    px = blend_word(px, r, g, b, a);
}

static void blend_cross(Framebuffer fb, int x, int y, int r, int g, int b, int a) {
    blend(fb, x - 1, y, r, g, b, a);
    blend(fb, x + 1, y, r, g, b, a);
    blend(fb, x, y - 1, r, g, b, a);
    blend(fb, x, y + 1, r, g, b, a);
}

static void blend_diagonals(Framebuffer fb, int x, int y, int r, int g, int b, int a) {
    blend(fb, x - 1, y - 1, r, g, b, a);
    blend(fb, x + 1, y - 1, r, g, b, a);
    blend(fb, x - 1, y + 1, r, g, b, a);
    blend(fb, x + 1, y + 1, r, g, b, a);
}

void draw_particle_at(int i, int px, int py, Framebuffer fb) {
    const Particle& p = particles[i];
    int t = p.type;
    int L = p.life;
    bool fire_mode = display_mode == 3;
    int cell = cell_index(px, py);
    uint32_t colour = ElementTable[t].colour;
    switch (t) {
    case NEUT:
        if (fire_mode) {
            if (fb) put(fb, px, py, colour);
            add_glow(cell, 0, 8, 12);
        } else if (fb) {
            blend(fb, px, py, 0x20, 0xE0, 0xFF, 192);
            blend_cross(fb, px, py, 0x20, 0xE0, 0xFF, 96);
            blend_diagonals(fb, px, py, 0x20, 0xE0, 0xFF, 32);
        }
        return;
    case FIRE:
        // Fire without life left skips both looks and ends as one plain pixel of its table colour.
        if (L > 0) {
            if (fire_mode) {
                int g = L / 16 <= 192 ? L / 16 : 212;
                int b = L / 32 <= 128 ? L / 32 : 192;
                add_glow(cell, std::min(L / 4, 255), g, b);
            } else if (fb) {
                // The colour fades with life: 150 gives (255, 212, 192), 20 gives (160, 40, 20).
                // Past their thresholds green and blue step to a fixed value.
                int r = std::min(8 * L, 255);
                int g = 2 * L <= 192 ? 2 * L : 212;
                int b = L <= 128 ? L : 192;
                put(fb, px, py, rgb(r, g, b));
                blend_cross(fb, px, py, r, g, b, 96);
                blend_diagonals(fb, px, py, r, g, b, 32);
            }
            return;
        }
        break;
    case LAVA:
        if (L > 0) {
            int r = std::min(2 * L + 224, 255);
            int g = std::min(L + 80, 192);
            int b = std::min(L / 2 + 16, 128);
            if (fb) {
                put(fb, px, py, rgb(r, g, b));
                blend_cross(fb, px, py, r, g, b, 64);
            }
            // Unlike fire, lava draws its pixels in fire mode too; at life 240 the colour (255,
            // 192, 128) adds a glow of (7, 6, 4).
            if (fire_mode) add_glow(cell, r / 32, g / 32, b / 32);
        } else {
            if (fb) put(fb, px, py, colour);
            if (fire_mode) add_glow(cell, 3, i % 2, 0);
        }
        return;
    case SPRK:
        if (fb) put(fb, px, py, colour);
        if (fire_mode) add_glow(cell, 8, 12, 16);
        return;
    default:
        break;
    }
    if (fb) put(fb, px, py, colour);
}

bool draw_particle(int i, Framebuffer fb) {
    const Particle& p = particles[i];
    int px = safe_pixel(p.x), py = safe_pixel(p.y);
    // A position that is not finite has become -1000000 here, so it fails this test before it can
    // index an array.
    if (!in_inner_area(px, py)) {
        release_particle(i, px, py);
        return false;
    }
    draw_particle_at(i, px, py, fb);
    return true;
}
