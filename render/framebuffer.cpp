#include "render/framebuffer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/window.h"

int display_scale = 1;

static inline bool in_screen(int x, int y) {
    return x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT;
}
// The simulation area: every row above the tool strip.
static inline bool in_sim(int x, int y) {
    return x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT - MENU_HEIGHT;
}

void blend_pixel(Framebuffer fb, int x, int y, int r, int g, int b, int a) {
    if (!in_screen(x, y)) return;
    uint32_t& p = fb[y * SCREEN_WIDTH + x];
    p = blend_word(p, r, g, b, a);
}

void sim_blend_pixel(Framebuffer fb, int x, int y, int r, int g, int b, int a) {
    if (!in_sim(x, y)) return;
    uint32_t& p = fb[y * SCREEN_WIDTH + x];
    p = blend_word(p, r, g, b, a);
}

void sim_add_pixel(Framebuffer fb, int x, int y, int r, int g, int b, int a) {
    if (!in_sim(x, y)) return;
    uint32_t& p = fb[y * SCREEN_WIDTH + x];
    p = add_word(p, r, g, b, a);
}

void contrast_pixel(Framebuffer fb, int x, int y) {
    if (!in_sim(x, y)) return;
    uint32_t& p = fb[y * SCREEN_WIDTH + x];
    p = contrast_word(p);
}

// The span first..last (inclusive, 64-bit so no sum of coordinates overflows) cut to
// 0..limit - 1; false when nothing of it is on screen.
static inline bool clip_span(int64_t first, int64_t last, int limit, int* lo, int* hi) {
    if (first < 0) first = 0;
    if (last > limit - 1) last = limit - 1;
    if (first > last) return false;
    *lo = (int)first;
    *hi = (int)last;
    return true;
}

// Writes the columns x0..x1 of row y (any values) by op, clipped to the screen.
template <typename Op>
static inline void clipped_row(Framebuffer fb, int64_t y, int64_t x0, int64_t x1, Op op) {
    int lo, hi;
    if (y < 0 || y >= SCREEN_HEIGHT || !clip_span(x0, x1, SCREEN_WIDTH, &lo, &hi)) return;
    uint32_t* row = fb + y * SCREEN_WIDTH;
    for (int i = lo; i <= hi; i++)
        op(row[i]);
}

// Writes the rows y0..y1 of column x by op, clipped to the screen.
template <typename Op>
static inline void clipped_column(Framebuffer fb, int64_t x, int64_t y0, int64_t y1, Op op) {
    int lo, hi;
    if (x < 0 || x >= SCREEN_WIDTH || !clip_span(y0, y1, SCREEN_HEIGHT, &lo, &hi)) return;
    for (int j = lo; j <= hi; j++)
        op(fb[j * SCREEN_WIDTH + x]);
}

// The outline: rows y and y + h over x .. x + w, columns x and x + w over y + 1 .. y + h - 1.
template <typename Op> static void outline(Framebuffer fb, int x, int y, int w, int h, Op op) {
    int64_t x1 = (int64_t)x + w, y1 = (int64_t)y + h;
    clipped_row(fb, y, x, x1, op);
    if (y1 != y) clipped_row(fb, y1, x, x1, op);
    clipped_column(fb, x, (int64_t)y + 1, y1 - 1, op);
    if (x1 != x) clipped_column(fb, x1, (int64_t)y + 1, y1 - 1, op);
}

// The inside of that outline: columns x + 1 .. x + w - 1, rows y + 1 .. y + h - 1.
template <typename Op> static void inside(Framebuffer fb, int x, int y, int w, int h, Op op) {
    int lo, hi;
    if (!clip_span((int64_t)y + 1, (int64_t)y + h - 1, SCREEN_HEIGHT, &lo, &hi)) return;
    for (int j = lo; j <= hi; j++)
        clipped_row(fb, j, (int64_t)x + 1, (int64_t)x + w - 1, op);
}

void draw_rect(Framebuffer fb, int x, int y, int w, int h, int r, int g, int b) {
    uint32_t c = rgb(r, g, b);
    outline(fb, x, y, w, h, [c](uint32_t& p) { p = c; });
}

void draw_rect_blend(Framebuffer fb, int x, int y, int w, int h, int r, int g, int b, int a) {
    // A pixel shared by two sides (w or h of 0) is blended once per side, as drawn pixel by pixel.
    int64_t x1 = (int64_t)x + w, y1 = (int64_t)y + h;
    auto op = [=](uint32_t& p) { p = blend_word(p, r, g, b, a); };
    clipped_row(fb, y, x, x1, op);
    clipped_row(fb, y1, x, x1, op);
    clipped_column(fb, x, (int64_t)y + 1, y1 - 1, op);
    clipped_column(fb, x1, (int64_t)y + 1, y1 - 1, op);
}

void fill_rect_blend(Framebuffer fb, int x, int y, int w, int h, int r, int g, int b, int a) {
    inside(fb, x, y, w, h, [=](uint32_t& p) { p = blend_word(p, r, g, b, a); });
}

