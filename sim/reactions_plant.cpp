// Plants drinking the water around them and growing into it.
#include "sim/reactions.h"

void plant_growth(UpdateCtx& ctx) {
    for_each_neighbour(ctx, 2, [&](int n, int, int, int, int, uint32_t e) {
        if ((e & 0xFF) == WATR && ctx_rand(ctx) % 250 == 0) set_particle_type(n, PLNT);
        return false;
    });
}
