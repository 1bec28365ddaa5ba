// World edits behind the mouse: brush dabs, lines, boxes, flood fill and fan directions.
#pragma once

#include "sim/world.h" // the tool ids

// The wall code a tool writes, or -1 for element tools, the sign tool and unknown ids.
int tool_wall_code(int tool);

// One dab centred on pixel (x, y): spawns, erases (tool 0) or paints the one cell under (x, y)
// (wall tools; the radius is ignored). Returns 0 when an element tool failed to spawn somewhere,
// else 1.
int brush(int x, int y, int radius, int tool);
// Dabs along the segment, both ends included; walls and radius-0 lines stay edge-connected.
void draw_line(int x1, int y1, int x2, int y2, int radius, int tool);
// Fills the rectangle spanned by the corners (any order) with radius-1 dabs.
void draw_box(int x1, int y1, int x2, int y2, int tool);
// Scanline fill of the connected region around (x, y). match_element / match_wall are -1 to
// derive them from the tool and the start pixel. Returns 0 when a dab failed or there was
// nothing to erase, else 1.
int flood_fill(int x, int y, int tool, int match_element, int match_wall);
// Gives the fan group connected to the fan cell under (x, y) the velocity drag * 0.005
// (drag_x, drag_y in pixels). Returns 1 when (x, y) lies on a fan cell, else 0 (nothing changes).
int set_fan_direction(int x, int y, int drag_x, int drag_y);
