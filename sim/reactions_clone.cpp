// The cloner: picks the first material it touches and copies it into its neighbourhood.
#include "sim/reactions.h"

void clone_rules(UpdateCtx& ctx) {
    Particle& own = particles[ctx.i];
    if (own.ctype != 0) {
        int r1 = ctx_rand(ctx), r2 = ctx_rand(ctx);
        spawn_particle(-1, ctx.x + r2 % 3 - 1, ctx.y + r1 % 3 - 1, own.ctype); // may find no room
        return;
    }
    // The last qualifying entry wins: the lower right has the highest priority.
    for (int dx = -1; dx <= 1; dx++) {
        int px = ctx.x + dx;
        if (px < 0 || px >= GRID_WIDTH) continue;
        for (int dy = -1; dy <= 1; dy++) {
            int py = ctx.y + dy;
            if (py <= 0 || py >= GRID_HEIGHT) continue;
            uint32_t e = particle_grid[pixel_index(px, py)];
            uint32_t b = e & 0xFF;
            if (e != 0 && b != CLNE && b != 0xFF) own.ctype = (int)b;
        }
    }
}
