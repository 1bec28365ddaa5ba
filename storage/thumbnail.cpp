/*
 * Turns the particle and wall arrays into a one-byte-per-pixel image, optionally compressed, and
 * draws such images reduced by averaging blocks. Both directions share the same layout and header,
 * so a change to either must be made in the builder and the reader together. Compressed input is
 * checked and unpacked first, after which raw and unpacked images take the same drawing path.
 */
#include "storage/thumbnail.h"

#include <cstring>
#include <new>

#include "sim/world.h"
#include "storage/bzip.h"

static const uint8_t THUMB_MAGIC[4] = {0x53, 0x68, 0x49, 0x74};
// The image is indexed with grid coordinates, so a grid of another size must fail to build rather
// than run past the buffer.
static_assert(THUMB_IMAGE_SIZE == (size_t)GRID_WIDTH * GRID_HEIGHT);

std::vector<uint8_t> build_thumbnail(int compressed) {
    std::vector<uint8_t> image;
    try {
        image.assign(THUMB_IMAGE_SIZE, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (int i = 0; i < MAX_PARTICLES; i++) {
        const Particle& p = particles[i];
        if (p.type == EMPTY) continue;
        int col = pixel_of(p.x), row = pixel_of(p.y);
        if (in_area(col, row)) image[pixel_index(col, row)] = (uint8_t)p.type;
    }
    // Walls come after the particles and overwrite any inside their cell.
    for (int cy = 0; cy < CELL_ROWS; cy++)
        for (int cx = 0; cx < CELL_COLS; cx++) {
            if (!wall_grid[cy * CELL_COLS + cx]) continue;
            for (int r = 0; r < CELL_SIZE; r++)
                std::memset(&image[pixel_index(cx * CELL_SIZE, cy * CELL_SIZE + r)], THUMB_WALL,
                            CELL_SIZE);
        }
    if (!compressed) return image;
    std::vector<uint8_t> out;
    try {
        // Reserves the worst case up front, 8 + 210985 + 600 = 211593 bytes, so that running out
        // of memory for it is caught here.
        out.reserve(THUMB_HEADER_SIZE + (THUMB_IMAGE_SIZE * 101 + 99) / 100 + 600);
    } catch (const std::bad_alloc&) {
        return {};
    }
    out.insert(out.end(), THUMB_MAGIC, THUMB_MAGIC + 4);
    out.push_back((uint8_t)THUMB_VERSION);
    out.push_back((uint8_t)CELL_SIZE);
    out.push_back((uint8_t)CELL_COLS);
    out.push_back((uint8_t)CELL_ROWS);
    if (bz_compress_append(out, image.data(), image.size()) != 0) return {};
    return out;
}

int draw_thumbnail(const uint8_t* data, size_t size, int compressed, Framebuffer fb, int x, int y,
                   int k) {
    std::vector<uint8_t> unpacked;
    const uint8_t* image = data;
    size_t image_size = size;
    if (compressed) {
        // The length test comes first because the header bytes are read directly below.
        if (!data || size < 16 || std::memcmp(data, THUMB_MAGIC, 4) != 0) return THUMB_CORRUPT;
        if (data[4] > THUMB_VERSION) return THUMB_NEWER_VERSION;
        if (data[5] != CELL_SIZE || data[6] != CELL_COLS || data[7] != CELL_ROWS)
            return THUMB_WRONG_GEOMETRY;
        try {
            unpacked.assign(THUMB_IMAGE_SIZE, 0);
        } catch (const std::bad_alloc&) {
            return THUMB_CORRUPT;
        }
        if (bz_decompress(data + THUMB_HEADER_SIZE, size - THUMB_HEADER_SIZE, unpacked) != 0)
            return THUMB_CORRUPT;
        image = unpacked.data();
        image_size = unpacked.size();
    }
    if (!image || image_size < THUMB_IMAGE_SIZE) return THUMB_CORRUPT;
    if (k < 1) return THUMB_WRONG_GEOMETRY;

    // Division rounds down, so leftover columns and rows are not drawn and every block lies wholly
    // inside the image.
    const int out_w = GRID_WIDTH / k, out_h = GRID_HEIGHT / k;
    for (int j = 0; j < out_h; j++)
        for (int i = 0; i < out_w; i++) {
            uint32_t r = 0, g = 0, b = 0, n = 0;
            for (int sy = j * k; sy < j * k + k; sy++)
                for (int sx = i * k; sx < i * k + k; sx++) {
                    int v = image[pixel_index(sx, sy)];
                    // A wall adds 256 per channel but counts twice, which makes it mid-grey: four
                    // walls sum to 1024 with n = 8, q = 32, giving 128. Empty pixels add nothing
                    // to n, so they do not darken the block.
                    if (v == THUMB_WALL) {
                        r += 256;
                        g += 256;
                        b += 256;
                        n += 2;
                    } else if (v >= 1 && v < ELEMENT_COUNT) {
                        uint32_t c = ElementTable[v].colour;
                        r += (c >> 16) & 0xFF;
                        g += (c >> 8) & 0xFF;
                        b += c & 0xFF;
                        n += 1;
                    } else if (v != 0) {
                        // Unknown ids are found only while drawing, so the blocks before this one
                        // are already in the framebuffer.
                        return THUMB_CORRUPT;
                    }
                }
            int cr = 0, cg = 0, cb = 0;
            if (n > 0) {
                // Fixed-point average that may round down slightly: three pixels of 255 use q = 85
                // and give 254.
                uint32_t q = 256 / n;
                cr = (int)((r * q) >> 8);
                cg = (int)((g * q) >> 8);
                cb = (int)((b * q) >> 8);
            }
            blend_pixel(fb, x + i, y + j, cr, cg, cb, 255);
        }
    return THUMB_OK;
}
