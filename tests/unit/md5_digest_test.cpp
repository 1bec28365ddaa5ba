// MD5 against the RFC 1321 test suite.
#include <gtest/gtest.h>

#include <string>

#include "net/md5.h"

TEST(Md5, Rfc1321Suite) {
    struct Case {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        char hex[33];
        // A length of 0 makes md5_hex measure the string up to its terminator.
        md5_hex(c.input, 0, hex);
        EXPECT_STREQ(hex, c.digest) << '"' << c.input << '"';
    }
}

TEST(Md5, PiecewiseUpdatesMatchOneShot) {
    // Lengths around the 56- and 64-byte padding edges, fed in uneven pieces.
    for (size_t len : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
        std::string data;
        for (size_t i = 0; i < len; i++)
            data += static_cast<char>('a' + (i * 7) % 26);
        char whole[33];
        md5_hex(data.data(), data.size(), whole);
        Md5Context ctx;
        md5_init(&ctx);
        // Piece sizes run 1, 2, up to 13 and then start again at 1, so the pieces fall across
        // block edges at varying offsets. min clips the last one: for length 56 the first ten
        // pieces cover 55 bytes and the eleventh is cut to 1.
        for (size_t pos = 0, step = 1; pos < len; pos += step, step = step % 13 + 1)
            md5_update(&ctx, data.data() + pos, std::min(step, len - pos));
        uint8_t digest[16];
        md5_final(&ctx, digest);
        char hex[33];
        // Each write puts two digits and a terminator, which the next write replaces; the last
        // terminator lands in hex[32].
        for (int i = 0; i < 16; i++)
            std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        EXPECT_STREQ(hex, whole) << len;
    }
}

TEST(Md5, ExplicitLengthHashesEmbeddedNul) {
    char hex[33];
    // The literal holds three characters before its own terminator, as b is not an octal digit.
    // The explicit 3 carries the hash past the inner NUL, where length 0 would stop after the a.
    md5_hex("a\0b", 3, hex);
    char text[33];
    md5_hex("a", 0, text);
    EXPECT_STRNE(hex, text);
    EXPECT_STREQ(hex, "70350f6027bce3713f6b76473084309b");
}
