// The world a save-loading fuzz target starts each input from.
#pragma once
#include <cstring>

#include "sim/world.h"
#include "tools/signs.h"

// An empty world with a few particles and `count` used sign slots from `first` on, so that merges
// meet occupied pixels and used slots.
inline void fuzz_fresh_world(int first, int count) {
    world_init();
    clear_signs();
    for (int i = 0; i < 64; i++) {
        particles[i * 3].type = DUST + i % 5;
        particles[i * 3].x = (float)(i * 7 % GRID_WIDTH);
        particles[i * 3].y = (float)(i * 5 % GRID_HEIGHT);
    }
    for (int i = first; i < first + count; i++) {
        signs[i].x = 10 + (i - first);
        signs[i].y = 10;
        std::strcpy(signs[i].text, "x");
    }
}
