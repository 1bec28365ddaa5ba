#include "render/display_modes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/world.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

uint32_t* persist_buffer = nullptr;
int persist_phase = 0;
char info_message[64] = "[?]";
int info_message_timer = 0;

int glow_table[12][12];
// The same weights, each repeated for the blue, green and red bytes of a pixel word (0 for its
// top byte), so that four pixels' channels are weighted at once.
static uint16_t glow_lanes[12][12][4];

void build_glow_table() {
    // A(n): the 8-tap Gaussian (offsets -4..3) summed over the cell pixels that reach table index
    // n.
    double a[12];
    for (int n = 0; n < 12; n++) {
        double sum = 0.0;
        for (int d = -4; d <= 3; d++) {
            int k = n - 4 - d;
            if (k >= 0 && k <= 3) sum += std::exp(-(double)(d * d) / 10.0);
        }
        a[n] = sum;
    }
    for (int r = 0; r < 12; r++)
        for (int c = 0; c < 12; c++)
            glow_table[r][c] = (int)(15.9375 * a[r] * a[c]);
    for (int r = 0; r < 12; r++)
        for (int c = 0; c < 12; c++) {
            const uint16_t w = (uint16_t)glow_table[r][c];
            glow_lanes[r][c][0] = glow_lanes[r][c][1] = glow_lanes[r][c][2] = w;
            glow_lanes[r][c][3] = 0;
        }
}

void clear_persist_buffer() {
    if (persist_buffer) std::memset(persist_buffer, 0, sizeof(uint32_t) * GRID_WIDTH * GRID_HEIGHT);
}

void clear_glow() {
    std::memset(glow_r, 0, sizeof(glow_r));
    std::memset(glow_g, 0, sizeof(glow_g));
    std::memset(glow_b, 0, sizeof(glow_b));
}

void set_display_mode(int mode) {
    info_message_timer = 51;
    display_mode = mode;
    const char* name = "Velocity Display";
    if (mode == DISPLAY_PRESSURE) {
        name = "Pressure Display";
    } else if (mode == DISPLAY_PERSISTENT) {
        clear_persist_buffer();
        name = "Persistent Display";
    } else if (mode == DISPLAY_FIRE) {
        clear_glow();
        name = "Fire Display";
    }
    std::snprintf(info_message, sizeof(info_message), "%s", name);
}

int field_intensity(float v) {
    if (v > 8.0f) return 255;
    if (!(v > 0.0f)) return 0; // also catches NaN
    return (int)(v * 31.875f);
}

uint32_t air_cell_colour(int mode, float pressure, float vx, float vy) {
    if (mode == DISPLAY_PRESSURE) {
        if (pressure > 0.0f) return rgb(field_intensity(pressure), 0, 0);
        return rgb(0, 0, field_intensity(-pressure));
    }
    int g = pressure >= 0.0f ? field_intensity(pressure) : 0;
    return rgb(field_intensity(std::fabs(vx)), g, field_intensity(std::fabs(vy)));
}

// Four cells' values at once: the same float comparisons and product as field_intensity.
typedef float f4 __attribute__((vector_size(16)));
typedef int32_t i4 __attribute__((vector_size(16)));

