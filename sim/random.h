// Pseudo-random draws for the simulation: range 0..32767, one state per thread.
#pragma once
#include <cstdint>

struct RandomState {
    uint32_t s;
    // Optional fixed draws handed out first (tests use this to pin chances); then the generator.
    const int* script;
    int script_len;
    int script_pos;
};

constexpr int RAND_RANGE = 32768;

void seed_rng(RandomState& st, uint32_t seed);
// Next draw of one state: a scripted value while any are left, else the generator, 0..32767.
// Inline: the particle update draws several times per particle.
inline int rand_next(RandomState& st) {
    if (st.script && st.script_pos < st.script_len) return st.script[st.script_pos++] & 0x7FFF;
    st.s = st.s * 214013u + 2531011u;
    return (int)((st.s >> 16) & 0x7FFF);
}

// Two draws in a row, r1 first: the same values as two calls of rand_next, the second worked out
// from the state before both, so that it need not wait for the first.
inline void rand_next_two(RandomState& st, int& r1, int& r2) {
    if (st.script) {
        r1 = rand_next(st);
        r2 = rand_next(st);
        return;
    }
    constexpr uint32_t A = 214013u, C = 2531011u;
    const uint32_t s = st.s, s1 = s * A + C, s2 = s * (A * A) + (A * C + C);
    st.s = s2;
    r1 = (int)((s1 >> 16) & 0x7FFF);
    r2 = (int)((s2 >> 16) & 0x7FFF);
}

// The main thread's generator (tools, the particle step's per-frame draws); seedable.
extern RandomState main_rng;

// The calling thread's current generator: main_rng unless a step worker installed a tile state.
// Never null, so that a draw needs no test of it.
extern constinit thread_local RandomState* thread_rng;
inline RandomState* current_rng() {
    return thread_rng;
}
void set_current_rng(RandomState* st); // nullptr restores main_rng
// One draw from the calling thread's current generator.
int sim_rand();
