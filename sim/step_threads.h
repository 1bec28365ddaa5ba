// The threads of the particle step: how they wait for each other, the start gate, the barrier
// between the passes of the rebuild, where each worker's thread runs, and the joins.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sim/pixels.h"

namespace step {

// A thread with nothing to do keeps checking for a while before it sleeps: waking a sleeping
// thread costs tens of microseconds, and the waits within a frame (for the last tiles, between the
// passes of the rebuild) seldom last longer than a few hundred. It yields while it waits, so that
// on a machine with fewer cores than threads the others go on running.
template <typename F> bool wait_briefly(F&& done) {
    if (done()) return true; // the common case (a free lock) reads no clock
    constexpr auto SPIN_TIME = std::chrono::microseconds(300);
    const auto until = std::chrono::steady_clock::now() + SPIN_TIME;
    for (int k = 0;; k++) {
        std::this_thread::yield();
        if (done()) return true;
        if (k % 16 == 15 && std::chrono::steady_clock::now() > until) return false;
    }
}

// A thread that must sleep until a flag changes sleeps on a condition variable, and the thread
// that changes the flag passes through the mutex before it wakes the sleepers: a change cannot slip
// in between a sleeper's last look and its falling asleep. (Waiting on the atomic itself was
// seen to miss a wake-up and hang the step.)
struct WakeSignal {
    std::mutex lock;
    std::condition_variable cv;
};
template <typename F> void sleep_until(WakeSignal& w, F&& done) {
    if (wait_briefly(done)) return;
    std::unique_lock<std::mutex> held(w.lock);
    w.cv.wait(held, done);
}
// Called after the flag has changed.
void wake_sleepers(WakeSignal& w);

// The schedule's lock is held for a microsecond or so at a time, while a thread that blocks on it
// is woken tens of microseconds after its release; the three threads all take it as the tiles
// begin.
inline void lock_briefly(std::unique_lock<std::mutex>& held) {
    if (!wait_briefly([&] { return held.try_lock(); })) held.lock();
}

// Starts the threads of workers 1 to workers - 1 (the calling thread is worker 0), each running
// step_thread(k, fb) once the gate opens; returns how many could be started.
int start_workers(int workers, Framebuffer fb);
// Opens the gate for the started threads: `workers` threads, the calling one included, take part
// and meet at the barrier.
void open_start_gate(int workers);
// Run by a started thread first; returns the number of threads taking part.
int wait_at_start_gate();
// Workers meet between the passes of the rebuild; the last to arrive runs last(arg), then releases
// the others.
void arrive_and_wait(void (*last)(int), int arg);
// Keeps where worker k's thread ran this frame: its next thread starts there.
void note_worker_cpu(int k);
// Waits for the started threads to end.
void join_workers();

// A worker's share of the frame, on its own thread (k > 0) or the calling one (k == 0).
void step_thread(int k, Framebuffer fb);

} // namespace step
