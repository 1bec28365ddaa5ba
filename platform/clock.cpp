#include "platform/clock.h"

#include <ctime>

static uint64_t system_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

static ClockSource clock_source = system_ms;

uint64_t clock_ms() {
    return clock_source();
}

uint32_t clock_seconds() {
    return static_cast<uint32_t>(clock_source() / 1000u);
}

void clock_set_source(ClockSource source) {
    clock_source = source ? source : system_ms;
}
