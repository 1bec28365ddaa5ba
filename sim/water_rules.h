// Water's element rules, inline in the update compiled for water: of all the element rules only
// the exchange with the wall across its nearest cell edge and the detector under it apply to
// water, and the heat loop once the exchange made it a spark.
#pragma once
#include "sim/reactions.h"

// The cell across the nearest cell edge of a pixel coordinate: edge pixels look over the edge.
// Without a branch: where a particle stands within its cell is as good as random.
inline int across_edge(int p) {
    const int c = p / CELL_SIZE, r = p % CELL_SIZE;
    return c - (int)(r == 0) + (int)(r == CELL_SIZE - 1);
}

// A resting metal or water particle next to wall cell (cx, cy) takes the spark of a fill: a fill
// sets 16 and each frame's wall pass lowers it before the workers run, so 12 is seen exactly once
// per charging, four frames after the fill.
inline void take_wall_spark(UpdateCtx& ctx, int cx, int cy) {
    Particle& own = particles[ctx.i];
    if (wall_charge[cy * CELL_COLS + cx] == 12 && own.life == 0) {
        own.ctype = ctx.t;
        own.life = 4;
        become(ctx, SPRK);
    }
}

// element_rules for a particle of WATR. Water's update leaves empty_near and other_near unset:
// a spark's heat loop reads them, worked out with the element and the map as they were before
// the rules (the exchange changes the record only).
inline bool water_rules(UpdateCtx& ctx) {
    int cx = across_edge(ctx.x), cy = across_edge(ctx.y);
    if (cx >= 0 && cx < CELL_COLS && cy >= 0 && cy < CELL_ROWS) take_wall_spark(ctx, cx, cy);
    detector_trigger(ctx);
    if (ctx.t == SPRK) {
        neighbourhood_flags(ctx, WATR);
        heat_loop(ctx);
    }
    return ctx.died;
}
