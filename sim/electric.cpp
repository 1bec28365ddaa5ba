// Sparks: conductors and walls trading charge, detectors, and sparks jumping to touching
// conductors.
#include "sim/water_rules.h"

void wall_exchange(UpdateCtx& ctx) {
    int cx = across_edge(ctx.x), cy = across_edge(ctx.y);
    if (cx < 0 || cx >= CELL_COLS || cy < 0 || cy >= CELL_ROWS) return;
    if (ctx.t == SPRK) {
        if (is_conductive(cx, cy)) queue_electric_fill(ctx, cx, cy);
        return;
    }
    take_wall_spark(ctx, cx, cy);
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
