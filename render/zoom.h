// Overlays drawn just before presenting: the brush outline and the zoom window.
#pragma once

#include "render/framebuffer.h"

constexpr int ZOOM_SOURCE_SIZE = 16;
constexpr int ZOOM_FACTOR = 8;
constexpr int ZOOM_WINDOW_SIZE = ZOOM_SOURCE_SIZE * ZOOM_FACTOR; // 128

// 0 off, 1 the window shown and following the pointer, 2 fixed in place; the 16 x 16 source
// square and where its magnification is shown.
extern int zoom_state;
extern int zoom_src_x, zoom_src_y;
extern int zoom_win_x, zoom_win_y;

// Contrast outline of where the tool paints at (x, y): the cell for tools that are no element, else
// the edge of the disc of the radius.
void draw_brush_outline(Framebuffer fb, int x, int y, int tool, int radius);
// The 8x magnification of the 16 x 16 square at (zoom_src_x, zoom_src_y), shown at
// (zoom_win_x, zoom_win_y), and the outline of the square; nothing while zoom_state is 0.
void draw_zoom_window(Framebuffer fb);
