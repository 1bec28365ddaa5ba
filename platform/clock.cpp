/*
 * Serves time and sleep through three replaceable function pointers that start out on the system's
 * monotonic clock and nanosleep. Setting the clock to another date therefore does not disturb
 * intervals measured with it.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

static uint64_t system_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

static uint64_t system_ms() {
    return system_us() / 1000u;
}

static void system_sleep(uint64_t us) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(us / 1000000u);
    ts.tv_nsec = static_cast<long>(us % 1000000u) * 1000;
    // A signal may cut the sleep short; sleep the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// clock_ms and clock_seconds share this source, while clock_us has its own. A test that fakes one
// must set the other as well if both are to agree.
static ClockSource clock_source = system_ms;
static ClockSource us_source = system_us;
static SleepSink sleep_sink = system_sleep;

uint64_t clock_ms() {
    return clock_source();
}

uint32_t clock_seconds() {
    return static_cast<uint32_t>(clock_source() / 1000u);
}

void clock_set_source(ClockSource source) {
    clock_source = source ? source : system_ms;
}

uint64_t clock_us() {
    return us_source();
}

void clock_set_us_source(ClockSource source) {
    us_source = source ? source : system_us;
}

void clock_sleep_us(uint64_t us) {
    if (us > 0) sleep_sink(us);
}

void clock_set_sleep(SleepSink sink) {
    sleep_sink = sink ? sink : system_sleep;
}
