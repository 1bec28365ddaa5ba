// The heat loop: fire, lava, sparks and fission neutrons igniting, melting, quenching and boiling.
#include "sim/reactions.h"

// Own dies back on its start pixel, where its map entry still is.
static bool die_at_start(UpdateCtx& ctx) {
    particles[ctx.i].x = ctx.x0f;
    particles[ctx.i].y = ctx.y0f;
    kill_own(ctx);
    return true;
}

// Fire dies and lava turns to stone when they meet water, ice or snow; true when the loop ends.
static bool quench_own(UpdateCtx& ctx) {
    if (ctx.t == FIRE) return die_at_start(ctx);
    if (ctx.t == LAVA) {
        become(ctx, STNE);
        particles[ctx.i].life = 0;
        return true;
    }
    return false;
}

bool heat_loop(UpdateCtx& ctx) {
    Particle& own = particles[ctx.i];
    for_each_neighbour(ctx, 2, [&](int n, int px, int py, int dx, int dy, uint32_t) {
        int nc = cell_index(px, py);
        if (wall_grid[nc] != WALL_NONE && wall_grid[nc] != WALL_STREAM) return false;
        Particle& nb = particles[n];
        int rt = nb.type;
        const ElementRow& row = ElementTable[rt];
        bool cold_lava = ctx.t == LAVA && own.life <= 0;

        bool may_ignite = (ctx.empty_near || row.explosive != 0) &&
                          !(cold_lava && (rt == METL || rt == STNE)) && row.flammable != 0;
        if (may_ignite && ctx_rand(ctx) % 1000 < row.flammable + (int)(10.0f * air_pressure[nc])) {
            set_particle_type(n, FIRE);
            nb.life = ctx_rand(ctx) % 80 + 180;
            if (row.explosive != 0) air_pressure[ctx.c] += 0.25f;
            return false;
        }
        if (ctx.t == SPRK) {
            spark_neighbour(ctx, n, dx, dy);
            return false;
        }
        if (row.meltable != 0 && !(ctx.t == FIRE && rt == METL)) {
            int pm = (int)air_pressure[nc];
            if (pm < 1) pm = 1;
            if (row.meltable * pm > ctx_rand(ctx) % 1000) {
                if (cold_lava) {
                    // Cooled lava solidifies into the material it touches.
                    become(ctx, rt);
                    own.life = 0;
                    return true;
                }
                set_particle_type(n, LAVA);
                nb.life = ctx_rand(ctx) % 120 + 240;
            }
        }
        if (rt == SNOW || rt == ICE) {
            set_particle_type(n, WATR);
            return quench_own(ctx);
        }
        if (rt == WATR) {
            remove_particle(n); // boiled away
            return quench_own(ctx);
        }
        return false;
    });
    return ctx.died;
}
