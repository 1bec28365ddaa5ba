// Helpers for the persistence tests: a clean world, hand-made saves and a scratch directory.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// world_init plus an empty sign table.
void storage_reset_world();
// Puts a particle into slot at pixel (x, y) and returns the slot.
int storage_put_particle(int slot, int type, float x, float y, float vx = 0, float vy = 0,
                         int life = 0, int ctype = 0);

// A save of the given header fields around the bzip2 stream of payload; declared defaults to
// the payload's length.
std::vector<uint8_t> storage_make_save(const std::vector<uint8_t>& payload, int bw, int bh,
                                       int version = 24, int cell = 4, int64_t declared = -1);
// The decompressed payload of a save (empty when it does not decompress).
std::vector<uint8_t> storage_payload_of(const std::vector<uint8_t>& save);

// Runs the test inside a fresh directory of its own and goes back afterwards.
struct ScratchDir {
    std::filesystem::path old_dir;
    std::filesystem::path dir;
    ScratchDir();
    ~ScratchDir();
};

std::vector<uint8_t> storage_read_file(const std::filesystem::path& p);
void storage_write_file(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);
