// The update file: "BuTT", the executable's length (32 bits, little-endian), then a bzip2 stream.
// The publisher signs the decompressed executable; the detached Ed25519 signature (64 bytes)
// travels at the update's URL with ".sig" appended.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

constexpr size_t UPDATE_SIGNATURE_SIZE = 64;
// The largest executable an update may declare, far above any real one (ours is a few MiB).
constexpr uint32_t UPDATE_MAX_SIZE = 64u << 20;

// An unpacked executable: its bytes and their number.
struct UpdateExecutable {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

// Checks and unpacks an update body; 0 with the executable in *exe, -1 when the body is
// damaged (too short, wrong magic, length too small or above UPDATE_MAX_SIZE, bad stream) or
// the signature does not verify against key.
int unpack_update(const uint8_t* body, size_t len, const uint8_t* signature, size_t signature_len,
                  const uint8_t key[32], UpdateExecutable* exe);

// The leftover name: a final ".exe" (any case) becomes "_update.exe"; otherwise it is appended.
std::string update_leftover_name(const std::string& path);
