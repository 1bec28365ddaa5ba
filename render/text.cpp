// Glyph and string drawing from the packed two-bit font, and the measures layout depends on.
#include "render/text.h"

#include <cstdint>
#include <cstring>

// The mask keeps a negative code, such as a sign-extended char, inside the 256 offsets.
static const uint8_t* glyph_record(int code) {
    return font_glyphs + font_offsets[code & 255];
}

int char_width(int code) {
    return (int8_t)glyph_record(code)[0];
}

int draw_char(Framebuffer fb, int x, int y, int code, int r, int g, int b, int a) {
    const uint8_t* rec = glyph_record(code);
    int w = (int8_t)rec[0];
    if (w <= 0) return x;
    // Wholly off the picture: only the pen moves (a long title costs no pixel tests). The pen
    // stops at the largest int rather than overflow.
    const int64_t end = (int64_t)x + w;
    if (x >= SCREEN_WIDTH || end <= 0 || y >= SCREEN_HEIGHT || (int64_t)y + FONT_HEIGHT <= 0)
        return end > INT32_MAX ? INT32_MAX : (int)end;
    const uint8_t* data = rec + 1;
    // Coverage 0..3 scales the caller's alpha in thirds: 255 gives 0, 85, 170 and 255.
    const int alpha[4] = {0, a / 3, a * 2 / 3, a};
    const bool inside =
        x >= 0 && x + w <= SCREEN_WIDTH && y >= 0 && y + FONT_HEIGHT <= SCREEN_HEIGHT;
    int bit = 0;
    for (int row = 0; row < FONT_HEIGHT; row++) {
        int py = y + row;
        for (int k = 0; k < w; k++, bit += 2) {
            // Rows are packed without padding, so bit runs on across them: at width 6, row 1
            // starts at bit 12, which is byte 1, shift 4. Clipped pixels must advance it too,
            // which the loop header does even on continue.
            int v = (data[bit >> 3] >> (bit & 7)) & 3;
            int px = x + k;
            if (!inside && (px < 0 || px >= SCREEN_WIDTH || py < 0 || py >= SCREEN_HEIGHT))
                continue;
            // Blank cells still blend with alpha 0, which darkens what lies under them slightly.
            uint32_t& p = fb[py * SCREEN_WIDTH + px];
            p = blend_word(p, r, g, b, alpha[v]);
        }
    }
    return x + w;
}

// The colour a backspace escape selects; 0 when the letter names no colour.
static int escape_colour(char c, int* r, int* g, int* b) {
    switch (c) {
    case 'b':
        *r = 0, *g = 0, *b = 255;
        return 1;
    case 'g':
        *r = 192, *g = 192, *b = 192;
        return 1;
    case 'o':
        *r = 255, *g = 216, *b = 32;
        return 1;
    case 'r':
        *r = 255, *g = 0, *b = 0;
        return 1;
    case 'w':
        *r = 255, *g = 255, *b = 255;
        return 1;
    default:
        return 0;
    }
}

int draw_text(Framebuffer fb, int x, int y, const char* text, int r, int g, int b, int a) {
    int pen = x;
    for (const char* s = text; *s; s++) {
        if (*s == '\n') {
            pen = x;
            y += LINE_HEIGHT;
        } else if (*s == '\b') {
            if (!s[1]) break;
            s++;
            // An unknown letter is swallowed and leaves the colour as it was, so the result is not
            // needed.
            escape_colour(*s, &r, &g, &b);
        } else {
            pen = draw_char(fb, pen, y, (unsigned char)*s, r, g, b, a);
        }
    }
    return pen;
}

// Adds up every byte, with no special case for the line breaks and colour escapes that draw_text
// interprets.
int text_advance(const char* text) {
    int sum = 0;
    for (const char* s = text; *s; s++)
        sum += char_width((unsigned char)*s);
    return sum;
}

int draw_text_ellipsis(Framebuffer fb, int x, int y, int max_width, const char* text, int r, int g,
                       int b, int a) {
    int limit = x + max_width - 5;
    int pen = x;
    for (const char* s = text; *s; s++) {
        int w = char_width((unsigned char)*s);
        // The remaining text is measured only near the edge, and text that fits whole gets no
        // dots. With x 210 and max_width 154, limit is 359: a 6-pixel glyph at pen 353 reaches it,
        // and dots replace the rest if that is wider than 11 pixels.
        if (pen + w >= limit && pen + text_advance(s) > x + max_width) {
            for (int i = 0; i < 3; i++)
                draw_char(fb, pen + 3 * i, y, '.', r, g, b, a);
            // The returned pen is where the dots begin, not where they end.
            return pen;
        }
        pen = draw_char(fb, pen, y, (unsigned char)*s, r, g, b, a);
    }
    return pen;
}

// An empty string gives -1, so callers that need a sum use text_advance.
int text_width(const char* text) {
    return text_advance(text) - 1;
}

int text_width_n(const char* text, int n) {
    int sum = 0;
    for (int i = 0; i < n && text[i]; i++)
        sum += char_width((unsigned char)text[i]);
    return sum - 1;
}

// Finds the caret index nearest to px by splitting each glyph at its middle. With two 6-pixel
// glyphs, px up to 3 gives 0, 4..9 gives 1 and anything beyond gives 2, the length.
int text_index_at(const char* text, int px) {
    int prefix = 0, i = 0;
    for (; text[i]; i++) {
        int w = char_width((unsigned char)text[i]);
        if (prefix + w / 2 >= px) return i;
        prefix += w;
    }
    return i;
}

void show_busy_message(Framebuffer fb, const char* text) {
    int w = text_advance(text);
    int bw = w + 15;
    int bx = (SCREEN_WIDTH - bw) / 2;
    // Clears one pixel more than the outline on each side: the outline covers rows 180..204 and
    // columns bx..bx + bw, and bx + w + 16 is bx + bw + 1.
    for (int yy = 179; yy <= 205; yy++)
        for (int xx = bx - 1; xx <= bx + w + 16; xx++)
            if (xx >= 0 && xx < SCREEN_WIDTH) fb[yy * SCREEN_WIDTH + xx] = 0;
    draw_rect(fb, bx, 180, bw, 24, 192, 192, 192);
    draw_text(fb, bx + 8, 188, text, 192, 192, 240, 255);
    present_frame(fb);
}
