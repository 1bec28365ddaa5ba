#include <cstdint>
#include <cstring>

#include "sim/draw_particle.h"
#include "sim/step.h"
#include "sim/world.h"

namespace {
inline void put(Framebuffer fb, int x, int y, uint32_t colour) {
    if (fb) fb[y * SCREEN_WIDTH + x] = colour;
}

void paint_cell(Framebuffer fb, int x0, int y0, const char* cell, uint32_t a, uint32_t b) {
    for (int k = 0; k < CELL_SIZE * CELL_SIZE; k++)
        if (cell[k] != '.') put(fb, x0 + k % CELL_SIZE, y0 + k / CELL_SIZE, cell[k] == 'a' ? a : b);
}

void paint_look(Framebuffer fb, int x0, int y0, int code) {
    const WallLook& l = wall_looks[code];
    paint_cell(fb, x0, y0, l.cell, l.a, l.b);
}

// True when a byte of a[x0..x1] or of b[x0..x1] is not zero; eight at a time.
bool any_set(const uint8_t* a, const uint8_t* b, int x0, int x1) {
    uint64_t any = 0;
    int x = x0;
    for (; x + 8 <= x1 + 1; x += 8) {
        uint64_t wa, wb;
        std::memcpy(&wa, a + x, 8);
        std::memcpy(&wb, b + x, 8);
        any |= wa | wb;
    }
    for (; x <= x1; x++)
        any |= a[x] | b[x];
    return any != 0;
}

// True when the eight cells from c on hold neither a wall nor a charge.
inline bool no_wall_nor_charge(int c) {
    uint64_t walls, charges;
    std::memcpy(&walls, wall_grid + c, sizeof walls);
    std::memcpy(&charges, wall_charge + c, sizeof charges);
    return (walls | charges) == 0;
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
bool wall_pass_cells(Framebuffer fb, int cx0, int cy0, int cx1, int cy1) {
    bool conductive = false;
    for (int cy = cy0; cy <= cy1; cy++) {
        // Most rows of most worlds hold neither walls nor charges: one look at the row skips them.
        if (!any_set(&wall_grid[cy * CELL_COLS], &wall_charge[cy * CELL_COLS], cx0, cx1)) continue;
        for (int cx = cx0; cx <= cx1; cx++) {
            int c = cy * CELL_COLS + cx;
            if (cx + 8 <= cx1 + 1 && no_wall_nor_charge(c)) {
                cx += 7; // eight cells without a wall or a charge: nothing to draw or count down
                continue;
            }
            int x0 = cx * CELL_SIZE, y0 = cy * CELL_SIZE;
            bool charged = wall_charge[c] != 0;
            const int code = wall_grid[c];
            conductive |= code == WALL_LIQUID || code == WALL_DETECTOR || code == WALL_EWALL ||
                          code == WALL_CONDUCTOR;
            switch (code) {
            case WALL_SOLID:
            case WALL_CONDUCTOR:
                block_cell(x0, y0);
                paint_look(fb, x0, y0, code);
                if (code == WALL_CONDUCTOR && charged) add_glow(c, 16, 16, 16);
                break;
            case WALL_LIQUID:
                paint_look(fb, x0, y0, code);
                if (charged) add_glow(c, 16, 16, 16);
                break;
            case WALL_DETECTOR:
                paint_look(fb, x0, y0, code);
                if (charged) {
                    glow_r[c] = 255;
                    add_glow(c, 0, 32, 8);
                }
                break;
            case WALL_EWALL:
                if (!charged) {
                    block_cell(x0, y0);
                    paint_look(fb, x0, y0, code);
                } else {
                    add_glow(c, 128, 128, 128);
                    paint_cell(fb, x0, y0, EWALL_OPEN_CELL, wall_looks[code].a, 0);
                }
                break;
            case WALL_ABSORB:
            case WALL_FAN:
            case WALL_AIRONLY:
            case WALL_SOLIDONLY:
                paint_look(fb, x0, y0, code);
                break;
            default:
                break;
            }
            if (wall_charge[c] && !paused) wall_charge[c]--;
        }
    }
    return conductive;
}
