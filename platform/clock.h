// The wall clock the network code uses for its time-outs, behind a seam tests can replace.
#pragma once
#include <cstdint>

// Milliseconds from an arbitrary fixed point.
uint64_t clock_ms();
// Whole seconds, as clock_ms() / 1000.
uint32_t clock_seconds();

// Replaces the clock source; nullptr restores the system's monotonic clock.
using ClockSource = uint64_t (*)();
void clock_set_source(ClockSource source);
