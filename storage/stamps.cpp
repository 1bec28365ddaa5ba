/*
 * Keeps the stamp table, its index file and the stamp files in step, with the most recently used
 * stamp in slot 0. Saving and loading both shift the table towards the end to free the front, then
 * rewrite the index from it. Thumbnails are rebuilt from the stamp files and are not stored on
 * disk. Names come from the clock plus a counter, and each is checked before a path is built from
 * a table entry.
 */
#include "storage/stamps.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <ctime>
#include <new>

#include "platform/file_ops.h"
#include "storage/save_format.h"
#include "storage/whole_file.h"

StampSlot stamp_table[MAX_STAMPS];

static const char STAMP_DIR[] = "stamps";
static const char STAMP_INDEX[] = "stamps/stamps.def";

static uint32_t system_seconds() {
    return (uint32_t)std::time(nullptr);
}

static StampClock stamp_clock = system_seconds;
// Shared by successive calls of make_stamp_name: the second of the last name, and how many further
// names that second has given.
static uint32_t last_name_second = 0;
static uint32_t name_counter = 0;

void stamp_set_clock(StampClock clock) {
    stamp_clock = clock ? clock : system_seconds;
}

void stamp_reset_names() {
    last_name_second = 0;
    name_counter = 0;
}

// Two calls within second 0x65000000 give "6500000000" and "6500000001"; a new second starts again
// at 00. Any change of second resets the counter, even a step backwards, so uniqueness on disk is
// left to save_stamp.
void make_stamp_name(char out[12]) {
    uint32_t now = stamp_clock();
    if (now == last_name_second) {
        name_counter++;
    } else {
        last_name_second = now;
        name_counter = 0;
    }
    // Two digits only: the record holds 10 characters.
    std::snprintf(out, 12, "%08x%02x", now, name_counter & 0xFFu);
}

