// The small square icon button that shows an on/off choice.
#pragma once

#include "render/framebuffer.h"

// A 16 x 16 button at (x, y) showing glyph: a white outline with a white glyph, or when selected
// a white block with the glyph in black.
void draw_toggle_button(Framebuffer fb, int x, int y, int glyph, int selected);
