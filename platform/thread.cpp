#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>

static_assert(sizeof(pthread_t) == sizeof(unsigned long), "a thread id fits the handle");

namespace {
struct Start {
    void (*body)(void*);
    void* arg;
};

void* run(void* p) {
    const Start start = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    start.body(start.arg);
    return nullptr;
}
} // namespace

int start_thread(Thread& thread, void (*body)(void*), void* arg) {
    Start* start = new Start{body, arg};
    pthread_t id;
    if (pthread_create(&id, nullptr, run, start) != 0) {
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
        if (pthread_tryjoin_np(id, nullptr) == 0) return;
        sched_yield();
    }
    pthread_join(id, nullptr);
}
