/*
 * Builds the worlds the benchmarks time. Each builder starts from bench_reset, which reseeds
 * main_rng with the same number so that runs can be compared, and then adds its walls and
 * particles, if it has them. Callers pick a builder by its index in bench_scenes, which
 * bench_scene_arg checks.
 */
#include "bench/bench_scenes.h"

#include <cstdio>
#include <cstdlib>

#include "app/app_state.h"
#include "sim/air.h"
#include "sim/particle_ops.h"
#include "sim/random.h"
#include "sim/world.h"

void bench_reset() {
    world_init();
    paused = 0;
    display_mode = 0;
    seed_rng(main_rng, 12345);
    build_air_kernel();
}

namespace {

void floor_wall() {
    for (int cx = 0; cx < CELL_COLS; cx++)
        wall_grid[94 * CELL_COLS + cx] = WALL_SOLID;
}

void scene_empty() {
    bench_reset();
}

void scene_dust_at_rest() {
    bench_reset();
    floor_wall();
    for (int y = 4; y < 376; y++)
        for (int x = 4; x < 540; x++)
            spawn_particle(-1, x, y, DUST);
}

void scene_falling() {
    bench_reset();
    floor_wall();
    // Counts successful spawns only. If none fail, 524 per row fill 190 rows and 440 places of the
    // next, y 200.
    int n = 0;
    for (int y = 10; y < 300 && n < 100000; y++)
        for (int x = 10; x < 534 && n < 100000; x++)
            n += spawn_particle(-1, x, y, ((x / 40 + y / 40) % 2) ? WATR : DUST) >= 0;
}

void scene_gas() {
    bench_reset();
    for (int y = 92; y < 292; y++)
        for (int x = 122; x < 422; x++)
            spawn_particle(-1, x, y, GAS);
}

void scene_packed() {
    bench_reset();
    for (int y = 4; y < 380; y++)
        for (int x = 4; x < 540; x++)
            spawn_particle(-1, x, y, (y / 8) % 2 ? WATR : STNE);
}

} // namespace

const BenchScene bench_scenes[BENCH_SCENE_COUNT] = {
    {"empty world", scene_empty},
    {"dust at rest", scene_dust_at_rest},
    {"100k falling water+dust", scene_falling},
    {"gas cloud", scene_gas},
    {"packed inner area", scene_packed},
};

int bench_dust_rows = 0;
void bench_scene_dust_rows() {
    bench_reset();
    floor_wall();
    // With 10 rows this fills y 366 to 375, just above the floor wall; with 0 it spawns nothing.
    for (int y = 376 - bench_dust_rows; y < 376; y++)
        for (int x = 4; x < 540; x++)
            spawn_particle(-1, x, y, DUST);
}

int bench_scene_arg(const char* text, int count) {
    char* end = nullptr;
    const long scene = std::strtol(text, &end, 10);
    // Rejects text without a number, trailing characters as in "2x", and numbers outside 0 to
    // count - 1.
    if (end == text || *end != '\0' || scene < 0 || scene >= count) {
        std::fprintf(stderr, "scene %s: no such scene (0 to %d)\n", text, count - 1);
        return -1;
    }
    return (int)scene;
}
