// Frame time of the particle step on reaction scenes (a burning forest, sparks running through a
// metal grid), for 1 and 3 workers: ms per frame, ns per live particle per frame, and the ratio.
#include <chrono>
#include <cstdio>

#include "app/app_state.h"
#include "sim/air.h"
#include "sim/particle_ops.h"
#include "sim/random.h"
#include "sim/step.h"
#include "sim/world.h"

namespace {

void reset() {
    world_init();
    paused = 0;
    display_mode = 0;
    seed_rng(main_rng, 4242);
    set_current_rng(nullptr);
    build_air_kernel();
}

void floor_wall() {
    for (int cx = 0; cx < CELL_COLS; cx++)
        wall_grid[93 * CELL_COLS + cx] = WALL_SOLID;
}

// Trunks of wood three pixels wide over the lower half, set alight along their foot.
void forest_build() {
    reset();
    floor_wall();
    for (int x = 8; x < 536; x += 5)
        for (int y = 150; y < 370; y++)
            for (int k = 0; k < 3; k++)
                spawn_particle(-1, x + k, y, WOOD);
    for (int x = 8; x < 536; x++)
        for (int y = 366; y < 370; y++) {
            uint32_t e = particle_grid[pixel_index(x, y)];
            if (e == 0) {
                int s = spawn_particle(-1, x, y, FIRE);
                if (s >= 0) particles[s].life = 150;
            }
        }
}
void forest_feed(int) {}

// A metal grid with lines every 4 pixels over the whole inner area; sparks set at its corners
// and centre every 24 frames keep fronts running through it.
void grid_build() {
    reset();
    for (int y = 8; y <= 376; y += 4)
        for (int x = 8; x <= 536; x++)
            spawn_particle(-1, x, y, METL);
    for (int x = 8; x <= 536; x += 4)
        for (int y = 8; y <= 376; y++)
            if (y % 4 != 0) spawn_particle(-1, x, y, METL);
}
void grid_feed(int frame) {
    if (frame % 24 != 0) return;
    const int at[5][2] = {{8, 8}, {536, 8}, {8, 376}, {536, 376}, {272, 192}};
    for (auto& p : at)
        spawn_particle(-1, p[0], p[1], SPRK);
}

struct Scene {
    const char* name;
    void (*build)();
    void (*feed)(int frame);
};

struct Result {
    double ms;
    double live;
    double deferred_share; // of the live particles, those run in the serial pass
};

Result run(const Scene& s, int workers, Framebuffer fb) {
    s.build();
    step_worker_count = workers;
    const int warm = 20, frames = 80;
    double total = 0, live = 0, deferred = 0;
    for (int k = 0; k < warm + frames; k++) {
        s.feed(k);
        air_boundary_pass();
        air_step();
        auto t0 = std::chrono::steady_clock::now();
        simulation_step(fb);
        auto t1 = std::chrono::steady_clock::now();
        if (k < warm) continue;
        total += std::chrono::duration<double, std::milli>(t1 - t0).count();
        live += last_step_stats.live;
        deferred += last_step_stats.deferred;
    }
    step_worker_count = 3;
    return {total / frames, live / frames, live > 0 ? deferred / live : 0.0};
}

} // namespace

int main() {
    static uint32_t fb[SCREEN_WIDTH * SCREEN_HEIGHT];
    const Scene scenes[] = {
        {"burning forest", forest_build, forest_feed},
        {"sparks in a metal grid", grid_build, grid_feed},
    };
    std::printf("%-24s %8s %9s %9s %8s %9s %9s %9s\n", "scene", "live", "1w ms", "3w ms", "3w/1w",
                "ns/p 1w", "ns/p 3w", "deferred");
    for (const Scene& s : scenes) {
        Result r1 = run(s, 1, fb);
        Result r3 = run(s, 3, fb);
        double live = r1.live > 0 ? r1.live : 1;
        std::printf("%-24s %8.0f %9.3f %9.3f %7.2fx %9.1f %9.1f %8.2f%%\n", s.name, r1.live, r1.ms,
                    r3.ms, r1.ms / r3.ms, r1.ms * 1e6 / live, r3.ms * 1e6 / live,
                    r3.deferred_share * 100);
    }
    return 0;
}
