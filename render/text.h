// The built-in 10-pixel font: glyphs 32..126 and icon glyphs 127..188.
#pragma once
#include <cstdint>

#include "render/framebuffer.h"

constexpr int FONT_HEIGHT = 10;
constexpr int LINE_HEIGHT = 12;

extern const int16_t font_offsets[256];
extern const uint8_t font_glyphs[];

int draw_char(Framebuffer fb, int x, int y, int code, int r, int g, int b, int a);
int draw_text(Framebuffer fb, int x, int y, const char* text, int r, int g, int b, int a);
int draw_text_ellipsis(Framebuffer fb, int x, int y, int max_width, const char* text, int r, int g, int b,
                       int a);
int char_width(int code);
int text_width(const char* text);
int text_width_n(const char* text, int n);
int text_index_at(const char* text, int px);
void show_busy_message(Framebuffer fb, const char* text);
