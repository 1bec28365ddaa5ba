#include "render/streamlines.h"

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
        if (wall_grid[cc] == WALL_STREAM && ccx != cx && ccy != cy) break;
        fx += 0.125f * air_vx[cc];
        fy += 0.125f * air_vy[cc];
    }
    return steps;
}

void draw_streamlines(Framebuffer fb) {
    for (int cy = 0; cy < CELL_ROWS; cy++) {
        for (int cx = 0; cx < CELL_COLS; cx++) {
            if (wall_grid[cy * CELL_COLS + cx] != WALL_STREAM) continue;
            trace_streamline(fb, cx, cy);
            if (fb) draw_text(fb, cx * 4, cy * 4 - 2, "\x8D", 255, 255, 255, 128);
        }
    }
}
