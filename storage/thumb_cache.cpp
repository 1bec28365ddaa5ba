/*
 * Keeps downloaded thumbnails in a fixed array searched linearly by id, and uses age ranks instead
 * of timestamps to choose what to evict. Every get, put and remove adjusts the other ages so that
 * n used entries hold exactly the ranks 0 to n - 1.
 */
#include "storage/thumb_cache.h"

ThumbCache thumb_cache;

static int find_entry(const char* id) {
    if (!id) return -1;
    for (int i = 0; i < THUMB_CACHE_SIZE; i++)
        if (thumb_cache.entries[i].used && thumb_cache.entries[i].id == id) return i;
    return -1;
}

// Closes the gap in the ranks: dropping age 1 from 0, 1, 2, 3 turns 2 and 3 into 1 and 2. The age
// is saved first because the reset wipes it.
static void drop_entry(int i) {
    ThumbCacheEntry& e = thumb_cache.entries[i];
    int age = e.age;
    e = ThumbCacheEntry{};
    for (ThumbCacheEntry& other : thumb_cache.entries)
        if (other.used && other.age > age) other.age--;
}

int thumb_cache_get(const char* id, std::vector<uint8_t>& out) {
    int i = find_entry(id);
    if (i < 0) return -1;
    ThumbCacheEntry& hit = thumb_cache.entries[i];
    // Only entries younger than the hit grow older; those beyond it keep their rank.
    for (ThumbCacheEntry& other : thumb_cache.entries)
        if (other.used && other.age < hit.age) other.age++;
    hit.age = 0;
    out = hit.data;
    return 0;
}

void thumb_cache_remove(const char* id) {
    int i = find_entry(id);
    if (i >= 0) drop_entry(i);
}

void thumb_cache_put(const char* id, const uint8_t* data, size_t size) {
    if (!id) return;
    // Removing the old copy first keeps ids unique and frees a slot, so replacing an entry evicts
    // no other.
    thumb_cache_remove(id);
    int slot = -1;
    for (int i = 0; i < THUMB_CACHE_SIZE && slot < 0; i++)
        if (!thumb_cache.entries[i].used) slot = i;
    if (slot < 0) {
        slot = 0;
        for (int i = 1; i < THUMB_CACHE_SIZE; i++)
            if (thumb_cache.entries[i].age > thumb_cache.entries[slot].age) slot = i;
        drop_entry(slot);
    }
    for (ThumbCacheEntry& other : thumb_cache.entries)
        if (other.used) other.age++;
    ThumbCacheEntry& e = thumb_cache.entries[slot];
    e.used = true;
    e.id = id;
    e.data.assign(data, data + (data ? size : 0));
    e.size = (int32_t)e.data.size();
    e.age = 0;
}

void thumb_cache_clear() {
    for (ThumbCacheEntry& e : thumb_cache.entries)
        e = ThumbCacheEntry{};
}
