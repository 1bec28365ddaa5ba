// Reading and writing whole files: reads are bounded and refuse anything but a regular file,
// writes go beside the old file and are renamed over it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The whole content of the regular file at path into out; 0 on success, -1 when it cannot be
// opened or read, is no regular file (a named pipe is refused without waiting) or holds more
// than cap bytes (refused before reading). out is then empty.
int read_whole_file(const char* path, size_t cap, std::vector<uint8_t>& out);

// Replaces the file with the bytes; 0 on success. A write that fails (a full or read-only disk)
// leaves the old file exactly as it was and gives -1.
int write_whole_file(const char* path, const uint8_t* data, size_t size);
