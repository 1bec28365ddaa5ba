#include "storage/whole_file.h"

#include <cstdio>
#include <new>

int read_whole_file(const char* path, std::vector<uint8_t>& out) {
    out.clear();
    FILE* f = std::fopen(path, "rb");
    if (!f) return -1;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return -1;
    }
    try {
        out.resize((size_t)size);
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        return -1;
    }
    size_t got = size ? std::fread(out.data(), 1, (size_t)size, f) : 0;
    std::fclose(f);
    if (got != (size_t)size) {
        out.clear();
        return -1;
    }
    return 0;
}

int write_whole_file(const char* path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return -1;
    bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        std::remove(path);
        return -1;
    }
    return 0;
}
