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
