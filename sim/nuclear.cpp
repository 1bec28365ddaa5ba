// Plutonium decaying under pressure, and neutrons moderating, splitting and transmuting.
#include "sim/reactions.h"

void plutonium_decay(UpdateCtx& ctx) {
    if (ctx_rand(ctx) % 100 != 0) return;
    int r2 = ctx_rand(ctx) % 1000;
    // The cast drops fractions: below pressure 0.2 nothing decays, while at 4.0 the values 0 to 19
    // of r2 pass, 2 in 100.
    if ((int)(5.0f * air_pressure[ctx.c]) > r2) {
        // Re-initialised in place on its start pixel with a fresh neutron velocity and life.
        spawn_particle(ctx.i, ctx.x, ctx.y, NEUT);
        // The context holds its own copy of the element; updating it lets element_rules run the
        // neutron rules in this same update.
        ctx.t = NEUT;
    }
}

int neutron_rules(UpdateCtx& ctx) {
    int fissions = 0;
    // Read once before the loop, so the pressure added by a fission does not raise the chance for
    // later neighbours. Pressure 2.7 gives 5 in 1000.
    int pr = (int)air_pressure[ctx.c] + 3;
    Particle& own = particles[ctx.i];
    for_each_neighbour(ctx, 1, [&](int n, int px, int py, int, int, uint32_t e) {
        Particle& nb = particles[n];
        switch (e & 0xFF) {
        case WATR:
        case ICE:
        case SNOW:
            own.vx *= 0.995f;
            own.vy *= 0.995f;
            break;
        case PLUT:
            if (ctx_rand(ctx) % 1000 < pr) {
                // Values 33 to 99 pass: 67 in 100 splits give a neutron, the rest fire or lava.
                if (ctx_rand(ctx) % 100 > 32) {
                    spawn_particle(n, px, py, NEUT);
                    // nb still refers to slot n, so this scales the random velocity just spawned
                    // and adds the neutron's own.
                    nb.vx = nb.vx * 0.25f + own.vx;
                    nb.vy = nb.vy * 0.25f + own.vy;
                } else {
                    spawn_particle(n, px, py, ctx_rand(ctx) % 2 == 0 ? FIRE : LAVA);
                }
                air_pressure[ctx.c] += 2.0f;
                fissions++;
            }
            break;
        case GUN:
            if (ctx_rand(ctx) % 1000 <= 14) set_particle_type(n, DUST);
            break;
        case C4:
            if (ctx_rand(ctx) % 1000 <= 14) set_particle_type(n, GOO);
            break;
        case NITR:
            if (ctx_rand(ctx) % 1000 <= 14) set_particle_type(n, OIL);
            break;
        case OIL:
            if (ctx_rand(ctx) % 1000 <= 4) set_particle_type(n, GAS);
            break;
        default:
            break;
        }
        return false;
    });
    return fissions;
}
