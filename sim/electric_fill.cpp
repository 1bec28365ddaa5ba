// The electricity fill: charges a whole edge-connected group of conductive wall cells.
#include <vector>

#include "sim/reactions.h"

static bool takes_charge(int cx, int cy) {
    return cx >= 0 && cx < CELL_COLS && cy >= 0 && cy < CELL_ROWS && accepts_charge(cx, cy);
}

void electric_fill(int cx, int cy) {
    if (!takes_charge(cx, cy)) return;
    // Horizontal runs with an explicit stack of seeds, so a large group cannot exhaust the stack.
    std::vector<int> seeds;
    seeds.push_back(cy * CELL_COLS + cx);
    while (!seeds.empty()) {
        int s = seeds.back();
        seeds.pop_back();
        int sx = s % CELL_COLS, sy = s / CELL_COLS;
        if (!takes_charge(sx, sy)) continue; // charged by an earlier run
        int lx = sx, rx = sx;
        while (takes_charge(lx - 1, sy))
            lx--;
        while (takes_charge(rx + 1, sy))
            rx++;
        for (int x = lx; x <= rx; x++)
            wall_charge[sy * CELL_COLS + x] = 16;
        for (int ny = sy - 1; ny <= sy + 1; ny += 2) {
            if (ny < 0 || ny >= CELL_ROWS) continue;
            // One seed per qualifying stretch of the neighbouring row under the run.
            bool in_stretch = false;
            for (int x = lx; x <= rx; x++) {
                bool q = takes_charge(x, ny);
                if (q && !in_stretch) seeds.push_back(ny * CELL_COLS + x);
                in_stretch = q;
            }
        }
    }
}
