// Acid turning its neighbours into acid, and setting off the explosives it touches.
#include "sim/reactions.h"

void acid_rules(UpdateCtx& ctx) {
    for_each_neighbour(ctx, 2, [&](int n, int, int, int, int, uint32_t e) {
        Particle& nb = particles[n];
        switch (e & 0xFF) {
        case ACID:
        case CLNE:
            break;
        case NITR:
        case C4:
        case GUN:
            // Both burn with the lives they had, which for these is normally 0: a lasting fire.
            set_particle_type(n, FIRE);
            become(ctx, FIRE);
            break;
        default:
            if (ctx_rand(ctx) % 1000 < ElementTable[nb.type].acid_chance) {
                set_particle_type(n, ACID);
                become(ctx, ACID);
            }
            break;
        }
        return false;
    });
}
