/*
 * Draws an icon button in one of two looks that cover the same 16 x 16 pixels, since a draw_rect
 * size of 15 includes the far edge.
 */
#include "ui/toggle_button.h"

#include "render/text.h"

void draw_toggle_button(Framebuffer fb, int x, int y, int glyph, int selected) {
    if (!selected) {
        draw_rect(fb, x, y, 15, 15, 255, 255, 255);
        draw_char(fb, x + 3, y + 2, glyph, 255, 255, 255, 255);
        return;
    }
    for (int yy = y; yy <= y + 15; yy++)
        for (int xx = x; xx <= x + 15; xx++)
            blend_pixel(fb, xx, yy, 255, 255, 255, 255);
    draw_char(fb, x + 3, y + 2, glyph, 0, 0, 0, 255);
}
