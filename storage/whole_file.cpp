/*
 * Narrows the platform's file calls to whole-buffer reads and writes, folding every read failure
 * into -1.
 */
#include "storage/whole_file.h"

#include "platform/file_ops.h"

int read_whole_file(const char* path, size_t cap, std::vector<uint8_t>& out) {
    return read_regular_file(path, cap, out) == READ_OK ? 0 : -1;
}

int write_whole_file(const char* path, const uint8_t* data, size_t size) {
    return replace_file(path, data, size);
}
