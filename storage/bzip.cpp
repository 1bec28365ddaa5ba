/*
 * Wraps the one-shot bzip2 calls for vectors: the library writes into a buffer of the largest
 * accepted size, and the vector is then cut to the length it reports.
 */
#include "storage/bzip.h"

#include <bzlib.h>
#include <climits>
#include <new>

int bz_compress_append(std::vector<uint8_t>& out, const uint8_t* data, size_t n) {
    // The library takes 32-bit lengths. Half the range leaves room for cap, which is slightly
    // above n, to survive its cast too.
    if (n > UINT_MAX / 2) return -1;
    size_t start = out.size();
    // The bzip2 worst case: 1 % plus 600 bytes over the input.
    size_t cap = (n * 101 + 99) / 100 + 600;
    try {
        out.resize(start + cap);
    } catch (const std::bad_alloc&) {
        out.resize(start);
        return -1;
    }
    // Holds the room available on entry and the bytes written on return; for n = 1000 it goes in
    // as 1610.
    unsigned int dest_len = (unsigned int)cap;
    int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data() + start), &dest_len,
                                      const_cast<char*>(reinterpret_cast<const char*>(data)),
                                      (unsigned int)n, 9, 0, 0);
    if (rc != BZ_OK) {
        out.resize(start);
        return -1;
    }
    out.resize(start + dest_len);
    return 0;
}

int bz_decompress(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
    // Both lengths are narrowed to unsigned int below, so larger ones are refused before they
    // could wrap.
    if (n > UINT_MAX || out.size() > UINT_MAX) return -1;
    unsigned int dest_len = (unsigned int)out.size();
    // An empty destination still needs a valid pointer for the library.
    char dummy = 0;
    char* dest = out.empty() ? &dummy : reinterpret_cast<char*>(out.data());
    int rc = BZ2_bzBuffToBuffDecompress(dest, &dest_len,
                                        const_cast<char*>(reinterpret_cast<const char*>(data)),
                                        (unsigned int)n, 0, 0);
    if (rc != BZ_OK) return -1;
    out.resize(dest_len);
    return 0;
}
