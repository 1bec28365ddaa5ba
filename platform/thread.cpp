/*
 * Starts and joins pthreads, optionally on reusable stacks and on a chosen first processor.
 * start_thread hands a heap-allocated Start to run, which restores the thread's processors and
 * calls the body; join_thread then waits for the end, after which the stack can serve another
 * thread.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <new>

static_assert(sizeof(pthread_t) == sizeof(unsigned long), "a thread id fits the handle");

namespace {
struct Start {
    void (*body)(void*);
    void* arg;
    bool placed;         // started on one processor: widens to `inherited` before the body runs
    cpu_set_t inherited; // the creating thread's processors, which a thread inherits
};

void* run(void* p) {
    // Copied and freed before the body runs, since the creator gives up the record once the thread
    // exists.
    const Start start = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    if (start.placed)
        pthread_setaffinity_np(pthread_self(), sizeof start.inherited, &start.inherited);
    start.body(start.arg);
    return nullptr;
}
} // namespace

int make_thread_stack(ThreadStack& stack, size_t size) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    // Rounds up to whole pages: with 4096-byte pages, 10000 becomes 12288, and the guard page
    // makes the mapping 16384.
    size = (size + page - 1) / page * page;
    void* block = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (block == MAP_FAILED) return -1;
    // Stacks grow downwards, so an overrun hits this lowest page and faults instead of overwriting
    // other memory. pthreads adds no guard to a stack supplied by the caller.
    if (mprotect(block, page, PROT_NONE) != 0) {
        munmap(block, size + page);
        return -1;
    }
    stack.base = static_cast<char*>(block) + page;
    stack.size = size;
    return 0;
}

int current_cpu() {
    return sched_getcpu();
}

int allowed_cpu_count() {
    cpu_set_t set;
    if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) != 0) return -1;
    return CPU_COUNT(&set);
}

int start_thread(Thread& thread, void (*body)(void*), void* arg, const ThreadStack* stack,
                 int cpu) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return -1;
    if (stack && pthread_attr_setstack(&attr, stack->base, stack->size) != 0) {
        pthread_attr_destroy(&attr);
        return -1;
    }
    Start* start = new (std::nothrow) Start{body, arg, false, {}};
    if (!start) {
        pthread_attr_destroy(&attr);
        return -1;
    }
    // The range test comes first because CPU_ISSET needs an index inside the set. If a test fails,
    // placed stays false and the thread starts with the inherited processors.
    if (cpu >= 0 && cpu < CPU_SETSIZE &&
        pthread_getaffinity_np(pthread_self(), sizeof start->inherited, &start->inherited) == 0 &&
        CPU_ISSET(cpu, &start->inherited)) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        start->placed = pthread_attr_setaffinity_np(&attr, sizeof one, &one) == 0;
    }
    pthread_t id;
    const int made = pthread_create(&id, &attr, run, start);
    pthread_attr_destroy(&attr);
    if (made != 0) {
        // run never started, so the record still belongs to this function.
        delete start;
        return -1;
    }
    thread.handle = (unsigned long)id;
    return 0;
}

void join_thread(Thread& thread) {
    const pthread_t id = (pthread_t)thread.handle;
    constexpr auto CHECK_TIME = std::chrono::microseconds(100);
    const auto until = std::chrono::steady_clock::now() + CHECK_TIME;
    while (std::chrono::steady_clock::now() < until) {
        // Success here has already joined the thread, and a second join on the same id would be
        // undefined.
        if (pthread_tryjoin_np(id, nullptr) == 0) return;
        sched_yield();
    }
    pthread_join(id, nullptr);
}
