// Update files come from the server: any body and signature must unpack or be refused, never
// crash or read past the body.
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/update_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t key[32] = {7, 1, 4, 9};
    if (size < UPDATE_SIGNATURE_SIZE) return 0;
    const uint8_t* sig = data;
    std::vector<uint8_t> body(data + UPDATE_SIGNATURE_SIZE, data + size);
    // The declared length is reserved as stated, up to 4 GiB; keep it within the fuzzer's
    // allocation limit so that the stream handling is what gets explored.
    if (body.size() >= 8) body[7] = 0;
    std::vector<uint8_t> exe;
    unpack_update(body.data(), body.size(), sig, UPDATE_SIGNATURE_SIZE, key, &exe);
    return 0;
}
