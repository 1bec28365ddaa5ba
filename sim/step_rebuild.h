// The rebuild of the particle step: the free list, the tiles' filed slots and the map, built from
// the particle records in chunks that several threads share.
//
// The rebuild runs in two passes. The first splits the visiting order into chunks: each chunk
// chains its own free slots and files its live slots under their tiles; chunks are then joined in
// visiting order, so the result is the one pass of the single-threaded order. The second writes
// the map tile by tile, from the filed slots in visiting order, so a pixel claimed by two slots
// goes to the one visited later, with no two threads writing the same entry.
//
// A block of free slots that no writer marked changed since the rebuild chained it in the frame's
// direction already holds what the first pass would write there but its first slot's link, and is
// passed over: most of a sparse world is such blocks.
#pragma once
#include <algorithm>

#include "sim/step_frame.h"

namespace step {

inline int band_of_position(int position, int workers) {
    return std::min(workers - 1, position * workers / 256);
}

uint32_t mix_seed(uint32_t a, uint32_t b);

inline int chunk_in_visit(int k) {
    return frame.draw % 2 == 0 ? k : frame.chunk_count - 1 - k;
}

// Cuts the slots into chunks of about equal cost by the live slots of the last rebuild (a live
// slot costs about four free ones), and gives each chunk to the worker whose band holds the mean
// position of its particles; chunks of free slots go to the least loaded.
void plan_chunks(int workers);
// The first pass over chunk c: its free chain and its filed slots.
void rebuild_chunk(int c);
// Joins the chunks' free chains in visiting order into the free list; collects the live slots
// outside the area for the serial pass.
void join_chunks();
// Cuts the tiles, in order, into one band per worker of about equal live particles.
void plan_bands(int workers);
// The map of one tile: cleared (with one chunk, the whole row of tiles when the first of them is
// mapped), then the entries of its filed slots in visiting order.
void map_tile(int t);
// The map and the walls of one tile, its generator and lists made ready, its reach planned.
void map_and_walls(int t);
// Hands each tile one free slot per clone filed in it (the only rule that takes new slots),
// from the front of the rebuilt free list; the rest stays in the global list.
void share_free_slots();
// Chains the tiles' shares back in front of the global list, in tile order.
void gather_free_slots();

// A prefetch that asks for the line in a state to write (a read prefetch leaves a shared line
// shared); older processors take it as a no-op.
inline void prefetch_for_write(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetchw %0" ::"m"(*(const char*)p));
#else
    __builtin_prefetch(p, 1);
#endif
}

// Calls f(slot) for every slot filed in tile t, in ascending slot order. With `trades` (a tile with
// liquids where many particles trade places) it also fetches the records its moves most likely
// trade with.
template <typename F> void for_each_filed(int t, bool trades, F&& f) {
    // The records a few turns ahead are fetched for writing meanwhile: the core that read them in
    // the rebuild may still hold them, and taking them over one by one would stall each update.
    // With one worker too: the rebuild's pass over all records has pushed most of them out of this
    // core's caches by the time their tile runs. So are the map entries below each particle's
    // pixel at the rebuild, which its move attempts read first: the map written at the frame's
    // start has mostly left the caches too.
    const int ahead = 8;
    auto fetch = [](const FiledSlot& s) {
        prefetch_for_write(&particles[s.slot]);
        const uint32_t below = (s.entry >> 8) + GRID_WIDTH;
        if (below < (uint32_t)(GRID_WIDTH * GRID_HEIGHT)) __builtin_prefetch(&particle_grid[below]);
        // So is the pixel it will most likely be drawn on, its start pixel: where particles moved
        // since their slots were given out, the drawing writes all over the framebuffer.
        static_assert(SCREEN_WIDTH == GRID_WIDTH, "the framebuffer's rows start with the map's");
        if (frame.fb) prefetch_for_write(&frame.fb[s.entry >> 8]);
    };
    // What sinks through a liquid trades places with the particle below it, whose record the trade
    // then writes: the record the entry below names, once the fetch of that entry above has had a
    // few turns to arrive. Only where the elements at the rebuild (the filed entry's, the map's)
    // allow the trade: a hint, which changes nothing but what is in the caches.
    const int near = 4;
    auto fetch_below = [](const FiledSlot& s) {
        const uint32_t below = (s.entry >> 8) + GRID_WIDTH;
        if (below < (uint32_t)(GRID_WIDTH * GRID_HEIGHT)) {
            const uint32_t e = particle_grid[below];
            const uint32_t m = s.entry & 0xFF, o = e & 0xFF;
            if (entry_is_particle(e) && m < (uint32_t)ELEMENT_COUNT &&
                o < (uint32_t)ELEMENT_COUNT && ((displace_masks[m] >> o) & 1u))
                prefetch_for_write(&particles[e >> 8]);
        }
    };
    for (int c = 0; c < frame.chunk_count; c++) {
        const FiledSlot* const v = frame.chunks[c].filed[t].data();
        const int size = frame.chunks[c].filed_count[t];
        if (frame.draw % 2 == 0) {
            for (int k = 0; k < size; k++) {
                if (k + ahead < size) fetch(v[k + ahead]);
                if (trades && k + near < size) fetch_below(v[k + near]);
                f(v[k].slot);
            }
        } else {
            for (int k = size - 1; k >= 0; k--) {
                if (k >= ahead) fetch(v[k - ahead]);
                if (trades && k >= near) fetch_below(v[k - near]);
                f(v[k].slot);
            }
        }
    }
}

} // namespace step
