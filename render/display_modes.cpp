#include "render/display_modes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/world.h"

uint32_t* persist_buffer = nullptr;
int persist_phase = 0;
char info_message[64] = "[?]";
int info_message_timer = 0;

int glow_table[12][12];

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

void draw_air_field(Framebuffer fb) {
    for (int cy = 0; cy < CELL_ROWS; cy++)
        for (int cx = 0; cx < CELL_COLS; cx++) {
            int i = cy * CELL_COLS + cx;
            uint32_t c = air_cell_colour(display_mode, air_pressure[i], air_vx[i], air_vy[i]);
            for (int y = 4 * cy; y < 4 * cy + 4; y++) {
                uint32_t* row = fb + y * SCREEN_WIDTH + 4 * cx;
                row[0] = row[1] = row[2] = row[3] = c;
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

// True when no cell glows: then nothing is drawn and the spread leaves every cell at 0.
static bool glow_is_dark() {
    uint8_t any = 0;
    for (int i = 0; i < CELL_COUNT; i++)
        any |= glow_r[i] | glow_g[i] | glow_b[i];
    return any == 0;
}

void draw_fire_glow(Framebuffer fb) {
    if (glow_is_dark()) return; // the usual case in a world without fire: skip the whole pass
    for (int cy = 0; cy < CELL_ROWS; cy++)
        for (int cx = 0; cx < CELL_COLS; cx++) {
            int i = cy * CELL_COLS + cx;
            int r = glow_r[i], g = glow_g[i], b = glow_b[i];
            if (r | g | b) {
                // The 11 x 11 pixels around the cell, clipped to the simulation area.
                const int px0 = 4 * cx - 4, py0 = 4 * cy - 4;
                const int u0 = std::max(1, -px0), u1 = std::min(11, GRID_WIDTH - 1 - px0);
                const int v0 = std::max(1, -py0), v1 = std::min(11, GRID_HEIGHT - 1 - py0);
                for (int v = v0; v <= v1; v++) {
                    uint32_t* row = fb + (py0 + v) * SCREEN_WIDTH + px0;
                    for (int u = u0; u <= u1; u++)
                        row[u] = add_word(row[u], r, g, b, glow_table[v][u]);
                }
            }
            // Updated in place: neighbours above and left already carry this frame's values.
            glow_r[i] = (uint8_t)spread(glow_r, cx, cy);
            glow_g[i] = (uint8_t)spread(glow_g, cx, cy);
            glow_b[i] = (uint8_t)spread(glow_b, cx, cy);
        }
}

void draw_mode_post_pass(Framebuffer fb) {
    if (display_mode == DISPLAY_PERSISTENT)
        update_persist_buffer(fb);
    else if (display_mode == DISPLAY_FIRE)
        draw_fire_glow(fb);
}
