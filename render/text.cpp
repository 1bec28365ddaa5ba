// Placeholder until the font lands: every glyph is 5 pixels wide and draws nothing.
#include "render/text.h"

#include <cstring>

const int16_t font_offsets[256] = {};
const uint8_t font_glyphs[1] = {5};

int char_width(int) { return 5; }
int draw_char(Framebuffer, int x, int, int, int, int, int, int) { return x + 5; }
int draw_text(Framebuffer, int x, int, const char* text, int, int, int, int) {
    return x + 5 * (int)std::strlen(text);
}
int draw_text_ellipsis(Framebuffer, int x, int, int, const char* text, int, int, int, int) {
    return x + 5 * (int)std::strlen(text);
}
int text_width(const char* text) { return 5 * (int)std::strlen(text) - 1; }
int text_width_n(const char* text, int n) {
    int len = (int)std::strlen(text);
    if (n > len) n = len;
    return 5 * n - 1;
}
int text_index_at(const char*, int) { return 0; }
void show_busy_message(Framebuffer, const char*) {}
