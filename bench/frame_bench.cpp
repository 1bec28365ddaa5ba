// Time of a whole frame of the main loop without input on the standard scenes: the air boundary
// pass and the air step on its thread, the display mode's background, the particle step, the
// display mode's post-pass (fire glow, the program's default look), a sign, the tool strip and
// bottom bar, and presenting to SDL's dummy video driver. Prints the frame time and the frames per
// second it allows for 1, 2 and 3 workers. Arguments: none for the table; a scene number, a worker
// count and optionally a frame count for one run, whose first line reads "MS ms, LIVE live"
// (bench/side_by_side.sh compares two builds by it).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/streamlines.h"
#include "app/app_state.h"
#include "app/input.h"
#include "app/main_loop.h"
#include "bench/bench_scenes.h"
#include "bench/bench_timing.h"
#include "render/display_modes.h"
#include "render/framebuffer.h"
#include "render/tool_strip.h"
#include "sim/air.h"
#include "sim/step.h"
#include "sim/world.h"
#include "tools/signs.h"

namespace {

// The parts of one frame, in ms.
struct FrameParts {
    double air, background, step, post, overlay, present, total;
};

FrameParts run_frame(Framebuffer fb) {
    FrameParts f;
    const auto t0 = BenchClock::now();
    air_boundary_pass();
    if (!paused) air_step_on_thread();
    const auto t1 = BenchClock::now();
    draw_mode_background(fb);
    const auto t2 = BenchClock::now();
    simulation_step(fb);
    draw_streamlines(fb);
    const auto t3 = BenchClock::now();
    draw_mode_post_pass(fb);
    const auto t4 = BenchClock::now();
    draw_signs(fb);
    std::memset(fb + GRID_HEIGHT * SCREEN_WIDTH, 0,
                (size_t)(SCREEN_HEIGHT - GRID_HEIGHT) * SCREEN_WIDTH * sizeof(uint32_t));
    draw_tool_strip(fb, loop.left_tool, loop.right_tool);
    draw_bottom_bar(fb, current_bar_state());
    const auto t5 = BenchClock::now();
    present_frame(fb);
    const auto t6 = BenchClock::now();
    f.air = ms_between(t0, t1);
    f.background = ms_between(t1, t2);
    f.step = ms_between(t2, t3);
    f.post = ms_between(t3, t4);
    f.overlay = ms_between(t4, t5);
    f.present = ms_between(t5, t6);
    f.total = ms_between(t0, t6);
    return f;
}

struct Result {
    FrameParts median; // of each part separately
    double live;
};

Result run(const BenchScene& s, int workers, int warmup, int frames) {
    s.build();
    display_mode = DISPLAY_FIRE;
    clear_glow();
    std::memset(signs, 0, sizeof(signs));
    signs[0] = {GRID_WIDTH / 2, 20, SIGN_CENTRE, "Granulon"};
    step_worker_count = workers;
    for (int k = 0; k < warmup; k++)
        run_frame(framebuffer);
    // The machine is shared: medians ignore the frames another process preempted.
    std::vector<double> air, background, step, post, overlay, present, total;
    double live = 0;
    for (int k = 0; k < frames; k++) {
        FrameParts f = run_frame(framebuffer);
        air.push_back(f.air);
        background.push_back(f.background);
        step.push_back(f.step);
        post.push_back(f.post);
        overlay.push_back(f.overlay);
        present.push_back(f.present);
        total.push_back(f.total);
        live += last_step_stats.live;
    }
    return {{median(air), median(background), median(step), median(post), median(overlay),
             median(present), median(total)},
            frames > 0 ? live / frames : 0.0};
}

void print_parts(const FrameParts& m) {
    std::printf("air %.3f, background %.3f, step %.3f, post-pass %.3f, signs and strip %.3f, "
                "present %.3f ms",
                m.air, m.background, m.step, m.post, m.overlay, m.present);
}

} // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    static uint32_t fb_storage[SCREEN_WIDTH * SCREEN_HEIGHT];
    static uint32_t persist_storage[GRID_WIDTH * GRID_HEIGHT];
    framebuffer = fb_storage;
    persist_buffer = persist_storage;
    display_scale = 1;
    build_glow_table();
    create_window();
    if (argc == 3 || argc == 4) {
        const int scene = bench_scene_arg(argv[1], BENCH_SCENE_COUNT);
        if (scene < 0) return 2;
        const int frames = argc == 4 ? std::max(1, std::atoi(argv[3])) : 60;
        Result r = run(bench_scenes[scene], std::max(1, std::atoi(argv[2])), 20, frames);
        std::printf("%.3f ms, %.0f live; %.1f frames/s; ", r.median.total, r.live,
                    1000.0 / r.median.total);
        print_parts(r.median);
        std::printf("\n");
        return 0;
    }
    std::printf("whole frames, fire display, medians of 60 frames after 20\n");
    std::printf("%-26s %8s %4s %9s %9s %9s\n", "scene", "live", "wk", "frame ms", "frames/s",
                "step ms");
    for (const BenchScene& s : bench_scenes) {
        for (int workers : {1, 2, 3}) {
            Result r = run(s, workers, 20, 60);
            std::printf("%-26s %8.0f %4d %9.3f %9.1f %9.3f   ", s.name, r.live, workers,
                        r.median.total, 1000.0 / r.median.total, r.median.step);
            print_parts(r.median);
            std::printf("\n");
        }
    }
    return 0;
}
