// Saves whose bzip2 stream is sound, so that the fuzzer's changes reach the sections behind it
// (walls, fans, particles, signs) instead of breaking the stream's checksum. The input is the
// header's version, block width and height, a byte choosing replace or merge and a length
// adjustment, a merge position, then the payload, which is compressed here before it is loaded
// and previewed. One load per input: each one scans the whole particle array.
#include <bzlib.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_world.h"
#include "sim/world.h"
#include "storage/save_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const uint8_t version = data[0], bw = data[1], bh = data[2];
    const int replace = data[3] & 1;
    // Mostly the payload's own length, sometimes a little off either way.
    const int adjust = (int8_t)data[3] / 2 % 4;
    const int x = data[4] * 3 - 100, y = data[5] * 2 - 60;
    const uint8_t* payload = data + 6;
    const size_t n = size - 6;
    uint32_t declared = (uint32_t)((int64_t)n + adjust < 0 ? 0 : (int64_t)n + adjust);
    std::vector<uint8_t> save = {0x66, 0x75, 0x43, 0x4B, version, CELL_SIZE, bw, bh};
    for (int b = 0; b < 4; b++)
        save.push_back((uint8_t)(declared >> (8 * b)));
    // The smallest block size: the loader takes any, and the fuzzer runs faster.
    save.resize(12 + n + n / 100 + 600);
    unsigned int out_len = (unsigned int)(save.size() - 12);
    if (BZ2_bzBuffToBuffCompress((char*)save.data() + 12, &out_len, (char*)payload, (unsigned)n, 1,
                                 0, 0) != BZ_OK)
        return 0;
    save.resize(12 + out_len);

    fuzz_fresh_world(0, 12);
    load_save(save.data(), save.size(), replace, replace ? 0 : x, replace ? 0 : y);
    for (int i = 0; i < MAX_SIGNS; i++)
        if (std::strlen(signs[i].text) >= SIGN_TEXT_SIZE) std::abort();
    int w = 0, h = 0;
    std::vector<uint32_t> image = render_save_preview(save.data(), save.size(), &w, &h);
    if (!image.empty() && image.size() != (size_t)w * h) std::abort();
    return 0;
}
