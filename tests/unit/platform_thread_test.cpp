#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/thread.h"

namespace {
struct Job {
    int sleep_ms;
    std::atomic<bool> finished{false};
};

void run_job(void* p) {
    Job* job = static_cast<Job*>(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(job->sleep_ms));
    job->finished.store(true);
}
} // namespace

// A join returns only once the body has ended, whether the thread ends within the join's first
// checks or long after them.
TEST(PlatformThread, JoinReturnsAfterTheBodyHasEnded) {
    for (int sleep_ms : {0, 1, 30}) {
        Job job{sleep_ms};
        Thread thread;
        ASSERT_EQ(start_thread(thread, run_job, &job), 0);
        join_thread(thread);
        EXPECT_TRUE(job.finished.load()) << "body sleeping " << sleep_ms << " ms";
    }
}

namespace {
struct Where {
    uintptr_t local = 0;
};

void note_where(void* p) {
    volatile int here = 0;
    static_cast<Where*>(p)->local = (uintptr_t)&here;
}
} // namespace

// A thread given a stack runs on it, and the stack serves the next thread once the first has ended.
TEST(PlatformThread, ThreadsRunOnTheStackTheyAreGiven) {
    ThreadStack stack;
    ASSERT_EQ(make_thread_stack(stack, 256 * 1024), 0);
    const uintptr_t low = (uintptr_t)stack.base, high = low + stack.size;
    for (int round = 0; round < 2; round++) {
        Where where;
        Thread thread;
        ASSERT_EQ(start_thread(thread, note_where, &where, &stack), 0);
        join_thread(thread);
        EXPECT_GE(where.local, low) << "round " << round;
        EXPECT_LT(where.local, high) << "round " << round;
    }
}

namespace {
struct Placement {
    int first_cpu = -2;
    int allowed = -2;
};

void note_placement(void* p) {
    Placement* placement = static_cast<Placement*>(p);
    placement->first_cpu = current_cpu();
    placement->allowed = allowed_cpu_count();
}
} // namespace

// A thread given a processor begins on it and may then go anywhere its creator may; a processor
// the creator cannot use, or none, starts the thread all the same wherever the system puts it.
TEST(PlatformThread, AThreadBeginsOnTheProcessorItIsGiven) {
    const int here = current_cpu();
    const int allowed = allowed_cpu_count();
    ASSERT_GE(here, 0);
    ASSERT_GE(allowed, 1);
    for (int cpu : {here, -1, 1 << 20}) {
        Placement placement;
        Thread thread;
        ASSERT_EQ(start_thread(thread, note_placement, &placement, nullptr, cpu), 0) << cpu;
        join_thread(thread);
        if (cpu == here) {
            EXPECT_EQ(placement.first_cpu, here);
        }
        EXPECT_GE(placement.first_cpu, 0) << cpu;
        EXPECT_EQ(placement.allowed, allowed) << cpu;
    }
}
