// The program's own version and the key its updates must be signed with. Both live in one small
// translation unit (app/build_info.cpp) so a test build can link the same library with a newer
// version or a throwaway key.
#pragma once
#include <cstdint>

extern const int build_version_major;
extern const int build_version_minor;
// Ed25519 public key of the publisher of updates.
extern const uint8_t update_public_key[32];

#define VERSION_MAJOR build_version_major
#define VERSION_MINOR build_version_minor
