// MD5 message digest (RFC 1321).
#pragma once
#include <cstddef>
#include <cstdint>

struct Md5Context {
    uint32_t state[4];
    uint32_t count[2]; // message length in bits, low word first
    uint8_t buffer[64];
};

void md5_init(Md5Context* ctx);
void md5_update(Md5Context* ctx, const void* data, size_t len);
void md5_final(Md5Context* ctx, uint8_t digest[16]);
// Writes 32 lower-case hex characters and a NUL into out; len 0 means the text length.
void md5_hex(const void* data, size_t len, char out[33]);
