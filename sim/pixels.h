// The picture's pixel words: the simulation draws its particles and walls straight into them,
// and render/ builds its primitives, text and window output on them.
#pragma once
#include <cstdint>

constexpr int SCREEN_WIDTH = 544;
constexpr int SCREEN_HEIGHT = 444;
constexpr int MENU_HEIGHT = 60;

// SCREEN_WIDTH x SCREEN_HEIGHT words 0x00RRGGBB, row-major.
using Framebuffer = uint32_t*;

inline uint32_t rgb(int r, int g, int b) {
    return ((uint32_t)r << 16) | ((uint32_t)g << 8) | (uint32_t)b;
}

// Blend one channel: (c * a + old * (255 - a)) >> 8, or the colour itself when a is 255.
inline uint32_t blend_word(uint32_t old, int r, int g, int b, int a) {
    if (a == 255) return rgb(r, g, b);
    uint32_t ua = (uint32_t)a, na = 255u - ua;
    uint32_t nr = ((uint32_t)r * ua + ((old >> 16) & 0xFF) * na) >> 8;
    uint32_t ng = ((uint32_t)g * ua + ((old >> 8) & 0xFF) * na) >> 8;
    uint32_t nb = ((uint32_t)b * ua + (old & 0xFF) * na) >> 8;
    return (nr << 16) | (ng << 8) | nb;
}

inline uint32_t add_word(uint32_t old, int r, int g, int b, int a) {
    auto ch = [&](uint32_t o, int c) {
        uint32_t v = (o * 255u + (uint32_t)c * (uint32_t)a) >> 8;
        return v > 255u ? 255u : v;
    };
    return (ch((old >> 16) & 0xFF, r) << 16) | (ch((old >> 8) & 0xFF, g) << 8) | ch(old & 0xFF, b);
}

inline uint32_t contrast_word(uint32_t old) {
    uint32_t R = (old >> 16) & 0xFF, G = (old >> 8) & 0xFF, B = old & 0xFF;
    return (B + 2 * R + 3 * G < 512) ? 0xC0C0C0u : 0x404040u;
}
