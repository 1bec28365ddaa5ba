/*
 * Computes an MD5 digest in the order init, update, final, with md5_hex running all three over one
 * buffer. The context carries the state words, the bit count and a partly filled block between
 * calls, so a message may arrive in pieces of any size. md5_update passes full 64-byte blocks to
 * transform and buffers the rest; md5_final pads through md5_update and then writes the state out.
 * Words are assembled low byte first by shifts, so the host's byte order does not matter.
 */
#include "net/md5.h"

#include <cstring>

// c must lie in 1 to 31, since a shift by 32 bits is undefined; the shifts table stays within 4 to
// 23.
static uint32_t rotl(uint32_t x, int c) {
    return (x << c) | (x >> (32 - c));
}

static uint32_t load_le(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static void store_le(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Per-round shift amounts and the sine-derived constants of RFC 1321.
static const int shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                               5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                               4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                               6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

static const uint32_t sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

static void transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    for (int i = 0; i < 16; i++)
        m[i] = load_le(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // d is saved first because the shuffle overwrites it before a can take its value.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + sines[i] + m[g], shifts[i]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void md5_init(Md5Context* ctx) {
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    ctx->count[0] = ctx->count[1] = 0;
    std::memset(ctx->buffer, 0, sizeof(ctx->buffer));
}

void md5_update(Md5Context* ctx, const void* data, size_t len) {
    if (len == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The fill of the buffer follows from the bit count, so it must be read before the count
    // grows: after 70 bytes the count is 560, and 560 >> 3 & 63 is 6.
    size_t used = (ctx->count[0] >> 3) & 63;
    uint64_t bits = static_cast<uint64_t>(len) << 3;
    uint32_t low = ctx->count[0] + static_cast<uint32_t>(bits);
    // A sum below the old low word has wrapped, so one is carried into the high word.
    if (low < ctx->count[0]) ctx->count[1]++;
    ctx->count[0] = low;
    ctx->count[1] += static_cast<uint32_t>(bits >> 32);
    if (used) {
        size_t take = 64 - used;
        if (take > len) take = len;
        std::memcpy(ctx->buffer + used, p, take);
        used += take;
        p += take;
        len -= take;
        if (used < 64) return;
        transform(ctx->state, ctx->buffer);
    }
    while (len >= 64) {
        transform(ctx->state, p);
        p += 64;
        len -= 64;
    }
    if (len) std::memcpy(ctx->buffer, p, len);
}

void md5_final(Md5Context* ctx, uint8_t digest[16]) {
    uint8_t length[8];
    // The length is stored before padding, because md5_update counts the padding bytes too.
    store_le(length, ctx->count[0]);
    store_le(length + 4, ctx->count[1]);
    size_t used = (ctx->count[0] >> 3) & 63;
    static const uint8_t padding[64] = {0x80};
    // Pads up to byte 56 of a block so that the 8 length bytes complete it. With 3 bytes used pad
    // is 53; with 56 used it is 64, which runs on into a further block.
    size_t pad = used < 56 ? 56 - used : 120 - used;
    md5_update(ctx, padding, pad);
    md5_update(ctx, length, 8);
    for (int i = 0; i < 4; i++)
        store_le(digest + 4 * i, ctx->state[i]);
    std::memset(ctx, 0, sizeof(*ctx));
}

void md5_hex(const void* data, size_t len, char out[33]) {
    // A non-null data with len 0 must therefore be NUL-terminated; a null one hashes as the empty
    // message.
    if (len == 0 && data) len = std::strlen(static_cast<const char*>(data));
    Md5Context ctx;
    md5_init(&ctx);
    md5_update(&ctx, data, len);
    uint8_t digest[16];
    md5_final(&ctx, digest);
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 16; i++) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    out[32] = 0;
}
