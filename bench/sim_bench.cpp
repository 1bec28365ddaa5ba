// Frame time of the particle step on standard scenes, for 1, 2, 3 and 8 workers. Arguments: none
// for every table; "alternating" for the table of frames alternating between 1 and 3 workers
// alone; a scene number, a worker count and optionally a frame count for one run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_scenes.h"
#include "bench/bench_timing.h"
#include "sim/air.h"
#include "sim/particle_ops.h"
#include "sim/random.h"
#include "sim/step.h"
#include "sim/world.h"

namespace {

struct Result {
    double ms;
    double live;
    double deferred_share;
    double start_ms, prepare_ms, parallel_ms, finish_ms; // medians of the parts
    std::vector<double> tile_ns;                         // per worker, ns per particle of its tiles
};

// The last step's tile time per particle of each of its first `workers` workers, added to one
// list per worker; a worker that ran no particle adds nothing.
void add_tile_rates(std::vector<std::vector<double>>& rates, int workers) {
    for (int k = 0; k < std::min(workers, STAT_WORKERS); k++) {
        if (last_step_stats.worker_tile_particles[k] == 0) continue;
        if ((int)rates.size() <= k) rates.resize(k + 1);
        rates[k].push_back(last_step_stats.worker_tile_ms[k] * 1e6 /
                           last_step_stats.worker_tile_particles[k]);
    }
}

std::vector<double> medians(const std::vector<std::vector<double>>& lists) {
    std::vector<double> m;
    for (const auto& l : lists)
        m.push_back(median(l));
    return m;
}

// "49.9 80.4 51.2": a processor that ran slower during the run shows here.
std::string rates_text(const std::vector<double>& ns) {
    std::string text;
    char one[32];
    for (double v : ns) {
        std::snprintf(one, sizeof one, "%s%.1f", text.empty() ? "" : " ", v);
        text += one;
    }
    return text.empty() ? "-" : text;
}

Result run(const BenchScene& s, int workers, Framebuffer fb, int warmup = 20, int frames = 60) {
    s.build();
    step_worker_count = workers;
    for (int k = 0; k < warmup; k++) {
        air_boundary_pass();
        air_step();
        simulation_step(fb);
    }
    // The machine is shared: report the median frame, which ignores frames another process
    // preempted.
    std::vector<double> times, start, prep, par, fin;
    std::vector<std::vector<double>> rates;
    double live = 0, deferred = 0;
    for (int k = 0; k < frames; k++) {
        air_boundary_pass();
        air_step();
        auto t0 = std::chrono::steady_clock::now();
        simulation_step(fb);
        auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        live += last_step_stats.live;
        deferred += last_step_stats.deferred;
        start.push_back(last_step_stats.start_ms);
        prep.push_back(last_step_stats.prepare_ms);
        par.push_back(last_step_stats.parallel_ms);
        fin.push_back(last_step_stats.finish_ms);
        add_tile_rates(rates, last_step_stats.workers);
    }
    return {median(times), live / frames, live > 0 ? deferred / live : 0.0,
            median(start), median(prep),  median(par),
            median(fin),   medians(rates)};
}

// Frames alternate between 1 and 3 workers on the same evolving scene, so that both counts see
// the same machine load; returns the median frame times. One frame at a time, each count starts
// from the world as the other left it in the processors' caches. In blocks, the first two frames
// of each block are left out, so that the rest show each count as a program that keeps it runs.
struct Interleaved {
    double one, three;                    // median frame times
    std::vector<double> one_ns, three_ns; // tile time per particle, by worker
};
Interleaved interleaved(const BenchScene& s, Framebuffer fb, int block) {
    s.build();
    constexpr int WARMUP = 20, MEASURED = 60;
    const int frames = block == 1 ? WARMUP + MEASURED : WARMUP + MEASURED * block / (block - 2);
    std::vector<double> t1, t3;
    std::vector<std::vector<double>> r1, r3;
    for (int k = 0; k < frames; k++) {
        const bool three_workers = (k / block) % 2 == 1;
        step_worker_count = three_workers ? 3 : 1;
        air_boundary_pass();
        air_step();
        auto t0 = std::chrono::steady_clock::now();
        simulation_step(fb);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count();
        if (k >= WARMUP && (block == 1 || k % block >= 2)) {
            (three_workers ? t3 : t1).push_back(ms);
            add_tile_rates(three_workers ? r3 : r1, last_step_stats.workers);
        }
    }
    return {median(t1), median(t3), medians(r1), medians(r3)};
}

template <size_t N> void print_interleaved(const BenchScene (&scenes)[N], Framebuffer fb) {
    for (int block : {1, 8}) {
        if (block == 1)
            std::printf("\nalternating frames, 1 and 3 workers:\n");
        else
            std::printf("\nalternating blocks of %d frames, the first 2 of each left out:\n",
                        block);
        for (const BenchScene& s : scenes) {
            const Interleaved r = interleaved(s, fb, block);
            std::printf("%-26s 1w %8.3f ms  3w %8.3f ms  %5.2fx\n", s.name, r.one, r.three,
                        r.one / r.three);
            if (!r.three_ns.empty())
                std::printf("%-26s tiles, ns per particle: one worker %s; three workers %s\n", "",
                            rates_text(r.one_ns).c_str(), rates_text(r.three_ns).c_str());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    static uint32_t fb[SCREEN_WIDTH * SCREEN_HEIGHT];
    const auto& scenes = bench_scenes;
    const bool alternating_only = argc == 2 && std::strcmp(argv[1], "alternating") == 0;
    if (argc == 3 || argc == 4) { // one scene and worker count [and frame count], for profiling
        const int scene = bench_scene_arg(argv[1], BENCH_SCENE_COUNT);
        if (scene < 0) return 2;
        int frames = argc == 4 ? std::max(1, std::atoi(argv[3])) : 60;
        Result r = run(scenes[scene], std::atoi(argv[2]), fb, argc == 4 ? 0 : 20, frames);
        std::printf("%.3f ms, %.0f live; threads' start %.3f, prepare %.3f, phases %.3f, finish "
                    "%.3f ms; tiles, ns per particle by worker: %s\n",
                    r.ms, r.live, r.start_ms, r.prepare_ms, r.parallel_ms, r.finish_ms,
                    rates_text(r.tile_ns).c_str());
        return 0;
    }
    if (alternating_only) {
        print_interleaved(scenes, fb);
        return 0;
    }
    {
        bench_reset();
        auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < 100; k++)
            air_step();
        auto t1 = std::chrono::steady_clock::now();
        std::printf("air step: %.3f ms\n",
                    std::chrono::duration<double, std::milli>(t1 - t0).count() / 100);
    }
    std::printf("%-26s %8s %10s %9s %9s %9s %9s %8s %8s %9s\n", "scene", "live", "1w ms", "2w ms",
                "3w ms", "8w ms", "3w/1w", "ns/p 1w", "ns/p 3w", "deferred");
    for (const BenchScene& s : scenes) {
        Result r1 = run(s, 1, fb);
        Result r2 = run(s, 2, fb);
        Result r3 = run(s, 3, fb);
        Result r8 = run(s, 8, fb);
        if (r1.live < 1) {
            std::printf("%-26s %8.0f %10.3f %9.3f %9.3f %9.3f %8.2fx %8s %8s %9s\n", s.name,
                        r1.live, r1.ms, r2.ms, r3.ms, r8.ms, r1.ms / r3.ms, "-", "-", "-");
            continue;
        }
        std::printf("%-26s %8.0f %10.3f %9.3f %9.3f %9.3f %8.2fx %8.1f %8.1f %8.2f%%\n", s.name,
                    r1.live, r1.ms, r2.ms, r3.ms, r8.ms, r1.ms / r3.ms, r1.ms * 1e6 / r1.live,
                    r3.ms * 1e6 / r3.live, r3.deferred_share * 100);
        std::printf("%-26s %8s particles/s: 1w %.3g, 3w %.3g; 3w parts: prepare %.2f (threads' "
                    "start %.3f), phases %.2f (1w %.2f), finish %.2f ms\n",
                    "", "", r1.live / r1.ms * 1e3, r3.live / r3.ms * 1e3, r3.prepare_ms,
                    r3.start_ms, r3.parallel_ms, r1.parallel_ms, r3.finish_ms);
        std::printf("%-26s %8s tiles, ns per particle by worker: 1w %s; 3w %s\n", "", "",
                    rates_text(r1.tile_ns).c_str(), rates_text(r3.tile_ns).c_str());
    }
    // The cost per particle as the world fills: the frame less the empty world's (the rebuild
    // visits every slot whatever the count), per live particle.
    std::printf("\ndust at rest, filling the world from the floor up:\n");
    std::printf("%-8s %8s %9s %9s %10s %10s\n", "rows", "live", "1w ms", "3w ms", "ns/p 1w",
                "ns/p 3w");
    const BenchScene rows_scene = {"dust rows", bench_scene_dust_rows};
    const Result empty1 = run(scenes[0], 1, fb), empty3 = run(scenes[0], 3, fb);
    for (int rows : {24, 48, 93, 186, 279, 372}) {
        bench_dust_rows = rows;
        Result r1 = run(rows_scene, 1, fb);
        Result r3 = run(rows_scene, 3, fb);
        std::printf("%-8d %8.0f %9.3f %9.3f %10.1f %10.1f\n", rows, r1.live, r1.ms, r3.ms,
                    (r1.ms - empty1.ms) * 1e6 / r1.live, (r3.ms - empty3.ms) * 1e6 / r3.live);
    }
    print_interleaved(scenes, fb);
    return 0;
}
