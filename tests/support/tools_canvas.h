// A Framebuffer for overlay and sign tests, with helpers to compare pictures pixel by pixel.
#pragma once
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "render/framebuffer.h"

using PixelSet = std::set<std::pair<int, int>>;

struct Canvas {
    std::vector<uint32_t> px;
    explicit Canvas(uint32_t fill = 0) : px((std::size_t)SCREEN_WIDTH * SCREEN_HEIGHT, fill) {}
    Framebuffer fb() { return px.data(); }
    uint32_t& at(int x, int y) { return px[(std::size_t)y * SCREEN_WIDTH + x]; }
    uint32_t at(int x, int y) const { return px[(std::size_t)y * SCREEN_WIDTH + x]; }
};

// Every (x, y) whose pixel differs between the two pictures.
PixelSet changed_pixels(const Canvas& before, const Canvas& after);
// Fills every pixel with a colour that depends on its position, so copies can be traced.
void fill_pattern(Canvas& c);
uint32_t pattern_at(int x, int y);
