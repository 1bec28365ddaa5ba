/*
 * Paints a picture whose colours depend on position and lists the pixels in which two pictures
 * differ.
 */
#include "support/tools_canvas.h"

PixelSet changed_pixels(const Canvas& before, const Canvas& after) {
    PixelSet out;
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++)
            if (before.at(x, y) != after.at(x, y)) out.insert({x, y});
    return out;
}

// Unique per pixel and never black.
uint32_t pattern_at(int x, int y) {
    // The 0x40 bit keeps red above zero. (300, 5) gives 0x412C05.
    uint32_t r = 0x40u | (uint32_t)(x >> 8) | ((uint32_t)(y >> 8) << 1);
    return (r << 16) | ((uint32_t)(x & 0xFF) << 8) | (uint32_t)(y & 0xFF);
}

void fill_pattern(Canvas& c) {
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++)
            c.at(x, y) = pattern_at(x, y);
}
