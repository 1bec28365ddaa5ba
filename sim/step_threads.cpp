#include "sim/step_threads.h"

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

struct StepThreads {
    Framebuffer fb = nullptr;
    Thread threads[MAX_WORKERS];
    int started = 0;
    // Where each worker's thread ran last, -1 when unknown. A worker's next thread starts there:
    // the records and map lines of its band are still in that core's caches, which a thread placed
    // anywhere by the system would have to fetch again in every frame.
    int worker_cpu[MAX_WORKERS];
    // Each worker's thread runs on the same stack every frame; one that cannot be made leaves its
    // worker on the system's.
    ThreadStack stacks[MAX_WORKERS];
    // The number of threads taking part, published once every thread that could start has started.
    std::atomic<int> gate{0};
    WakeSignal gate_signal;
    PhaseBarrier barrier;
    StepThreads() {
        for (int& cpu : worker_cpu)
            cpu = -1;
    }
};
StepThreads threads;

constexpr size_t STEP_STACK_SIZE = 8u << 20;
const ThreadStack* stack_of_worker(int k) {
    ThreadStack& s = threads.stacks[k];
    if (!s.base && make_thread_stack(s, STEP_STACK_SIZE) != 0) return nullptr;
    return &s;
}

// The processor for worker k's thread: where it ran last, unless the calling thread or an earlier
// worker of this frame is there.
int cpu_for_worker(int k, int main_cpu) {
    const int cpu = threads.worker_cpu[k];
    if (cpu < 0 || cpu == main_cpu) return -1;
    for (int j = 1; j < k; j++)
        if (threads.worker_cpu[j] == cpu) return -1;
    return cpu;
}

void run_step_thread(void* k) {
    step_thread((int)(intptr_t)k, threads.fb);
}

} // namespace

int start_workers(int workers, Framebuffer fb) {
    threads.fb = fb;
    threads.started = 0;
    threads.gate.store(0, std::memory_order_relaxed);
    const int main_cpu = current_cpu();
    for (int k = 1; k < workers; k++) {
        if (step_thread_limit >= 0 && k > step_thread_limit) break;
        if (start_thread(threads.threads[threads.started], run_step_thread, (void*)(intptr_t)k,
                         stack_of_worker(k), cpu_for_worker(k, main_cpu)) != 0)
            break;
        threads.started++;
    }
    return threads.started;
}

void open_start_gate(int workers) {
    threads.barrier.total = workers;
    threads.barrier.waiting.store(0, std::memory_order_relaxed);
    threads.gate.store(workers, std::memory_order_release);
    wake_sleepers(threads.gate_signal);
}

int wait_at_start_gate() {
    sleep_until(threads.gate_signal,
                [] { return threads.gate.load(std::memory_order_acquire) != 0; });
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
    for (int k = 0; k < threads.started; k++)
        join_thread(threads.threads[k]);
    threads.started = 0;
}

} // namespace step
