// The frame of the particle step: the rebuild, the walls, the tiles on the worker threads, the
// serial pass and the streamlines, in that order. The tile layout and the reaches live in
// step_layout, the rebuild in step_rebuild, the run of the tiles in step_schedule and the threads
// in step_threads. The state they share is in two records of step_frame.h, the layout (made once)
// and the frame; the threads keep their own record in step_threads.
#include "sim/step.h"

#include <algorithm>
#include <chrono>

#include "sim/random.h"
#include "sim/step_frame.h"
#include "sim/step_layout.h"
#include "sim/step_rebuild.h"
#include "sim/step_schedule.h"
#include "sim/step_threads.h"
#include "sim/world.h"

bool step_in_progress = false;
std::vector<int32_t> serial_fills;
StepStats last_step_stats = {0, 0, 1, 0, 9, 0.0, 0.0, 0.0, 0.0, {}, {}};
int step_worker_count = 3;
int step_thread_limit = -1;

void (*step_tile_probe)(int, bool) = nullptr;

namespace step {

StepFrame frame;

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Between the passes of the rebuild, on one thread: join the chunks. The others wait meanwhile, so
// the tiles' own preparation is left to the threads that map them.
void join_rebuild(int) {
    join_chunks();
    seed_rng(frame.serial_rng, mix_seed(frame.seed, 0xFFFFu));
    frame.tile_round++;
}

// Live slots are seldom spread evenly, so there are several chunks per worker.
void rebuild_chunks(int k) {
    take_items(frame.chunk_claim, frame.chunk_round, frame.chunk_owner, frame.chunk_count, k,
               rebuild_chunk);
}

void map_tiles(int k) {
    take_items(frame.tile_claim, frame.tile_round, frame.tile_band, TILE_COUNT, k, map_and_walls);
}

// After the map, on one thread: hand out free slots and plan the run of the tiles. The bands cut
// here serve the next frame's map as well: which thread maps a tile changes nothing in the world.
void prepare_phases(int) {
    int live = (int)frame.serial_deferred.size();
    for (int t = 0; t < TILE_COUNT; t++)
        live += frame.tile_filed[t];
    last_step_stats.live = live;
    for (uint8_t& marked : frame.tile_marked)
        marked = 0;
    share_free_slots();
    plan_bands(frame.workers);
    step_in_progress = true;
    slot_element_current = true; // every chunk has filled its slots' elements
    map_elements_lag.store(false, std::memory_order_relaxed); // the map was built from them
    plan_segments();
    last_step_stats.prepare_ms = ms_since(frame.start);
    frame.phases_start = std::chrono::steady_clock::now();
}

} // namespace

void step_thread(int k, Framebuffer fb) {
    const int n = wait_at_start_gate();
    rebuild_chunks(k);
    arrive_and_wait(join_rebuild, 0);
    map_tiles(k);
    arrive_and_wait(prepare_phases, 0);
    particle_worker(k, n, fb);
    note_worker_cpu(k);
}

} // namespace step

using namespace step;

int step_tile_count() {
    return TILE_COUNT;
}

PixelRect step_tile_reach(int t) {
    if (!layout.ready) build_layout();
    const PixelRect& r = frame.tile_region[t];
    return {std::max(0, r.x0), std::max(0, r.y0), std::min(GRID_WIDTH - 1, r.x1),
            std::min(GRID_HEIGHT - 1, r.y1)};
}

// The bands were cut for the frame's number of workers, which is the stride.
void particle_worker(int first, int /*stride*/, Framebuffer fb) {
    run_schedule(first, fb);
}

void rebuild_map_and_free_list(int r) {
    if (!layout.ready) build_layout();
    frame.draw = r;
    // Called after records were written straight: every block is read again.
    note_all_records_changed();
    plan_chunks(1);
    rebuild_chunk(0);
    join_chunks();
    for (int t = 0; t < TILE_COUNT; t++)
        map_tile(t);
}

void simulation_step(Framebuffer fb) {
    frame.start = std::chrono::steady_clock::now(); // figures only; nothing depends on the clock
    if (!layout.ready) build_layout();
    frame.draw = sim_rand();
    frame.seed = ((uint32_t)sim_rand() << 15) ^ (uint32_t)sim_rand();
    frame.fb = fb;
    int workers = std::max(1, std::min(step_worker_count, MAX_WORKERS));
    if (frame.previous_live < MIN_PARALLEL_LIVE) workers = 1;
    // The calling thread is worker 0. A worker whose thread cannot be created leaves its share to
    // the others: the tiles are handed out as workers come, and the result is the same for any
    // number of them.
    if (workers > 1) workers = start_workers(workers, fb) + 1;
    frame.workers = workers;
    for (int k = 0; k < STAT_WORKERS; k++) {
        last_step_stats.worker_tile_ms[k] = 0.0;
        last_step_stats.worker_tile_particles[k] = 0;
    }
    plan_chunks(workers);
    frame.chunk_round++;
    last_step_stats.workers = workers;
    last_step_stats.start_ms = ms_since(frame.start);
    if (workers == 1) {
        rebuild_chunk(0);
        join_rebuild(0);
        map_tiles(0);
        prepare_phases(0);
        particle_worker(0, 1, fb);
    } else {
        open_start_gate(workers);
        step_thread(0, fb);
    }
    last_step_stats.parallel_ms = ms_since(frame.phases_start);
    auto t2 = std::chrono::steady_clock::now();
    // Every tile has run: the workers touch nothing more and end while the serial work goes on.
    gather_free_slots();
    run_serial_pass(fb);
    step_in_progress = false;
    slot_element_current = false;
    join_workers();
    last_step_stats.finish_ms = ms_since(t2);
    frame.previous_live = last_step_stats.live;
}