static inline f4 load4(const float* p) {
    f4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

static inline i4 field_intensity4(f4 v) {
    const f4 zero = {0.0f, 0.0f, 0.0f, 0.0f}, full = {8.0f, 8.0f, 8.0f, 8.0f};
    const i4 lit = (v > zero) & ~(v > full); // false for not a number
    const f4 scaled = (f4)((i4)v & lit) * f4{31.875f, 31.875f, 31.875f, 31.875f};
    return (__builtin_convertvector(scaled, i4) & lit) | ((v > full) & 255);
}

// Both modes' colours as field_intensity gives them: a channel of a value on the wrong side of
// zero is 0 already, so pressure is red for its positive and blue for its negative values, and
// the velocity's green needs no test of the pressure's sign.
static inline i4 air_colours4(int mode, int i) {
    const f4 p = load4(air_pressure + i);
    if (mode == DISPLAY_PRESSURE) return (field_intensity4(p) << 16) | field_intensity4(-p);
    const i4 magnitude = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    const f4 ax = (f4)((i4)load4(air_vx + i) & magnitude);
    const f4 ay = (f4)((i4)load4(air_vy + i) & magnitude);
    return (field_intensity4(ax) << 16) | (field_intensity4(p) << 8) | field_intensity4(ay);
}

void draw_air_field(Framebuffer fb) {
    static_assert(CELL_COLS % 4 == 0, "rows are whole groups of four cells");
    const int mode = display_mode == DISPLAY_PRESSURE ? DISPLAY_PRESSURE : DISPLAY_VELOCITY;
    for (int cy = 0; cy < CELL_ROWS; cy++)
        for (int cx = 0; cx < CELL_COLS; cx += 4) {
            const i4 colours = air_colours4(mode, cy * CELL_COLS + cx);
            for (int n = 0; n < 4; n++) {
                const uint32_t c = (uint32_t)colours[n];
                for (int y = 4 * cy; y < 4 * cy + 4; y++) {
                    uint32_t* row = fb + y * SCREEN_WIDTH + 4 * (cx + n);
                    row[0] = row[1] = row[2] = row[3] = c;
                }
            }
        }
}

void draw_mode_background(Framebuffer fb) {
    const size_t bytes = sizeof(uint32_t) * GRID_WIDTH * GRID_HEIGHT;
    switch (display_mode) {
    case DISPLAY_VELOCITY:
    case DISPLAY_PRESSURE:
        draw_air_field(fb);
        break;
    case DISPLAY_PERSISTENT:
        std::memcpy(fb, persist_buffer, bytes); // the area's rows are as wide as the Framebuffer
        break;
    default:
        std::memset(fb, 0, bytes);
        break;
    }
}

void update_persist_buffer(Framebuffer fb) {
    const int n = GRID_WIDTH * GRID_HEIGHT;
    if (persist_phase == 0) {
        for (int i = 0; i < n; i++) {
            uint32_t p = fb[i];
            // Lower every non-zero channel by one; a zero channel stays zero.
            uint32_t dec = 0;
            if (p & 0xFF0000u) dec |= 0x010000u;
            if (p & 0x00FF00u) dec |= 0x000100u;
            if (p & 0x0000FFu) dec |= 0x000001u;
            persist_buffer[i] = (p & 0xFFFFFFu) - dec;
        }
    } else {
        std::memcpy(persist_buffer, fb, sizeof(uint32_t) * n);
    }
    persist_phase = (persist_phase + 1) % 3;
}

static inline int spread(const uint8_t* g, int cx, int cy) {
    int sum = g[cy * CELL_COLS + cx];
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            if (dx == 0 && dy == 0) continue;
            int nx = cx + dx, ny = cy + dy;
            if (nx < 0 || nx >= CELL_COLS || ny < 0 || ny >= CELL_ROWS) continue;
            sum += g[ny * CELL_COLS + nx] / 8;
        }
    int v = sum >> 1;
    return v > 4 ? v - 4 : 0;
}

// The same for a cell off the grid's edge, whose eight neighbours all exist.
static inline int spread_inner(const uint8_t* g, int i) {
    const uint8_t* up = g + i - CELL_COLS;
    const uint8_t* down = g + i + CELL_COLS;
    const int sum = g[i] + up[-1] / 8 + up[0] / 8 + up[1] / 8 + g[i - 1] / 8 + g[i + 1] / 8 +
                    down[-1] / 8 + down[0] / 8 + down[1] / 8;
    const int v = sum >> 1;
    return v > 4 ? v - 4 : 0;
}

// True when no cell glows: then nothing is drawn and the spread leaves every cell at 0.
static bool glow_is_dark() {
    uint8_t any = 0;
    for (int i = 0; i < CELL_COUNT; i++)
        any |= glow_r[i] | glow_g[i] | glow_b[i];
    return any == 0;
}

#if defined(__SSE2__)
// add_word on the 16-bit channels of two pixels: (old * 255 + c * a) >> 8, at most 255. Both
// products fit 16 bits (a is at most 193), and a sum past 16 bits saturates to 65535, which
// shifts down to the same 255 as the clamp.
static inline __m128i add_channels(__m128i old, __m128i colour, __m128i weights) {
    const __m128i sum =
        _mm_adds_epu16(_mm_mullo_epi16(old, _mm_set1_epi16(255)), _mm_mullo_epi16(colour, weights));
    return _mm_srli_epi16(sum, 8);
}

