// The stamp library: the 16 most recently used stamps, their index file "stamps/stamps.def",
// one save file "stamps/<name>.stm" each, and a thumbnail of each in memory.
#pragma once
#include <cstdint>
#include <vector>

#include "render/framebuffer.h"

constexpr int MAX_STAMPS = 16;
constexpr int STAMP_NAME_LENGTH = 10;
constexpr int STAMP_THUMB_WIDTH = 136;
constexpr int STAMP_THUMB_HEIGHT = 96;

struct StampSlot {
    char name[12];                   // NUL-terminated; empty = slot free
    std::vector<uint32_t> thumbnail; // empty = no thumbnail
    int32_t thumb_width;
    int32_t thumb_height;
};

// Index 0 is the most recently used; used slots form a prefix.
extern StampSlot stamp_table[MAX_STAMPS];

// Calendar time in whole seconds since 1970, behind a seam; nullptr restores the system clock.
using StampClock = uint32_t (*)();
void stamp_set_clock(StampClock clock);
// Forgets the last second and counter used for names, as at the start of a run.
void stamp_reset_names();
// The next stamp name, "%08x%02x" of the time and the counter within that second.
void make_stamp_name(char out[12]);
// True for exactly 10 lower-case hexadecimal characters: the only names a path is built from.
bool valid_stamp_name(const char* name);

void read_stamp_index();
void write_stamp_index();
void make_stamp_thumbnail(int slot);
// Shrinks an image by an integer factor, averaging the non-black pixels of each block.
std::vector<uint32_t> downscale_image(const uint32_t* image, int width, int height, int factor);
// Saves the rectangle as a new stamp at the front of the table; 0 on success, -1 when nothing
// was stored.
int save_stamp(int x, int y, int w, int h);
// The stamp file of the slot (empty for none); a slot other than 0 moves to the front.
std::vector<uint8_t> load_stamp(int slot);
// Releases every slot.
void clear_stamp_table();

// Modal browser over the thumbnails; returns the chosen slot 0..15 or -1.
int stamp_browser(Framebuffer fb);
