// Saves arrive from the server and from stamp files: any bytes must load, merge or be refused
// without reading or writing outside the world's arrays.
#include <cstdint>
#include <cstring>

#include "sim/world.h"
#include "storage/save_format.h"
#include "tools/signs.h"

static void fresh_world() {
    world_init();
    clear_signs();
    // A few particles and a sign, so merges meet occupied pixels and used sign slots.
    for (int i = 0; i < 64; i++) {
        particles[i * 3].type = DUST + i % 5;
        particles[i * 3].x = (float)(i * 7 % GRID_WIDTH);
        particles[i * 3].y = (float)(i * 5 % GRID_HEIGHT);
    }
    signs[2].x = 10;
    signs[2].y = 10;
    std::strcpy(signs[2].text, "x");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fresh_world();
    load_save(data, size, 1, 0, 0);
    fresh_world();
    int x = (int)(size % 600) - 20, y = (int)(size / 3 % 440) - 20;
    load_save(data, size, 0, x, y);
    return 0;
}
