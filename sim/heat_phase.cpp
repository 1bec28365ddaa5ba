// Phase changes: gas and oil under pressure, crushed ice, pressure-set explosives, freezing water.
#include "sim/reactions.h"

void pressure_phase_changes(UpdateCtx& ctx) {
    float p = air_pressure[ctx.c];
    if (ctx.t == GAS && p > GAS_LIQUIFY_PRESSURE) become(ctx, OIL);
    if (ctx.t == OIL && p < -GAS_LIQUIFY_PRESSURE) become(ctx, GAS);
    if (ctx.t == ICE && p > 0.8f) become(ctx, SNOW);
}

bool pressure_ignition(UpdateCtx& ctx) {
    if (!(ElementTable[ctx.t].explosive & 2) || !(air_pressure[ctx.c] > 2.5f)) return false;
    int r = ctx_rand(ctx);
    air_pressure[ctx.c] += 0.25f;
    Particle& p = particles[ctx.i];
    become(ctx, FIRE);
    p.life = r % 80 + 180;
    p.vx *= ElementTable[FIRE].loss;
    p.vy *= ElementTable[FIRE].loss;
    return true;
}

void freeze_water(UpdateCtx& ctx) {
    // Neighbours are chosen by their map byte; the test goes on whatever own has turned into.
    for_each_neighbour(ctx, 2, [&](int n, int, int, int, int, uint32_t e) {
        if ((e & 0xFF) != WATR) return false;
        if (ctx_rand(ctx) % 1000 == 0) {
            become(ctx, ICE);
            set_particle_type(n, ICE);
        } else if (ctx.t == SNOW && ctx_rand(ctx) % 1000 <= 14) {
            become(ctx, WATR);
        }
        return false;
    });
}
