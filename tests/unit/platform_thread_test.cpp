#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
