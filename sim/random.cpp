/*
 * Reseeds generator states and switches which one the calling thread draws from.
 */
#include "sim/random.h"

RandomState main_rng = {0x2545F491u, nullptr, 0, 0};

constinit thread_local RandomState* thread_rng = &main_rng;

void seed_rng(RandomState& st, uint32_t seed) {
    st.s = seed;
    // Leftover scripted values would otherwise be drawn before the new seed's.
    st.script = nullptr;
    st.script_len = 0;
    st.script_pos = 0;
}

void set_current_rng(RandomState* st) {
    thread_rng = st ? st : &main_rng;
}
int sim_rand() {
    return rand_next(*current_rng());
}
