#include "net/update_file.h"

#include <bzlib.h>
#include <cstring>
#include <memory>
#include <new>
#include <sodium.h>
#include <strings.h>

int unpack_update(const uint8_t* body, size_t len, const uint8_t* signature, size_t signature_len,
                  const uint8_t key[32], UpdateExecutable* exe) {
    if (!body || len < 16 || std::memcmp(body, "BuTT", 4) != 0) return -1;
    uint32_t declared = (uint32_t)body[4] | (uint32_t)body[5] << 8 | (uint32_t)body[6] << 16 |
                        (uint32_t)body[7] << 24;
    // The signature covers the executable, so it is checked last; one that cannot match is
    // refused before any work.
    if (!signature || signature_len != UPDATE_SIGNATURE_SIZE) return -1;
    // No real executable comes near the cap: a larger declaration is refused before anything
    // is allocated or unpacked.
    if (declared > UPDATE_MAX_SIZE) return -1;
    if (len - 8 > 0xFFFFFFFFu) return -1;
    // Unpacked straight into the buffer handed out, and verified where it lies: no second copy.
    // The buffer is left uninitialised, so a small stream declaring much costs only the pages
    // it fills. One spare byte tells a stream longer than declared from one that fills it.
    size_t room = (size_t)declared + 1;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[room]);
    if (!out) return -1;
    unsigned int out_len = (unsigned int)room;
    int rc = BZ2_bzBuffToBuffDecompress((char*)out.get(), &out_len, (char*)(body + 8),
                                        (unsigned int)(len - 8), 0, 0);
    if (rc != BZ_OK || out_len > declared) return -1;
    if (sodium_init() < 0) return -1;
    if (crypto_sign_verify_detached(signature, out.get(), out_len, key) != 0) return -1;
    exe->bytes = std::move(out);
    exe->size = out_len;
    return 0;
}

std::string update_leftover_name(const std::string& path) {
    size_t n = path.size();
    if (n >= 4 && strcasecmp(path.c_str() + n - 4, ".exe") == 0) return path.substr(0, n - 4) + "_update.exe";
    return path + "_update.exe";
}
