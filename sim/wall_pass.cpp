#include <cstdint>

#include "sim/draw_particle.h"
#include "sim/step.h"
#include "sim/world.h"

namespace {
inline void put(Framebuffer fb, int x, int y, uint32_t colour) {
    if (fb) fb[y * SCREEN_WIDTH + x] = colour;
}

void sparse_pattern(Framebuffer fb, int x0, int y0, uint32_t colour) {
    put(fb, x0, y0, colour);
    put(fb, x0 + 2, y0, colour);
    put(fb, x0 + 1, y0 + 2, colour);
    put(fb, x0 + 3, y0 + 2, colour);
}

void block_cell(int x0, int y0) {
    for (int dy = 0; dy < CELL_SIZE; dy++)
        for (int dx = 0; dx < CELL_SIZE; dx++)
            particle_grid[pixel_index(x0 + dx, y0 + dy)] = WALL_BLOCKED;
}
} // namespace

void wall_pass(Framebuffer fb) {
    wall_pass_cells(fb, 0, 0, CELL_COLS - 1, CELL_ROWS - 1);
}

// Everything here is per cell, so disjoint rectangles may run on different threads.
void wall_pass_cells(Framebuffer fb, int cx0, int cy0, int cx1, int cy1) {
    for (int cy = cy0; cy <= cy1; cy++) {
        for (int cx = cx0; cx <= cx1; cx++) {
            int c = cy * CELL_COLS + cx;
            int x0 = cx * CELL_SIZE, y0 = cy * CELL_SIZE;
            bool charged = wall_charge[c] != 0;
            switch (wall_grid[c]) {
            case WALL_SOLID:
                block_cell(x0, y0);
                for (int dy = 0; dy < 4; dy++)
                    for (int dx = 0; dx < 4; dx++)
                        put(fb, x0 + dx, y0 + dy, 0x808080);
                break;
            case WALL_ABSORB:
                sparse_pattern(fb, x0, y0, 0x808080);
                break;
            case WALL_LIQUID:
                put(fb, x0, y0, 0xC0C0C0);
                put(fb, x0 + 2, y0, 0xC0C0C0);
                put(fb, x0, y0 + 2, 0xC0C0C0);
                put(fb, x0 + 2, y0 + 2, 0xC0C0C0);
                if (charged) add_glow(c, 16, 16, 16);
                break;
            case WALL_FAN:
                sparse_pattern(fb, x0, y0, 0x8080FF);
                break;
            case WALL_DETECTOR:
                sparse_pattern(fb, x0, y0, 0xFF8080);
                if (charged) {
                    glow_r[c] = 255;
                    add_glow(c, 0, 32, 8);
                }
                break;
            case WALL_EWALL:
                if (!charged) {
                    block_cell(x0, y0);
                    for (int dy = 0; dy < 4; dy++)
                        for (int dx = 0; dx < 4; dx++)
                            if (dy % 2 == 0 || dx % 2 == 0) put(fb, x0 + dx, y0 + dy, 0x808080);
                } else {
                    add_glow(c, 128, 128, 128);
                    put(fb, x0 + 1, y0 + 1, 0x808080);
                    put(fb, x0 + 3, y0 + 1, 0x808080);
                    put(fb, x0 + 1, y0 + 3, 0x808080);
                    put(fb, x0 + 3, y0 + 3, 0x808080);
                }
                break;
            case WALL_CONDUCTOR:
                block_cell(x0, y0);
                for (int dy = 0; dy < 4; dy++)
                    for (int dx = 0; dx < 4; dx++)
                        put(fb, x0 + dx, y0 + dy,
                            (dy % 2 == 0 && dx % 2 == 0) ? 0xC0C0C0 : 0x808080);
                if (charged) add_glow(c, 16, 16, 16);
                break;
            case WALL_AIRONLY:
                sparse_pattern(fb, x0, y0, 0x3C3C3C);
                break;
            case WALL_SOLIDONLY:
                sparse_pattern(fb, x0, y0, 0x575757);
                break;
            default:
                break;
            }
            if (wall_charge[c] && !paused) wall_charge[c]--;
        }
    }
}
