#include "sim/random.h"

RandomState main_rng = {0x2545F491u, nullptr, 0, 0};

static thread_local RandomState* thread_rng = nullptr;

void seed_rng(RandomState& st, uint32_t seed) {
    st.s = seed;
    st.script = nullptr;
    st.script_len = 0;
    st.script_pos = 0;
}

RandomState* current_rng() {
    return thread_rng ? thread_rng : &main_rng;
}
void set_current_rng(RandomState* st) {
    thread_rng = st;
}
int sim_rand() {
    return rand_next(*current_rng());
}
