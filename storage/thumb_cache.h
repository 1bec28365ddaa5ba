// The thumbnails downloaded by the online browser, 256 of them, evicted least recently used.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int THUMB_CACHE_SIZE = 256;

// Ages are ranks: every used entry has a distinct age, 0 for the most recently used.
struct ThumbCacheEntry {
    bool used;
    std::string id;
    std::vector<uint8_t> data;
    int32_t size;
    int32_t age;
};

struct ThumbCache {
    ThumbCacheEntry entries[THUMB_CACHE_SIZE];
};

extern ThumbCache thumb_cache;

// On a hit copies the data into out, makes the entry the most recent and returns 0; else -1.
int thumb_cache_get(const char* id, std::vector<uint8_t>& out);
void thumb_cache_put(const char* id, const uint8_t* data, size_t size);
void thumb_cache_remove(const char* id);
// Frees every entry.
void thumb_cache_clear();
