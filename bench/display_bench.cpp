// Time of the display modes' own work in a frame: the background drawn before the particle step
// and the post-pass after it (trail copy, fire glow), in each of the four modes, on worlds that
// glow: 0 dust at rest (nothing glows), 1 a fire burning over dust, 2 a pool of lava, 3 a small
// lava pool in a corner of a world of dust at rest. Each frame
// runs the whole step in between, which feeds the glow; only the display parts are timed.
// Arguments: none for the table; a scene number, a worker count (for the step) and optionally a
// frame count for one run, whose first line reads "MS ms, CELLS live" with the fire display's
// background and post-pass (the program's default look) and the cells that glowed, so that
// bench/side_by_side.sh (NAMES="no glow,fire,lava,small lava") prints ns per glowing cell.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_scenes.h"
#include "bench/bench_timing.h"
#include "render/display_modes.h"
#include "sim/air.h"
#include "sim/particle_ops.h"
#include "sim/step.h"
#include "sim/world.h"

namespace {

constexpr int SCENE_COUNT = 4;
const char* const scene_names[SCENE_COUNT] = {"no glow (dust at rest)", "fire over dust",
                                              "lava pool", "small lava pool on dust"};

void build_scene(int scene) {
    if (scene == 0 || scene == 3) {
        bench_scenes[1].build();
        if (scene == 3) // lava glows as long as it lasts, molten or not
            for (int y = 340; y < 376; y++)
                for (int x = 4; x < 60; x++) {
                    remove_particle_at(x, y);
                    spawn_particle(-1, x, y, LAVA);
                }
        return;
    }
    bench_reset();
    for (int cx = 0; cx < CELL_COLS; cx++)
        wall_grid[94 * CELL_COLS + cx] = WALL_SOLID;
    for (int y = 200; y < 376; y++)
        for (int x = 4; x < 540; x++)
            spawn_particle(-1, x, y, scene == 2 ? LAVA : ((x + y) % 3 ? FIRE : DUST));
}

struct Parts {
    double background[4], post[4];
    double glowing;
};

Parts run(int scene, int workers, int frames) {
    static uint32_t fb[SCREEN_WIDTH * SCREEN_HEIGHT];
    static uint32_t persist[GRID_WIDTH * GRID_HEIGHT];
    persist_buffer = persist;
    Parts parts{};
    for (int mode = 0; mode < 4; mode++) {
        build_scene(scene);
        step_worker_count = workers;
        set_display_mode(mode);
        std::vector<double> background, post;
        double glowing = 0;
        for (int k = 0; k < 20 + frames; k++) {
            air_boundary_pass();
            air_step();
            auto t = BenchClock::now();
            draw_mode_background(fb);
            const double b = ms_since(t);
            simulation_step(fb);
            int cells = 0;
            for (int c = 0; c < CELL_COUNT; c++)
                cells += (glow_r[c] | glow_g[c] | glow_b[c]) != 0;
            t = BenchClock::now();
            draw_mode_post_pass(fb);
            const double p = ms_since(t);
            if (k < 20) continue;
            background.push_back(b);
            post.push_back(p);
            glowing += cells;
        }
        parts.background[mode] = median(background);
        parts.post[mode] = median(post);
        if (mode == DISPLAY_FIRE) parts.glowing = glowing / frames;
    }
    return parts;
}

void print_modes(const Parts& p) {
    const char* names[4] = {"velocity", "pressure", "persistent", "fire"};
    for (int m = 0; m < 4; m++)
        std::printf("%s%s %.4f + %.4f", m ? ", " : "", names[m], p.background[m], p.post[m]);
    std::printf(" ms (background + post-pass)");
}

} // namespace

int main(int argc, char** argv) {
    build_glow_table();
    if (argc == 3 || argc == 4) {
        const int scene = bench_scene_arg(argv[1], SCENE_COUNT);
        if (scene < 0) return 2;
        const int frames = argc == 4 ? std::max(1, std::atoi(argv[3])) : 40;
        const Parts p = run(scene, std::max(1, std::atoi(argv[2])), frames);
        std::printf("%.4f ms, %.0f live; ", p.background[DISPLAY_FIRE] + p.post[DISPLAY_FIRE],
                    p.glowing);
        print_modes(p);
        std::printf("\n");
        return 0;
    }
    std::printf("display modes, medians of 40 frames after 20, one worker\n");
    for (int scene = 0; scene < SCENE_COUNT; scene++) {
        const Parts p = run(scene, 1, 40);
        std::printf("%-24s %7.0f glowing cells   ", scene_names[scene], p.glowing);
        print_modes(p);
        std::printf("\n");
    }
    return 0;
}
