// The built-in 10-pixel font: glyphs 32..126 and icon glyphs 127..188; codes 189..255, which
// it lacks, draw as a hollow box so that such characters show.
#pragma once
#include <cstdint>

#include "render/framebuffer.h"

constexpr int FONT_HEIGHT = 10;
constexpr int LINE_HEIGHT = 12;

// Glyph records: a signed width byte, then ceil(10 * width / 4) bytes of two-bit coverage values
// (row by row, four pixels to a byte from the low bits). Offsets are indexed by the unsigned byte.
constexpr int FONT_GLYPHS_SIZE = 2750;
extern const int16_t font_offsets[256];
extern const uint8_t font_glyphs[];

int draw_char(Framebuffer fb, int x, int y, int code, int r, int g, int b, int a);
int draw_text(Framebuffer fb, int x, int y, const char* text, int r, int g, int b, int a);
int draw_text_ellipsis(Framebuffer fb, int x, int y, int max_width, const char* text, int r, int g,
                       int b, int a);
// Width in pixels of the glyph of the byte value code & 255 (the placeholder's 6 for 189..255).
int char_width(int code);
int text_width(const char* text);
int text_width_n(const char* text, int n);
int text_index_at(const char* text, int px);
// Sum of the glyph widths of text, without the minus 1 of text_width (0 for an empty string).
int text_advance(const char* text);
// Draws a centred box with text and presents it at once; the caller goes on with slow work.
void show_busy_message(Framebuffer fb, const char* text);
