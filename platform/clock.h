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

// Microseconds from an arbitrary fixed point, for frame pacing; replaceable like clock_ms.
uint64_t clock_us();
void clock_set_us_source(ClockSource source);
// Sleeps the calling thread for about `us` microseconds (never spins); replaceable so that a
// test's fake clock can advance instead. nullptr restores the real sleep.
void clock_sleep_us(uint64_t us);
using SleepSink = void (*)(uint64_t us);
void clock_set_sleep(SleepSink sink);
