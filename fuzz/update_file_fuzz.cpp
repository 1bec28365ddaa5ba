// Update files come from the server: any body and signature must unpack or be refused, never
// crash or read past the body. The input is the 64-byte signature, then the body; the seeds are
// updates signed with the fuzzing key, so the accepted path is reached too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/update_fuzz_key.h"
#include "net/update_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t key[32];
    static bool keyed = fuzz_update_key(key, nullptr);
    (void)keyed;
    if (size < UPDATE_SIGNATURE_SIZE) return 0;
    const uint8_t* sig = data;
    // The body is copied to a buffer of its exact size, so any read past it is caught. Every
    // declared length is explored: those above the cap must be refused without allocating.
    std::vector<uint8_t> body(data + UPDATE_SIGNATURE_SIZE, data + size);
    UpdateExecutable exe;
    int rc = unpack_update(body.data(), body.size(), sig, UPDATE_SIGNATURE_SIZE, key, &exe);
    if (rc == 0 && exe.size > UPDATE_MAX_SIZE) std::abort();
    return 0;
}
