// Drawing one particle into the framebuffer and feeding the fire display's glow.
#pragma once
#include "sim/pixels.h"
#include "sim/world.h"

// Kills the particle when it stands in the 4-pixel border band; otherwise draws it (fb may be
// null: only the glow is fed). Returns false when the particle died.
bool draw_particle(int i, Framebuffer fb);
// The look of slot i at pixel (px, py), which lies inside the inner area.
void draw_particle_at(int i, int px, int py, Framebuffer fb);
// True when pixel (px, py) lies in the inner area, 4 pixels from every edge.
inline bool in_inner_area(int px, int py) {
    return px >= 4 && px <= 539 && py >= 4 && py <= 379;
}
// True for the elements whose look is one pixel of their table colour and no glow, in every mode.
inline bool plain_look(int t) {
    return t != NEUT && t != FIRE && t != LAVA && t != SPRK;
}
// Saturating add to the glow accumulators of one cell.
void add_glow(int cell, int r, int g, int b);