// One row of a cell's unclipped glow: the 11 pixels from row on, with the weights w (w[0] for
// the first pixel), each pixel exactly as add_word leaves it (its top byte cleared).
static inline void glow_row(uint32_t* row, const uint16_t (*w)[4], __m128i colour) {
    const __m128i zero = _mm_setzero_si128(), low24 = _mm_set1_epi32(0x00FFFFFF);
    for (int u = 0; u < 8; u += 4) {
        const __m128i px = _mm_loadu_si128((const __m128i*)(row + u));
        const __m128i lo = add_channels(_mm_unpacklo_epi8(px, zero), colour,
                                        _mm_loadu_si128((const __m128i*)w[u]));
        const __m128i hi = add_channels(_mm_unpackhi_epi8(px, zero), colour,
                                        _mm_loadu_si128((const __m128i*)w[u + 2]));
        _mm_storeu_si128((__m128i*)(row + u), _mm_and_si128(_mm_packus_epi16(lo, hi), low24));
    }
    const __m128i two = _mm_loadl_epi64((const __m128i*)(row + 8));
    const __m128i two_out =
        add_channels(_mm_unpacklo_epi8(two, zero), colour, _mm_loadu_si128((const __m128i*)w[8]));
    _mm_storel_epi64((__m128i*)(row + 8), _mm_and_si128(_mm_packus_epi16(two_out, zero), low24));
    const __m128i one = _mm_cvtsi32_si128((int)row[10]);
    const __m128i one_out =
        add_channels(_mm_unpacklo_epi8(one, zero), colour, _mm_loadl_epi64((const __m128i*)w[10]));
    row[10] = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(one_out, zero)) & 0x00FFFFFFu;
}
#endif

// The glow of one cell over the 11 x 11 pixels around it, clipped to the simulation area.
static void draw_glow_cell(Framebuffer fb, int cx, int cy, int r, int g, int b) {
    const int px0 = 4 * cx - 4, py0 = 4 * cy - 4;
    const int u0 = std::max(1, -px0), u1 = std::min(11, GRID_WIDTH - 1 - px0);
    const int v0 = std::max(1, -py0), v1 = std::min(11, GRID_HEIGHT - 1 - py0);
#if defined(__SSE2__)
    if (u0 == 1 && u1 == 11) {
        const __m128i colour =
            _mm_setr_epi16((short)b, (short)g, (short)r, 0, (short)b, (short)g, (short)r, 0);
        for (int v = v0; v <= v1; v++)
            glow_row(fb + (py0 + v) * SCREEN_WIDTH + px0 + 1, glow_lanes[v] + 1, colour);
        return;
    }
#endif
    for (int v = v0; v <= v1; v++) {
        uint32_t* row = fb + (py0 + v) * SCREEN_WIDTH + px0;
        for (int u = u0; u <= u1; u++)
            row[u] = add_word(row[u], r, g, b, glow_table[v][u]);
    }
}

// True when no cell of row cy glows.
static bool row_is_dark(int cy) {
    static_assert(CELL_COLS % 8 == 0, "rows are whole groups of eight cells");
    uint64_t any = 0;
    for (int i = cy * CELL_COLS; i < (cy + 1) * CELL_COLS; i += 8) {
        uint64_t r, g, b;
        std::memcpy(&r, glow_r + i, sizeof r);
        std::memcpy(&g, glow_g + i, sizeof g);
        std::memcpy(&b, glow_b + i, sizeof b);
        any |= r | g | b;
    }
    return any == 0;
}

void draw_fire_glow(Framebuffer fb) {
    if (glow_is_dark()) return; // the usual case in a world without fire: skip the whole pass
    // A dark row between dark rows draws nothing and spreads nothing: every cell stays at 0.
    bool above_dark = true, here_dark = row_is_dark(0);
    for (int cy = 0; cy < CELL_ROWS; cy++) {
        const bool below_dark = cy + 1 == CELL_ROWS || row_is_dark(cy + 1);
        if (above_dark && here_dark && below_dark) {
            here_dark = below_dark;
            continue;
        }
        for (int cx = 0; cx < CELL_COLS; cx++) {
            int i = cy * CELL_COLS + cx;
            int r = glow_r[i], g = glow_g[i], b = glow_b[i];
            if (r | g | b) draw_glow_cell(fb, cx, cy, r, g, b);
            // Updated in place: neighbours above and left already carry this frame's values.
            if (cx >= 1 && cx <= CELL_COLS - 2 && cy >= 1 && cy <= CELL_ROWS - 2) {
                glow_r[i] = (uint8_t)spread_inner(glow_r, i);
                glow_g[i] = (uint8_t)spread_inner(glow_g, i);
                glow_b[i] = (uint8_t)spread_inner(glow_b, i);
            } else {
                glow_r[i] = (uint8_t)spread(glow_r, cx, cy);
                glow_g[i] = (uint8_t)spread(glow_g, cx, cy);
                glow_b[i] = (uint8_t)spread(glow_b, cx, cy);
            }
        }
        above_dark = row_is_dark(cy);
        here_dark = below_dark;
    }
}

void draw_mode_post_pass(Framebuffer fb) {
    if (display_mode == DISPLAY_PERSISTENT)
        update_persist_buffer(fb);
    else if (display_mode == DISPLAY_FIRE)
        draw_fire_glow(fb);
}
