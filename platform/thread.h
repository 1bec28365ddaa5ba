// Threads that start with a function and an argument and end with a join, for the particle step.
#pragma once
#include <cstddef>

struct Thread {
    unsigned long handle = 0; // the system's thread id
};

// Memory for the stacks of threads started again and again: made once and kept until exit, with a
// guard page below it. A thread on a stack of its own leaves the pages it used in place, where a
// system stack would be handed back at each end and faulted in again at each start.
struct ThreadStack {
    void* base = nullptr;
    size_t size = 0;
};

// 0 when the stack is made, -1 when there is no memory for it.
int make_thread_stack(ThreadStack& stack, size_t size);

// Starts body(arg) on a new thread, on the given stack or (nullptr) on one of the system's: 0 when
// it runs, -1 when no thread could be made. A stack serves one running thread at a time. With a
// processor (cpu >= 0) that the calling thread may use, the new thread begins there, then may move
// among the calling thread's processors like a thread started without one; another cpu is
// ignored.
int start_thread(Thread& thread, void (*body)(void*), void* arg, const ThreadStack* stack = nullptr,
                 int cpu = -1);

// The processor the calling thread runs on, or -1 when the system cannot tell.
int current_cpu();

// How many processors the calling thread may run on, or -1 when the system cannot tell.
int allowed_cpu_count();

// Waits for a started thread to end. It checks for a while before it sleeps: a thread about to end
// is usually done within microseconds, and being woken from sleep costs far longer here.
void join_thread(Thread& thread);
