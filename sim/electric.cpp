// Sparks: conductors and walls trading charge, detectors, and sparks jumping to touching
// conductors.
#include "sim/reactions.h"

// The cell across the nearest cell edge of a pixel coordinate: edge pixels look over the edge.
static int across_edge(int p) {
    int c = p / CELL_SIZE;
    if (p % CELL_SIZE == 0) return c - 1;
    if (p % CELL_SIZE == CELL_SIZE - 1) return c + 1;
    return c;
}

void wall_exchange(UpdateCtx& ctx) {
    int cx = across_edge(ctx.x), cy = across_edge(ctx.y);
    if (cx < 0 || cx >= CELL_COLS || cy < 0 || cy >= CELL_ROWS) return;
    Particle& own = particles[ctx.i];
    if (ctx.t == SPRK) {
        if (is_conductive(cx, cy)) queue_electric_fill(ctx, cx, cy);
        return;
    }
    // A fill sets 16 and each frame's wall pass lowers it before the workers run, so 12 is seen
    // exactly once per charging, four frames after the fill.
    if (wall_charge[cy * CELL_COLS + cx] == 12 && own.life == 0) {
        own.ctype = ctx.t;
        own.life = 4;
        become(ctx, SPRK);
    }
}

void detector_trigger(UpdateCtx& ctx) {
    if (wall_grid[ctx.c] == WALL_DETECTOR && wall_charge[ctx.c] <= 7)
        queue_electric_fill(ctx, ctx.cx, ctx.cy);
}

void spark_neighbour(UpdateCtx& ctx, int n, int dx, int dy) {
    if ((dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) == 4) return; // corners never take a spark
    Particle& nb = particles[n];
    if (nb.life != 0) return; // resting conductor
    int life = particles[ctx.i].life;
    // A neighbour with a lower slot has had its own update already in slot order, which the
    // one-step-later threshold makes up for.
    bool earlier = n < ctx.i;
    if (nb.type == METL && (life <= 2 || (life == 3 && earlier))) {
        set_particle_type(n, SPRK);
        nb.life = 4;
        nb.ctype = METL;
    } else if (nb.type == WATR && (life <= 1 || (life == 2 && earlier))) {
        set_particle_type(n, SPRK);
        nb.life = 6;
        nb.ctype = WATR;
    }
}
