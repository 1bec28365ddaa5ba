#pragma once
#include <cstdint>
#include <vector>

#include "net/update_file.h"
#include "render/framebuffer.h"

// Downloads, checks and unpacks the update at url, showing progress; on failure shows the error
// and returns false. The download cannot be cancelled.
bool download_update(Framebuffer fb, const char* url, UpdateExecutable* exe);
// The progress box for received of length bytes (length 0 while unknown).
void draw_update_progress(Framebuffer fb, uint32_t received, uint32_t length);
