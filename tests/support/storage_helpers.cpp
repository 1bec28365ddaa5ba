/*
 * Gives persistence tests a known world, hand-made save bytes and a private working directory.
 * storage_make_save and storage_payload_of mirror each other: a 12-byte header, then the bzip2
 * stream of the payload.
 */
#include "storage_helpers.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "sim/world.h"
#include "storage/bzip.h"
#include "tools/signs.h"

void storage_reset_world() {
    world_init();
    std::memset(signs, 0, sizeof(signs));
}

// Writes only the record and leaves the map and the free list as they were, so code that looks a
// particle up by pixel does not find it.
int storage_put_particle(int slot, int type, float x, float y, float vx, float vy, int life,
                         int ctype) {
    Particle& p = particles[slot];
    p.type = type;
    p.x = x;
    p.y = y;
    p.vx = vx;
    p.vy = vy;
    p.life = life;
    p.ctype = ctype;
    p.flags = 0;
    return slot;
}

std::vector<uint8_t> storage_make_save(const std::vector<uint8_t>& payload, int bw, int bh,
                                       int version, int cell, int64_t declared) {
    // A declared length of 0 or more replaces the real one, so a test can make a header that
    // disagrees with its payload.
    uint32_t n = declared < 0 ? (uint32_t)payload.size() : (uint32_t)declared;
    std::vector<uint8_t> out = {0x66,          0x75,        0x43,       0x4B, (uint8_t)version,
                                (uint8_t)cell, (uint8_t)bw, (uint8_t)bh};
    // Lowest byte first: 300 is stored as 2C 01 00 00.
    for (int b = 0; b < 4; b++)
        out.push_back((uint8_t)(n >> (8 * b)));
    bz_compress_append(out, payload.data(), payload.size());
    return out;
}

std::vector<uint8_t> storage_payload_of(const std::vector<uint8_t>& save) {
    if (save.size() < 12) return {};
    // The cast keeps a top byte of 128 or more from being shifted into the sign bit of an int.
    uint32_t n = save[8] | save[9] << 8 | save[10] << 16 | (uint32_t)save[11] << 24;
    std::vector<uint8_t> out(n);
    if (bz_decompress(save.data() + 12, save.size() - 12, out) != 0) return {};
    return out;
}

ScratchDir::ScratchDir() {
    // The counter separates directories within one process, the random number those of different
    // processes.
    static std::atomic<int> counter{0};
    old_dir = std::filesystem::current_path();
    dir = std::filesystem::temp_directory_path() /
          ("granulon-storage-" + std::to_string(std::random_device{}()) + "-" +
           std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
}

ScratchDir::~ScratchDir() {
    // Leaves the directory before deleting it. The error_code overload below reports failure
    // without throwing, as an exception leaving a destructor would end the program.
    std::filesystem::current_path(old_dir);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// A file that cannot be opened reads as empty.
std::vector<uint8_t> storage_read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void storage_write_file(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}
