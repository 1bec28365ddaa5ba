#include "sim/step_threads.h"

#include <algorithm>
#include <cstdint>

#include "platform/thread.h"
#include "sim/step_frame.h"

namespace step {

void wake_sleepers(WakeSignal& w) {
    { std::lock_guard<std::mutex> pass(w.lock); }
    w.cv.notify_all();
}

namespace {

// Workers meet between the passes of the rebuild; the last to arrive runs the serial work, then
// releases the others (release/acquire on the generation orders everything around it).
struct PhaseBarrier {
    std::atomic<int> waiting{0};
    std::atomic<int> generation{0};
    int total = 0;
    WakeSignal signal;
};

// The workers' threads stay alive from frame to frame, asleep between steps: making two threads
// each frame cost more than waking them. A frame's start is published as one word, the frame's
// number with the count of threads taking part in its low byte, so that a thread never pairs one
// frame's number with another's count.
constexpr uint32_t TAKING_PART_BITS = 8;
static_assert(MAX_WORKERS < (1 << TAKING_PART_BITS), "the count fits its byte");

struct StepThreads {
    Framebuffer fb = nullptr;
    Thread threads[MAX_WORKERS];
    int alive = 0;   // threads made so far, for workers 1 to alive
    int started = 0; // of them, taking part in this frame
    // Where each worker's thread was made: the records and map lines of its band stay in that
    // core's caches, where a thread placed anywhere by the system would have to fetch them again.
    int worker_cpu[MAX_WORKERS];
    // Each worker's thread runs on a stack of its own; one that cannot be made leaves its worker on
    // the system's.
    ThreadStack stacks[MAX_WORKERS];
    // The number of threads taking part, published once every thread that could start has started.
    std::atomic<int> gate{0};
    std::atomic<uint32_t> start_word{0}; // frame number << 8 | threads taking part
    uint32_t frame_number = 0;
    uint32_t made_in[MAX_WORKERS]; // the frame number when worker k's thread was made
    std::atomic<int> running{0};   // threads taking part that have not finished their share
    std::atomic<bool> quit{false};
    WakeSignal start_signal, end_signal;
    PhaseBarrier barrier;
    StepThreads() {
        for (int& cpu : worker_cpu)
            cpu = -1;
    }
    // At exit the sleeping threads are woken to end, before the signals they sleep on go.
    ~StepThreads() {
        quit.store(true, std::memory_order_release);
        start_word.fetch_add(1u << TAKING_PART_BITS, std::memory_order_release);
        wake_sleepers(start_signal);
        for (int k = 0; k < alive; k++)
            join_thread(threads[k]);
    }
};
StepThreads threads;

constexpr size_t STEP_STACK_SIZE = 8u << 20;
const ThreadStack* stack_of_worker(int k) {
    ThreadStack& s = threads.stacks[k];
    if (!s.base && make_thread_stack(s, STEP_STACK_SIZE) != 0) return nullptr;
    return &s;
}

// The processor for worker k's new thread: where an earlier thread of it ran, unless the calling
// thread or another worker is there.
int cpu_for_worker(int k, int main_cpu) {
    const int cpu = threads.worker_cpu[k];
    if (cpu < 0 || cpu == main_cpu) return -1;
    for (int j = 1; j < k; j++)
        if (threads.worker_cpu[j] == cpu) return -1;
    return cpu;
}

// Worker k's thread: each frame it takes part in, its share of the step.
void run_step_thread(void* arg) {
    const int k = (int)(intptr_t)arg;
    uint32_t seen = threads.made_in[k]; // this frame's start may be published before it looks
    for (;;) {
        uint32_t word = 0;
        sleep_until(threads.start_signal, [&] {
            word = threads.start_word.load(std::memory_order_acquire);
            return word >> TAKING_PART_BITS != seen;
        });
        seen = word >> TAKING_PART_BITS;
        if (threads.quit.load(std::memory_order_acquire)) return;
        if (k > (int)(word & ((1u << TAKING_PART_BITS) - 1))) continue;
        step_thread(k, threads.fb);
        if (threads.running.fetch_sub(1, std::memory_order_acq_rel) == 1)
            wake_sleepers(threads.end_signal);
    }
}

} // namespace

int start_workers(int workers, Framebuffer fb) {
    threads.fb = fb;
    threads.started = 0;
    threads.gate.store(0, std::memory_order_relaxed);
    int wanted = workers - 1;
    if (step_thread_limit >= 0) wanted = std::min(wanted, step_thread_limit);
    const int main_cpu = current_cpu();
    // Workers 1 to alive have their threads; the next are made now, each made thread starting
    // from the frame number before this frame's.
    while (threads.alive < wanted) {
        const int k = threads.alive + 1;
        threads.made_in[k] = threads.frame_number & ((1u << (32 - TAKING_PART_BITS)) - 1);
        if (start_thread(threads.threads[threads.alive], run_step_thread, (void*)(intptr_t)k,
                         stack_of_worker(k), cpu_for_worker(k, main_cpu)) != 0)
            break;
        threads.alive++;
    }
    threads.started = std::min(wanted, threads.alive);
    return threads.started;
}

void open_start_gate(int workers) {
    threads.barrier.total = workers;
    threads.barrier.waiting.store(0, std::memory_order_relaxed);
    threads.gate.store(workers, std::memory_order_relaxed);
    threads.running.store(threads.started, std::memory_order_relaxed);
    threads.frame_number++;
    threads.start_word.store(threads.frame_number << TAKING_PART_BITS | (uint32_t)threads.started,
                             std::memory_order_release);
    wake_sleepers(threads.start_signal);
}

int wait_at_start_gate() {
    return threads.gate.load(std::memory_order_acquire);
}

void arrive_and_wait(void (*last)(int), int arg) {
    PhaseBarrier& b = threads.barrier;
    int gen = b.generation.load(std::memory_order_acquire);
    if (b.waiting.fetch_add(1, std::memory_order_acq_rel) + 1 == b.total) {
        last(arg);
        b.waiting.store(0, std::memory_order_relaxed);
        b.generation.store(gen + 1, std::memory_order_release);
        wake_sleepers(b.signal);
        return;
    }
    sleep_until(b.signal, [&] { return b.generation.load(std::memory_order_acquire) != gen; });
}

void note_worker_cpu(int k) {
    threads.worker_cpu[k] = current_cpu();
}

void join_workers() {
    sleep_until(threads.end_signal,
                [] { return threads.running.load(std::memory_order_acquire) == 0; });
    threads.started = 0;
}

} // namespace step