void clear_rect_inside(Framebuffer fb, int x, int y, int w, int h) {
    inside(fb, x, y, w, h, [](uint32_t& p) { p = 0; });
}

void draw_dotted_vline(Framebuffer fb, int x, int y, int h, int r, int g, int b, int a) {
    if (x < 0 || x >= SCREEN_WIDTH) return;
    int64_t j = 0;
    if ((int64_t)y + j < 0) j = -(int64_t)y + (((int64_t)y) & 1); // first even step on screen
    for (; j <= h && (int64_t)y + j < SCREEN_HEIGHT; j += 2)
        blend_pixel(fb, x, (int)(y + j), r, g, b, a);
}

void blit_image(Framebuffer fb, const uint32_t* image, int x, int y, int w, int h, int a) {
    int i0, i1, j0, j1;
    if (!clip_span(x, (int64_t)x + w - 1, SCREEN_WIDTH, &i0, &i1)) return;
    if (!clip_span(y, (int64_t)y + h - 1, SCREEN_HEIGHT, &j0, &j1)) return;
    for (int py = j0; py <= j1; py++)
        for (int px = i0; px <= i1; px++) {
            uint32_t c = image[(size_t)(py - y) * w + (px - x)];
            uint32_t& p = fb[py * SCREEN_WIDTH + px];
            p = (a == 255) ? c : blend_word(p, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, a);
        }
}

void contrast_line(Framebuffer fb, int x1, int y1, int x2, int y2) {
    int dx = x2 - x1, dy = y2 - y1;
    bool steep = std::abs(dx) < std::abs(dy);
    // Major and minor coordinates of both ends.
    int ma1 = steep ? y1 : x1, mi1 = steep ? x1 : y1;
    int ma2 = steep ? y2 : x2, mi2 = steep ? x2 : y2;
    if (ma2 < ma1) {
        std::swap(ma1, ma2);
        std::swap(mi1, mi2);
    }
    int major_diff = ma2 - ma1;
    float slope = major_diff == 0 ? 0.0f : (float)std::abs(mi2 - mi1) / (float)major_diff;
    int step = mi1 < mi2 ? 1 : -1;
    float err = 0.0f;
    int minor = mi1;
    for (int m = ma1; m <= ma2; m++) {
        if (steep)
            contrast_pixel(fb, minor, m);
        else
            contrast_pixel(fb, m, minor);
        err += slope;
        if (err >= 0.5f) {
            err -= 1.0f;
            minor += step;
        }
    }
}

void contrast_dotted_rect(Framebuffer fb, int x, int y, int w, int h) {
    for (int i = 0; i < w; i += 2) {
        contrast_pixel(fb, x + i, y);
        contrast_pixel(fb, x + i, y + h - 1);
    }
    for (int j = 2; j < h; j += 2) {
        contrast_pixel(fb, x, y + j);
        contrast_pixel(fb, x + w - 1, y + j);
    }
}

void dim_framebuffer(Framebuffer fb) {
    for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; i++) {
        uint32_t c = fb[i];
        uint32_t r = (((c >> 16) & 0xFF) * 63) >> 8;
        uint32_t g = (((c >> 8) & 0xFF) * 63) >> 8;
        uint32_t b = ((c & 0xFF) * 63) >> 8;
        fb[i] = (r << 16) | (g << 8) | b;
    }
}

void present_frame(Framebuffer fb) {
    present_pixels(fb, SCREEN_WIDTH, SCREEN_HEIGHT);
}

// A flame on black: white-yellow core low down, orange body, dark red tip.
void build_window_icon(uint8_t out[32 * 32 * 3]) {
    std::memset(out, 0, 32 * 32 * 3);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            // Flame outline: a teardrop widest near y = 22, tapering to a point at y = 3.
            float t = (y - 3) / 26.0f; // 0 at the tip, 1 at the base
            if (t < 0 || y > 29) continue;
            float half = 10.5f * std::sin(t * 2.7f) * (t < 0.85f ? 1.0f : (1.0f - (t - 0.85f) * 3.0f));
            float sway = 2.0f * std::sin(t * 5.0f) * (1.0f - t);
            float dx = std::fabs(x + 0.5f - 16.0f - sway);
            if (half <= 0 || dx > half) continue;
            float edge = dx / half;             // 0 on the axis, 1 on the edge
            float heat = (1.0f - edge) * 0.7f + t * 0.6f; // hotter near the base and the axis
            int r, g, b;
            if (heat > 0.95f) {
                r = 255, g = 250, b = 200; // core
            } else if (heat > 0.75f) {
                r = 255, g = 210, b = 60;
            } else if (heat > 0.5f) {
                r = 250, g = 140, b = 20; // orange
            } else if (heat > 0.3f) {
                r = 210, g = 60, b = 10;
            } else {
                r = 130, g = 20, b = 10; // dark red tip and rim
            }
            uint8_t* p = out + (y * 32 + x) * 3;
            p[0] = (uint8_t)r, p[1] = (uint8_t)g, p[2] = (uint8_t)b;
        }
}
