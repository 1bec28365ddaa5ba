// Threads that start with a function and an argument and end with a join, for the particle step.
#pragma once

struct Thread {
    unsigned long handle = 0; // the system's thread id
};

// Starts body(arg) on a new thread: 0 when it runs, -1 when no thread could be made.
int start_thread(Thread& thread, void (*body)(void*), void* arg);

// Waits for a started thread to end. It checks for a while before it sleeps: a thread about to end
// is usually done within microseconds, and being woken from sleep costs far longer here.
void join_thread(Thread& thread);