// Reads up to name[10], yet a shorter string is not overrun: its NUL lies outside both ranges and
// ends the loop. With no slash or dot allowed, a valid name cannot leave the directory.
bool valid_stamp_name(const char* name) {
    for (int i = 0; i < STAMP_NAME_LENGTH; i++) {
        char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return name[STAMP_NAME_LENGTH] == 0;
}

// A 10-character name makes 21 characters and the NUL, which fits the 32 bytes.
static void stamp_path(char out[32], const char* name) {
    std::snprintf(out, 32, "%s/%s.stm", STAMP_DIR, name);
}

static void clear_slot(StampSlot& s) {
    s.name[0] = 0;
    s.thumbnail.clear();
    s.thumbnail.shrink_to_fit();
    s.thumb_width = s.thumb_height = 0;
}

void clear_stamp_table() {
    for (StampSlot& s : stamp_table)
        clear_slot(s);
}

// Sizes round up, so a partial block at the right or bottom edge still gets a pixel: width 10 with
// factor 4 gives 3 columns, the last averaging only 2. Bad arguments or a failed allocation give
// an empty image.
std::vector<uint32_t> downscale_image(const uint32_t* image, int width, int height, int factor) {
    if (!image || width <= 0 || height <= 0 || factor < 1) return {};
    int ow = (width + factor - 1) / factor, oh = (height + factor - 1) / factor;
    std::vector<uint32_t> out;
    try {
        out.assign((size_t)ow * oh, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (int j = 0; j < oh; j++)
        for (int i = 0; i < ow; i++) {
            uint32_t r = 0, g = 0, b = 0, n = 0, only = 0;
            for (int y = j * factor; y < j * factor + factor && y < height; y++)
                for (int x = i * factor; x < i * factor + factor && x < width; x++) {
                    uint32_t p = image[(size_t)y * width + x];
                    // Black counts as background and stays out of the average, so a lone particle
                    // in a block keeps its full brightness.
                    if (!p) continue;
                    only = p;
                    r += (p >> 16) & 0xFF;
                    g += (p >> 8) & 0xFF;
                    b += p & 0xFF;
                    n++;
                }
            uint32_t v = 0;
            if (n == 1) {
                v = only;
            } else if (n > 1) {
                // Adding n / 2 rounds to nearest: reds of 10 and 13 give (23 + 1) / 2 = 12.
                v = ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | (b + n / 2) / n;
            }
            out[(size_t)j * ow + i] = v;
        }
    return out;
}

// The old thumbnail is dropped first, so every failure below leaves the slot with its name but no
// picture. Such a slot stays in the index, while the browser skips it and load_stamp refuses it.
void make_stamp_thumbnail(int slot) {
    if (slot < 0 || slot >= MAX_STAMPS) return;
    StampSlot& s = stamp_table[slot];
    s.thumbnail.clear();
    s.thumb_width = s.thumb_height = 0;
    if (!valid_stamp_name(s.name)) return;
    char path[32];
    stamp_path(path, s.name);
    // A file too large to be a stamp (a sparse file of gigabytes, say) or no regular file at
    // all (a named pipe) is refused before reading, like a damaged one.
    std::vector<uint8_t> data;
    if (read_whole_file(path, STAMP_FILE_MAX, data) != 0) return;
    int w = 0, h = 0;
    std::vector<uint32_t> image = render_save_preview(data.data(), data.size(), &w, &h);
    if (image.empty()) return;
    if (w > STAMP_THUMB_WIDTH || h > STAMP_THUMB_HEIGHT) {
        // The smallest whole factor that fits each side, rounded up; the larger serves both sides
        // to keep the proportions. A 200 x 384 preview needs 2 across and 4 down, so factor 4
        // gives 50 x 96.
        int a = (w + STAMP_THUMB_WIDTH - 1) / STAMP_THUMB_WIDTH;
        int b = (h + STAMP_THUMB_HEIGHT - 1) / STAMP_THUMB_HEIGHT;
        int factor = a > b ? a : b;
        image = downscale_image(image.data(), w, h, factor);
        if (image.empty()) return;
        // Must round as downscale_image does, or the width and height would not match the pixel
        // count.
        w = (w + factor - 1) / factor;
        h = (h + factor - 1) / factor;
    }
    s.thumbnail = std::move(image);
    s.thumb_width = w;
    s.thumb_height = h;
}

void read_stamp_index() {
    clear_stamp_table();
    std::vector<uint8_t> index;
    if (read_whole_file(STAMP_INDEX, STAMP_INDEX_MAX, index) != 0) return;
    int slot = 0;
    // The index is outside input: only well-formed names are taken, so no record can make a
    // stamp path point anywhere but a file of the stamps directory. A name listed twice is
    // taken once.
    for (int record = 0; record < MAX_STAMPS && slot < MAX_STAMPS; record++) {
        // Records lie back to back without separators; a cut one at the end is ignored. Rejected
        // records still count towards the 16 read, but do not advance slot, so the used slots stay
        // a prefix.
        size_t at = (size_t)record * STAMP_NAME_LENGTH;
        if (at + STAMP_NAME_LENGTH > index.size()) break;
        char name[12] = {0};
        std::memcpy(name, index.data() + at, STAMP_NAME_LENGTH);
        if (name[0] == 0) break;
        if (!valid_stamp_name(name)) continue;
        bool seen = false;
        for (int i = 0; i < slot; i++)
            seen = seen || std::strcmp(stamp_table[i].name, name) == 0;
        if (seen) continue;
        std::memcpy(stamp_table[slot].name, name, sizeof(name));
        make_stamp_thumbnail(slot);
        slot++;
    }
}

int write_stamp_index() {
    std::vector<uint8_t> index;
    // Stops at the first free slot, which is why the table must have no gaps: a stamp behind one
    // would drop out of the index.
    for (int i = 0; i < MAX_STAMPS && stamp_table[i].name[0]; i++)
        index.insert(index.end(), stamp_table[i].name, stamp_table[i].name + STAMP_NAME_LENGTH);
    // Written beside the old index and renamed over it, so a failed write (a full disk) leaves
    // the previous index whole instead of a cut one.
    return write_whole_file(STAMP_INDEX, index.data(), index.size());
}

int save_stamp(int x, int y, int w, int h) {
    std::vector<uint8_t> save = encode_save(x, y, w, h);
    if (save.empty()) return STAMP_NOT_WRITTEN;
    make_directory(STAMP_DIR);
    // A name already on disk (a clock set back, a restart within the same second) is never
    // overwritten: the next name of the counter is taken instead.
    char name[12];
    // Starts at 1 to enter the loop; only that result asks for another name. Any other failure
    // ends the attempts at once, and the table has not been touched yet.
    int rc = 1;
    for (int attempt = 0; attempt < STAMP_NAME_ATTEMPTS && rc == 1; attempt++) {
        make_stamp_name(name);
        char path[32];
        stamp_path(path, name);
        rc = create_file_exclusive(path, save.data(), save.size());
    }
    if (rc != 0) return STAMP_NOT_WRITTEN;
    // Runs from the back so that each slot is moved on before it is overwritten. The stamp in the
    // last slot leaves the table; its file is not deleted here.
    for (int i = MAX_STAMPS - 1; i > 0; i--)
        stamp_table[i] = std::move(stamp_table[i - 1]);
    // Moving a slot copies its name array, so slot 0 still holds the previous stamp's name and
    // sizes until cleared.
    clear_slot(stamp_table[0]);
    std::memcpy(stamp_table[0].name, name, sizeof(name));
    make_stamp_thumbnail(0);
    return write_stamp_index() == 0 ? 0 : STAMP_INDEX_NOT_WRITTEN;
}

std::vector<uint8_t> load_stamp(int slot, int* index_result) {
    if (index_result) *index_result = 0;
    if (slot < 0 || slot >= MAX_STAMPS) return {};
    StampSlot& s = stamp_table[slot];
    if (!s.name[0] || s.thumbnail.empty() || !valid_stamp_name(s.name)) return {};
    char path[32];
    stamp_path(path, s.name);
    std::vector<uint8_t> data;
    // Read before the reordering, so a file that cannot be read leaves both table and index as
    // they were.
    if (read_whole_file(path, STAMP_FILE_MAX, data) != 0) return {};
    if (slot != 0) {
        // Rotates only the slots up to this one: loading slot 3 moves 0, 1, 2 to 1, 2, 3 and
        // leaves 4 onwards alone. The data is returned even if the index write then fails.
        StampSlot moved = std::move(stamp_table[slot]);
        for (int i = slot; i > 0; i--)
            stamp_table[i] = std::move(stamp_table[i - 1]);
        stamp_table[0] = std::move(moved);
        int rc = write_stamp_index();
        if (index_result) *index_result = rc;
    }
    return data;
}
