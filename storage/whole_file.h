// Reading and writing whole files through stdio.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The whole content of the file at path into out; 0 on success, -1 when it cannot be opened,
// sized or read (out is then empty).
int read_whole_file(const char* path, std::vector<uint8_t>& out);

// Creates (or truncates) the file and writes the bytes; 0 on success. A file that cannot be
// written whole is removed again, so no partial copy is left behind.
int write_whole_file(const char* path, const uint8_t* data, size_t size);
