/*
 * Scans the wall grid for streamline starts and follows the air velocity from each one,
 * brightening the pixels it passes and then laying a marker glyph over the trace. A trace reads
 * the velocity of the cell it is in and moves an eighth of it per step. A null picture draws
 * nothing but still counts the steps.
 */
#include "render/streamlines.h"

#include <cstdint>
#include <cstring>

#include "render/text.h"
#include "sim/particle_ops.h"
#include "sim/world.h"

int trace_streamline(Framebuffer fb, int cx, int cy) {
    float fx = (float)(cx * 4 + 2), fy = (float)(cy * 4 + 2);
    int steps = 0;
    for (int k = 0; k < 1024; k++) {
        int px = safe_pixel(fx), py = safe_pixel(fy);
        if (!in_area(px, py)) break;
        if (fb) {
            uint32_t& w = fb[py * SCREEN_WIDTH + px];
            w = add_word(w, 64, 64, 64, 255);
        }
        steps++;
        int ccx = px / CELL_SIZE, ccy = py / CELL_SIZE, cc = ccy * CELL_COLS + ccx;
        // Another start ends the trace only if both its column and row differ from the first
        // cell's. Its pixel is already brightened and counted.
        if (wall_grid[cc] == WALL_STREAM && ccx != cx && ccy != cy) break;
        fx += 0.125f * air_vx[cc];
        fy += 0.125f * air_vy[cc];
    }
    return steps;
}

// True when none of the eight cells from c on is a streamline start.
static inline bool no_stream_start(int c) {
    uint64_t walls;
    std::memcpy(&walls, wall_grid + c, sizeof walls);
    // A matching cell becomes a zero byte, and the next expression is nonzero exactly when some
    // byte is zero: 0x00 - 1 borrows into bit 7, while 0x01 - 1 does not.
    const uint64_t x = walls ^ (0x0101010101010101ull * WALL_STREAM);
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0;
}

void draw_streamlines(Framebuffer fb) {
    static_assert(CELL_COLS % 8 == 0, "rows are whole groups of eight cells");
    for (int cy = 0; cy < CELL_ROWS; cy++) {
        for (int cx = 0; cx < CELL_COLS; cx++) {
            if (cx % 8 == 0 && no_stream_start(cy * CELL_COLS + cx)) {
                // With the loop's own increment this moves on eight cells.
                cx += 7; // most groups hold no start
                continue;
            }
            if (wall_grid[cy * CELL_COLS + cx] != WALL_STREAM) continue;
            trace_streamline(fb, cx, cy);
            if (fb) draw_text(fb, cx * 4, cy * 4 - 2, "\x8D", 255, 255, 255, 128);
        }
    }
}
