// The in-memory picture every part draws into, its primitives and the window output.
#pragma once
#include <cstdint>

#include "sim/pixels.h"

// Window pixels per Framebuffer pixel, 1 or 2; every mouse position read is divided by it.
extern int display_scale;

void blend_pixel(Framebuffer fb, int x, int y, int r, int g, int b, int a);
void sim_blend_pixel(Framebuffer fb, int x, int y, int r, int g, int b, int a);
void sim_add_pixel(Framebuffer fb, int x, int y, int r, int g, int b, int a);
void contrast_pixel(Framebuffer fb, int x, int y);

void draw_rect(Framebuffer fb, int x, int y, int w, int h, int r, int g, int b);
void draw_rect_blend(Framebuffer fb, int x, int y, int w, int h, int r, int g, int b, int a);
void fill_rect_blend(Framebuffer fb, int x, int y, int w, int h, int r, int g, int b, int a);
void clear_rect_inside(Framebuffer fb, int x, int y, int w, int h);
void draw_dotted_vline(Framebuffer fb, int x, int y, int h, int r, int g, int b, int a);
void blit_image(Framebuffer fb, const uint32_t* image, int x, int y, int w, int h, int a);
void contrast_line(Framebuffer fb, int x1, int y1, int x2, int y2);
void contrast_dotted_rect(Framebuffer fb, int x, int y, int w, int h);
// Every dialog dims the picture it opens over once: each channel times 63, shifted right by 8.
void dim_framebuffer(Framebuffer fb);

// Copies the whole Framebuffer to the window at display_scale and updates the window.
void present_frame(Framebuffer fb);
// The 32 x 32 flame icon, 96 bytes per row in the order red, green, blue.
void build_window_icon(uint8_t out[32 * 32 * 3]);
