// The element rules of the particle update, split by family; element_rules() runs them in order.
#pragma once
#include "sim/update.h"

// Heat and phase changes.
void pressure_phase_changes(UpdateCtx& ctx);
// Ice and snow freezing water next to them, snow melting in water.
void freeze_water(UpdateCtx& ctx);
// Fire, lava, sparks and a neutron that split plutonium acting on their 5 x 5 neighbourhood.
// True when the particle died (quenched fire).
bool heat_loop(UpdateCtx& ctx);

// Electricity.
// Metal, water and sparks exchanging charge with the wall cell across their nearest cell edge.
void wall_exchange(UpdateCtx& ctx);
// A particle standing in an uncharged detector cell charges its group. Inline: water's update
// runs it for every particle.
inline void detector_trigger(UpdateCtx& ctx) {
    if (wall_grid[ctx.c] == WALL_DETECTOR && wall_charge[ctx.c] <= 7)
        queue_electric_fill(ctx, ctx.cx, ctx.cy);
}
// The spark of the heat loop offering its charge to neighbour slot n at offset (dx, dy).
void spark_neighbour(UpdateCtx& ctx, int n, int dx, int dy);

// Plutonium and neutrons.
void plutonium_decay(UpdateCtx& ctx);
// Moderation, fission and transmutation; returns the number of fissions caused.
int neutron_rules(UpdateCtx& ctx);

// Cloner, plants and acid.
void clone_rules(UpdateCtx& ctx);
void plant_growth(UpdateCtx& ctx);
void acid_rules(UpdateCtx& ctx);

// Sets the particle's element in its record and in the update.
inline void become(UpdateCtx& ctx, int type) {
    set_particle_type(ctx.i, type);
    ctx.t = type;
}

// The live slot behind a neighbour's map entry, or -1. Entries that name a freed slot (a bounced
// particle can leave one behind until the next rebuild) or the particle itself are not neighbours,
// so a rule never brings a free slot back to life; nor is a record without an element row.
inline int neighbour_slot(const UpdateCtx& ctx, uint32_t e) {
    int n = entry_slot(e);
    if (n < 0 || n == ctx.i) return -1;
    int type = particles[n].type;
    if (type <= 0 || type >= ELEMENT_COUNT) return -1;
    return n;
}

// Visits the neighbours of the start pixel within `radius` (1 or 2), column by column from the
// left and top to bottom within a column, skipping the centre, pixels outside the area, row 0 and
// entries that are not live particles. f(n, px, py, dx, dy, entry) returns true to stop the loop.
template <class F> inline void for_each_neighbour(const UpdateCtx& ctx, int radius, F&& f) {
    for (int dx = -radius; dx <= radius; dx++) {
        int px = ctx.x + dx;
        if (px < 0 || px >= GRID_WIDTH) continue;
        for (int dy = -radius; dy <= radius; dy++) {
            if (dx == 0 && dy == 0) continue;
            int py = ctx.y + dy;
            if (py <= 0 || py >= GRID_HEIGHT) continue;
            uint32_t e = particle_grid[pixel_index(px, py)];
            int n = neighbour_slot(ctx, e);
            if (n < 0) continue;
            if (f(n, px, py, dx, dy, e)) return;
        }
    }
}
