// One-shot bzip2 compression and decompression of whole buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Appends the bzip2 stream (block size 9) of data[0..n) to out; 0 on success, -1 on failure
// (out is then left as it was).
int bz_compress_append(std::vector<uint8_t>& out, const uint8_t* data, size_t n);

// Decompresses a whole bzip2 stream into out, which must be sized to the most bytes accepted;
// on success out is cut to the decompressed length. A stream longer than out.size(), a damaged
// stream or an allocation failure gives -1.
int bz_decompress(const uint8_t* data, size_t n, std::vector<uint8_t>& out);
