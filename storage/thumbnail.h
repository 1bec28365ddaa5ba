// Thumbnails: one byte per pixel of the simulation area (element id, or 255 for a wall),
// raw or compressed behind a "ShIt" header, drawn reduced with block averaging.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/framebuffer.h"

constexpr int THUMB_VERSION = 22;
constexpr uint8_t THUMB_WALL = 255;
constexpr int THUMB_HEADER_SIZE = 8;
constexpr size_t THUMB_IMAGE_SIZE = 544 * 384;
// The largest thumbnail: the image compressed in bzip2's worst case, behind the header.
constexpr size_t THUMB_MAX_SIZE = THUMB_HEADER_SIZE + (THUMB_IMAGE_SIZE * 101 + 99) / 100 + 600;

enum ThumbResult : int {
    THUMB_OK = 0,
    THUMB_CORRUPT = 1,
    THUMB_NEWER_VERSION = 2,
    THUMB_WRONG_GEOMETRY = 3,
};

// The image of the current world, raw (compressed == 0) or compressed; empty when compression
// fails.
std::vector<uint8_t> build_thumbnail(int compressed);

// Draws the thumbnail reduced k times with its top-left corner at x, y; returns a ThumbResult.
// A factor below 1 is wrong geometry.
int draw_thumbnail(const uint8_t* data, size_t size, int compressed, Framebuffer fb, int x, int y,
                   int k);
