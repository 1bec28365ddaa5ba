// Time of the air field's work in a frame, alone: the boundary pass and the air step's three
// passes (divergence, gradient, smoothing with self-advection), and the whole step on its thread
// as the frame loop runs it. The field is stirred first: the standard scene SCENE runs 20 frames
// of the particle step with its air, over walls of every kind that touch the air and a row of
// fans, so that the branches see a moving field. Arguments: none for the table; a scene number,
// a worker count (for the stirring frames) and optionally a frame count for one run, whose first
// line reads "MS ms, CELLS live cells" (the field's cells stand in for particles, so
// bench/side_by_side.sh prints ns per cell).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_scenes.h"
#include "bench/bench_timing.h"
#include "sim/air.h"
#include "sim/step.h"
#include "sim/world.h"

namespace {

void wall_box(int cx0, int cy0, int cx1, int cy1, uint8_t code) {
    for (int cy = cy0; cy <= cy1; cy++)
        for (int cx = cx0; cx <= cx1; cx++)
            wall_grid[cy * CELL_COLS + cx] = code;
}

// Walls the air sees (solid, conductor, charged and uncharged e-walls), fans blowing right, and
// a pressure peak.
void stir(const BenchScene& s, int workers) {
    s.build();
    wall_box(20, 20, 30, 24, WALL_SOLID);
    wall_box(40, 30, 44, 50, WALL_CONDUCTOR);
    wall_box(60, 10, 62, 40, WALL_EWALL);
    for (int cy = 10; cy <= 25; cy++)
        wall_charge[cy * CELL_COLS + 61] = 8;
    wall_box(90, 60, 92, 80, WALL_FAN);
    for (int cy = 60; cy <= 80; cy++)
        for (int cx = 90; cx <= 92; cx++)
            fan_vx[cy * CELL_COLS + cx] = 6.0f;
    for (int cy = 40; cy < 50; cy++)
        for (int cx = 100; cx < 110; cx++)
            air_pressure[cy * CELL_COLS + cx] = 200.0f;
    step_worker_count = workers;
    for (int k = 0; k < 20; k++) {
        air_boundary_pass();
        air_step();
        simulation_step(nullptr);
    }
}

struct Parts {
    double boundary, divergence, gradient, smooth, on_thread, total;
};

Parts run(const BenchScene& s, int workers, int frames) {
    stir(s, workers);
    std::vector<double> boundary, divergence, gradient, smooth, on_thread, total;
    for (int k = 0; k < frames; k++) {
        // One frame's air work as the frame loop does it, then each part alone on the same field.
        auto t = BenchClock::now();
        air_boundary_pass();
        air_step();
        total.push_back(ms_since(t));
        t = BenchClock::now();
        air_boundary_pass();
        boundary.push_back(ms_since(t));
        t = BenchClock::now();
        air_divergence_pass();
        divergence.push_back(ms_since(t));
        t = BenchClock::now();
        air_gradient_pass();
        gradient.push_back(ms_since(t));
        t = BenchClock::now();
        air_smooth_pass();
        smooth.push_back(ms_since(t));
        t = BenchClock::now();
        air_step_on_thread();
        on_thread.push_back(ms_since(t));
    }
    return {median(boundary), median(divergence), median(gradient),
            median(smooth),   median(on_thread),  median(total)};
}

void print_parts(const Parts& p) {
    std::printf("boundary %.4f, divergence %.4f, gradient %.4f, smooth %.4f, step on its thread "
                "%.4f ms",
                p.boundary, p.divergence, p.gradient, p.smooth, p.on_thread);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 || argc == 4) {
        const int scene = bench_scene_arg(argv[1], BENCH_SCENE_COUNT);
        if (scene < 0) return 2;
        const int frames = argc == 4 ? std::max(1, std::atoi(argv[3])) : 200;
        Parts p = run(bench_scenes[scene], std::max(1, std::atoi(argv[2])), frames);
        std::printf("%.4f ms, %d live cells; ", p.total, CELL_COUNT);
        print_parts(p);
        std::printf("\n");
        return 0;
    }
    std::printf("air field, boundary pass and air step, medians of 200 frames\n");
    for (const BenchScene& s : bench_scenes) {
        Parts p = run(s, 1, 200);
        std::printf("%-26s %8.4f ms   ", s.name, p.total);
        print_parts(p);
        std::printf("\n");
    }
    return 0;
}
