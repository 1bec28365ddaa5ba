// Whole-frame scenes for the reaction tests and benchmark: laying out materials and walls, and
// running frames of air and particles headless.
#pragma once
#include <cstdint>

// Empties the world, the map and the air, seeds the main generator, three workers.
void scene_reset(uint32_t seed = 1);
// Fills the pixel rectangle [x0, x1] x [y0, y1] with `type` where empty; returns the count placed.
int fill_rect(int x0, int y0, int x1, int y1, int type);
// Paints wall code `code` on the cell rectangle [cx0, cx1] x [cy0, cy1].
void wall_rect(int cx0, int cy0, int cx1, int cy1, int code);
// A closed box of solid wall cells around the cell rectangle [cx0, cx1] x [cy0, cy1].
void wall_box(int cx0, int cy0, int cx1, int cy1);
// One frame as the main loop runs it: the air boundary pass, the air step, the particle step;
// without air only the particle step runs, so pressures stay as set.
void run_frame(bool with_air = true);
void run_frames(int n, bool with_air = true);
// Live particles of an element (0: every live particle).
int count_type(int type);
// Live particles of an element inside a pixel rectangle.
int count_in(int x0, int y0, int x1, int y1, int type);
// Hash of the particles, the map, the air grids and the charges.
uint64_t world_hash();
// Every family of reactions at work at once, spread over many tiles: a burning forest, sparks
// running through a metal grid, plutonium under pressure, acid, a cloner, ice, explosives, lava.
void build_reaction_scene();
