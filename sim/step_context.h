// Per-tile state of the parallel particle step, seen by the particle operations and the update.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/random.h"

// A chain of free slots through their life field, handed to one tile for the frame.
struct SlotPool {
    int32_t head;
    int32_t tail;
};

struct alignas(64) StepTile {
    int x0, y0, x1, y1; // pixel rectangle, inclusive
    int index;
    int phase;
    SlotPool pool;
    RandomState rng;
    std::vector<int32_t> deferred;  // slots too far-reaching to run in the tile's phase
    std::vector<int32_t> displaced; // other particles this tile's updates shifted
    std::vector<int32_t> removed;   // particles this tile's updates removed
    std::vector<int32_t> fills;     // queued electricity fills: cx, cy pairs
    int traded = 0; // trades its last run made: steers fetching ahead only, never the world
    char pad[64];   // tiles run on different threads: no shared cache lines
};

// The tile whose phase the calling thread is running, or nullptr (main thread, serial pass).
StepTile* current_step_tile();
void set_current_step_tile(StepTile* tile);
// True while simulation_step runs (the serial pass queues fills instead of running them).
extern bool step_in_progress;
// Fill requests of the serial pass, run after it in request order.
extern std::vector<int32_t> serial_fills;
