/*
 * Supplies the version numbers and the update key from build-time macros, turning the key's
 * hexadecimal text into 32 bytes with constexpr code.
 */
#include "app/version.h"

#ifndef GRANULON_VERSION_MAJOR
#define GRANULON_VERSION_MAJOR 24
#endif
#ifndef GRANULON_VERSION_MINOR
#define GRANULON_VERSION_MINOR 9
#endif
#ifndef GRANULON_UPDATE_KEY
#error "GRANULON_UPDATE_KEY must name the update public key as 64 hexadecimal characters"
#endif

const int build_version_major = GRANULON_VERSION_MAJOR;
const int build_version_minor = GRANULON_VERSION_MINOR;

// '7' gives 7, 'b' and 'B' both give 11. The tests go from the highest character range down, so
// their order matters.
static constexpr uint8_t hex_nibble(char c) {
    return (uint8_t)(c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0');
}
static constexpr const char key_hex[] = GRANULON_UPDATE_KEY;
// 64 digits and the terminating null.
static_assert(sizeof(key_hex) == 65, "the update key is 32 bytes in hexadecimal");

// Byte i joins digits 2i and 2i + 1, high half first: "3f" gives 3 * 16 + 15 = 63.
#define K(i) (uint8_t)(hex_nibble(key_hex[2 * (i)]) << 4 | hex_nibble(key_hex[2 * (i) + 1]))
const uint8_t update_public_key[32] = {K(0),  K(1),  K(2),  K(3),  K(4),  K(5),  K(6),  K(7),
                                       K(8),  K(9),  K(10), K(11), K(12), K(13), K(14), K(15),
                                       K(16), K(17), K(18), K(19), K(20), K(21), K(22), K(23),
                                       K(24), K(25), K(26), K(27), K(28), K(29), K(30), K(31)};
#undef K
