// Saves arrive from the server and from stamp files: any bytes must load, merge or be refused
// without reading or writing outside the world's arrays.
#include <cstdint>

#include "fuzz_world.h"
#include "sim/world.h"
#include "storage/save_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fresh_world(2, 1);
    load_save(data, size, 1, 0, 0);
    fuzz_fresh_world(2, 1);
    int x = (int)(size % 600) - 20, y = (int)(size / 3 % 440) - 20;
    load_save(data, size, 0, x, y);
    return 0;
}
