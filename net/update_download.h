#pragma once
#include <cstdint>
#include <vector>

#include "net/update_file.h"
#include "render/framebuffer.h"

// Downloads the update at url, checks its signature against the publisher's Ed25519 public key
// and unpacks it, showing progress; on failure shows the error and returns false. The download
// cannot be cancelled.
bool download_update(Framebuffer fb, const char* url, const uint8_t public_key[32],
                     UpdateExecutable* exe);
// The progress box for received of length bytes (length 0 while unknown).
void draw_update_progress(Framebuffer fb, uint32_t received, uint32_t length);
