// Cost of drawing the intro text (the largest text the main loop draws every frame) and of the
// width measures, decoding the packed glyphs on every call as the program does.
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/intro_text.h"
#include "render/text.h"

int main() {
    std::vector<uint32_t> fb(SCREEN_WIDTH * SCREEN_HEIGHT);
    const char* text = intro_text();
    const int runs = 2000;
    auto t0 = std::chrono::steady_clock::now();
    int sink = 0;
    for (int i = 0; i < runs; i++)
        sink += draw_text(fb.data(), 16, 20, text, 255, 255, 255, 255);
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs * 10; i++)
        sink += text_width(text) + text_index_at(text, i % 500);
    auto t2 = std::chrono::steady_clock::now();
    double draw_us = std::chrono::duration<double, std::micro>(t1 - t0).count() / runs;
    double measure_us = std::chrono::duration<double, std::micro>(t2 - t1).count() / (runs * 10);
    std::printf("intro text draw: %.1f us per frame\n", draw_us);
    std::printf("text_width + text_index_at of it: %.2f us\n", measure_us);
    return sink == 42 ? 1 : 0;
}
