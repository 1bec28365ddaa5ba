// The particle step: map and free-list rebuild, walls, the parallel update.
#pragma once
#include <cstdint>

#include "sim/pixels.h"

// One frame of particles, drawn into fb (which may be null for headless runs).
void simulation_step(Framebuffer fb);

// Clears particle_grid and rebuilds it and the free list from the records: ascending slot order
// when r is even, descending when odd.
void rebuild_map_and_free_list(int r);
// Draws the walls, marks blocking wall pixels and decays charges (unless paused).
void wall_pass(Framebuffer fb);
// The same for the inclusive cell rectangle [cx0, cx1] x [cy0, cy1] only; true when a cell of it
// can carry charge (is_conductive).
bool wall_pass_cells(Framebuffer fb, int cx0, int cy0, int cx1, int cy1);
// Worker `first` of `stride` threads: takes tiles of the frame as they become free to run, until
// every tile has run.
void particle_worker(int first, int stride, Framebuffer fb);

// Figures of the last step, for benchmarks and tests.
constexpr int STAT_WORKERS = 8; // workers whose own figures are kept
struct StepStats {
    int live;           // live slots at the rebuild
    int deferred;       // of them, run in the serial pass
    int workers;        // threads that ran the phases, the calling one included
    int narrow_tiles;   // tiles with particles and a reach smaller than a liquid's
    int phases;         // phases the tiles ran in: 4 if no tile reached past its neighbours, or 9
    double start_ms;    // start of the threads, until the calling thread begins its share
    double prepare_ms;  // start of the threads, rebuild, map and walls, plan of the tiles
    double parallel_ms; // the tiles
    double finish_ms;   // serial pass (one thread), end of the other threads
    // Time each worker spent running tiles, and the particles filed in them: on a shared
    // machine some processors run slower than others, which a frame's time alone does not show.
    double worker_tile_ms[STAT_WORKERS];
    int worker_tile_particles[STAT_WORKERS];
};
extern StepStats last_step_stats;

// Threads that run the particle step, the calling one included: 3 unless a test or benchmark
// changes it. Any number gives the same world.
extern int step_worker_count;

// At most this many threads besides the caller are started per step; -1 for no limit. Tests set
// it to see a step whose threads could not all be created.
extern int step_thread_limit;

// The pixels the updates of tile t may touch in the running or last frame, reach included (worked
// out at each rebuild from the particles of the tile), clipped to the grid; t < step_tile_count().
struct PixelRect {
    int x0, y0, x1, y1; // inclusive
};
PixelRect step_tile_reach(int t);
int step_tile_count();
// When set, called on the running thread just before and just after tile t runs (tests).
extern void (*step_tile_probe)(int t, bool finished);

// When set, update_particle counts every update of slot i in update_count_probe[i] (tests).
extern uint16_t* update_count_probe;
