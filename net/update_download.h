#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/framebuffer.h"

// The largest update body taken in: a 64 MiB program's file with room for its header and the
// compression's worst case. Its declared unpacked size is checked separately.
constexpr size_t UPDATE_DOWNLOAD_LIMIT = (64u << 20) + (1u << 20);
// The update is larger than any other answer; it gets longer than HTTP_DEADLINE to arrive,
// and Escape stops it.
constexpr uint32_t UPDATE_DOWNLOAD_DEADLINE = 600;

// Downloads the update at url, checks its signature against the publisher's Ed25519 public key
// and unpacks it, showing progress; on failure shows the error and returns false. The download
// can be stopped with Escape.
bool download_update(Framebuffer fb, const char* url, const uint8_t public_key[32],
                     std::vector<uint8_t>* exe);
// The progress box for received of length bytes (length 0 while unknown).
void draw_update_progress(Framebuffer fb, uint32_t received, uint32_t length);
