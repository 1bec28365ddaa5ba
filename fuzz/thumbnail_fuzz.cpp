// Thumbnails come from the server: any bytes, compressed or raw, at any factor, must draw
// inside the framebuffer or be refused.
#include <cstdint>
#include <vector>

#include "render/framebuffer.h"
#include "storage/thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint32_t> fb(SCREEN_WIDTH * SCREEN_HEIGHT);
    if (size < 2) return 0;
    int k = data[0] % 8;
    int x = (int8_t)data[1] * 4;
    draw_thumbnail(data + 2, size - 2, 1, fb.data(), x, x / 2, k);
    // Raw images are fixed-size; pad short inputs so the drawing itself is reached.
    std::vector<uint8_t> raw(data + 2, data + size);
    if (raw.size() < THUMB_IMAGE_SIZE) raw.resize(THUMB_IMAGE_SIZE, 0);
    draw_thumbnail(raw.data(), raw.size(), 0, fb.data(), x, x / 2, k ? k : 3);
    return 0;
}
