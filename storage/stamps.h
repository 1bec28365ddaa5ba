// The stamp library: the 16 most recently used stamps, their index file "stamps/stamps.def",
// one save file "stamps/<name>.stm" each, and a thumbnail of each in memory.
#pragma once
#include <cstdint>
#include <vector>

#include "render/framebuffer.h"
#include "sim/world.h"
#include "storage/save_format.h"
#include "tools/signs.h"

constexpr int MAX_STAMPS = 16;
constexpr int STAMP_NAME_LENGTH = 10;
constexpr int STAMP_THUMB_WIDTH = 136;
constexpr int STAMP_THUMB_HEIGHT = 96;

// The largest payload a save of the whole world can carry as the loader reads it: walls and two
// fan bytes per cell, per pixel a type, two velocity bytes, life and ctype, and a sign count of
// up to 255 signs of 255-byte texts.
constexpr size_t SAVE_LARGEST_PAYLOAD =
    (size_t)CELL_COLS * CELL_ROWS * 3 + (size_t)GRID_WIDTH * GRID_HEIGHT * 5 + 1 + 255 * (6 + 255);
// A stamp file larger than this cannot be a save: twice the header plus bzip2's worst case
// (1 % and 600 bytes over its input) for that payload.
constexpr size_t STAMP_FILE_MAX =
    2 * (SAVE_HEADER_SIZE + SAVE_LARGEST_PAYLOAD + SAVE_LARGEST_PAYLOAD / 100 + 600);
// The index holds 16 records of 10 bytes; a file far beyond that is no index.
constexpr size_t STAMP_INDEX_MAX = 4096;
// Names tried when the one the clock gives is taken: every counter value of a second.
constexpr int STAMP_NAME_ATTEMPTS = 256;

// Results of save_stamp.
constexpr int STAMP_SAVED = 0;
constexpr int STAMP_NOT_WRITTEN = -1;       // nothing stored; table and index unchanged
constexpr int STAMP_INDEX_NOT_WRITTEN = -2; // the stamp is stored, the index file kept its old list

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
// 0 when the index file now lists the table, -1 when it could not be written (it is unchanged).
int write_stamp_index();
void make_stamp_thumbnail(int slot);
// Shrinks an image by an integer factor, averaging the non-black pixels of each block.
std::vector<uint32_t> downscale_image(const uint32_t* image, int width, int height, int factor);
// Saves the rectangle as a new stamp at the front of the table, under a name no file has yet;
// one of the STAMP_ results above.
int save_stamp(int x, int y, int w, int h);
// The stamp file of the slot (empty for none); a slot other than 0 moves to the front, and
// *index_result (when given) is -1 when the index could not be rewritten for that, else 0.
std::vector<uint8_t> load_stamp(int slot, int* index_result = nullptr);
// Releases every slot.
void clear_stamp_table();

// Modal browser over the thumbnails; returns the chosen slot 0..15 or -1.
int stamp_browser(Framebuffer fb);
