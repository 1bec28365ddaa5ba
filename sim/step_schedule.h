// The schedule of the particle step: which tile runs when, the claims by which threads share the
// rebuild's items, and the serial pass for what no tile could hold.
#pragma once
#include <atomic>
#include <cstdint>

#include "sim/step_frame.h"

namespace step {

// Worker k does the items it owns first, in order, then helps with the others from the far end,
// away from where their owners are working.
template <typename F>
void take_items(Claim* claims, uint32_t round, const int8_t* owner, int total, int k, F&& f) {
    auto take = [&](int item) {
        Claim& c = claims[item];
        if (c.round.load(std::memory_order_relaxed) != round &&
            c.round.exchange(round, std::memory_order_relaxed) != round)
            f(item);
    };
    for (int item = 0; item < total; item++)
        if (owner[item] == k) take(item);
    for (int item = total - 1; item >= 0; item--)
        if (owner[item] != k) take(item);
}

// Chooses the phases for the frame's reaches, orders the busy tiles whose reaches meet, cuts the
// phases into segments at the electricity fills and makes the first segment's tiles ready.
void plan_segments();
// Worker `worker` takes tiles as they become free to run, until every tile has run.
void run_schedule(int worker, Framebuffer fb);
// After every tile: the particles no tile could hold, in slot order, then their fills.
void run_serial_pass(Framebuffer fb);

} // namespace step
