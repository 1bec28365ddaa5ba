// Simulation saves: a rectangle of walls, fans, particles and signs behind a "fuCK" header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int SAVE_VERSION = 24;
constexpr int SAVE_HEADER_SIZE = 12;
// The largest payload (every cell a fan, every pixel a particle with a ctype byte, 16 signs of
// 255 bytes) and the largest save: that payload compressed in the worst case, behind the header.
constexpr size_t SAVE_MAX_PAYLOAD = 1087825;
constexpr size_t SAVE_MAX_SIZE = SAVE_HEADER_SIZE + (SAVE_MAX_PAYLOAD * 101 + 99) / 100 + 600;

enum LoadResult : int {
    LOAD_OK = 0,
    LOAD_CORRUPT = 1,
    LOAD_NEWER_VERSION = 2,
    LOAD_TOO_LARGE = 3,
};

// The save of the cell-aligned pixel rectangle x, y, w, h; empty when compression fails.
std::vector<uint8_t> encode_save(int x, int y, int w, int h);

// Reads a save into the world: replacing it whole (replace != 0), or merged with the block's
// top-left corner at pixel x, y, pushed inside the grid. Returns a LoadResult. Afterwards the
// caller rebuilds particle_grid and the free list from the particle array.
int load_save(const uint8_t* data, size_t size, int replace, int x, int y);

// What the user is told of a failed load: "Simulation corrupted", "Simulation from a newer
// version" or "Simulation on a too large grid"; "" for LOAD_OK.
const char* load_result_text(int result);

// Walls and particles of a save as 0x00RRGGBB pixels (0 where nothing is drawn), pw x ph;
// empty on any failure.
std::vector<uint32_t> render_save_preview(const uint8_t* data, size_t size, int* width,
                                          int* height);
