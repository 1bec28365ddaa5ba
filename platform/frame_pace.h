// Frame pacing: frames start no more often than a target rate, and the wait is a sleep.
#pragma once
#include <cstdint>

constexpr int FRAME_RATE_DEFAULT = 60;
constexpr int FRAME_RATE_MAX = 1000;

// Frames per second that the main loop and the modal dialogs keep to; 0 runs as fast as the
// work allows. Set by the "fps:" option.
extern int frame_rate;

// When the next frame may start; 0 before the first frame.
struct FramePace {
    uint64_t next_start_us = 0;
};

// The pacing arithmetic, for a frame about to start at now_us at `fps` frames per second (0: no
// limit). Returns how long to wait first and moves the next start one frame period on from the
// moment this frame really starts. A frame that ran long starts at once, and the pace never
// speeds up later to make up for it.
uint64_t frame_pace_delay(FramePace* pace, uint64_t now_us, int fps);

// Waits (clock_sleep_us) until the next frame may start, by the clock seam.
void frame_pace_wait(FramePace* pace, int fps);
