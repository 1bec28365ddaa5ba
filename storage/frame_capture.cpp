/*
 * Builds a whole PPM image in memory and writes it in one call, moving on to the next number only
 * after success.
 */
#include "storage/frame_capture.h"

#include <cstdio>
#include <vector>

#include "sim/world.h"
#include "storage/whole_file.h"

int capture_number = 0;

int capture_frame(Framebuffer fb) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame%04d.ppm", capture_number);
    char header[32];
    int hn = std::snprintf(header, sizeof(header), "P6\n%d %d\n255\n", GRID_WIDTH, GRID_HEIGHT);
    // For 544 by 384 the header is 15 characters; the terminating zero is not copied.
    std::vector<uint8_t> bytes(header, header + hn);
    bytes.reserve((size_t)hn + (size_t)GRID_WIDTH * GRID_HEIGHT * 3);
    for (int i = 0; i < GRID_WIDTH * GRID_HEIGHT; i++) {
        uint32_t p = fb[i];
        // Red sits in bits 16 to 23, and PPM wants red first.
        bytes.push_back((uint8_t)(p >> 16));
        bytes.push_back((uint8_t)(p >> 8));
        bytes.push_back((uint8_t)p);
    }
    if (write_whole_file(name, bytes.data(), bytes.size()) != 0) return -1;
    capture_number++;
    return 0;
}
