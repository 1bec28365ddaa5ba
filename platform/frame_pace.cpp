/*
 * Spaces out frame starts by remembering when the next one is due and sleeping until then.
 */
#include "platform/frame_pace.h"

#include "platform/clock.h"

int frame_rate = FRAME_RATE_DEFAULT;

uint64_t frame_pace_delay(FramePace* pace, uint64_t now_us, int fps) {
    if (fps <= 0) {
        pace->next_start_us = 0;
        return 0;
    }
    if (fps > FRAME_RATE_MAX) fps = FRAME_RATE_MAX;
    // At 60 fps the period is 16666 us: after a start at 1000000, a call at 1010000 waits 6666,
    // and one at 1040000 waits nothing.
    const uint64_t period = 1000000u / static_cast<uint64_t>(fps);
    uint64_t start = now_us;
    uint64_t wait = 0;
    // A start far beyond one period ahead means the clock went back: start afresh.
    if (pace->next_start_us > now_us && pace->next_start_us - now_us <= period) {
        wait = pace->next_start_us - now_us;
        start = pace->next_start_us;
    }
    pace->next_start_us = start + period;
    return wait;
}

void frame_pace_wait(FramePace* pace, int fps) {
    clock_sleep_us(frame_pace_delay(pace, clock_us(), fps));
}
