// The preferences file "granulon.def": account, display scale and mode, proxy, and the version
// and update flag that carry an update across a restart.
#pragma once
#include <cstddef>
#include <cstdio>

#include "platform/credential_protect.h"

constexpr int PREFS_USER_MAX = 63;
constexpr int PREFS_PROXY_MAX = 255;
// A preferences file larger than this is refused unread: twice the largest the fields allow
// (magic, three counted strings at their bounds, five bytes).
constexpr size_t PREFS_FILE_MAX =
    2 * (4 + 2 + PREFS_USER_MAX + 2 + CREDENTIAL_PROTECTED_MAX + 3 + 2 + PREFS_PROXY_MAX + 3);

// What the file says about the program that wrote it (0, 0 when it says nothing).
extern int prefs_version_major;
extern int prefs_version_minor;
extern int update_pending;

// Reads a 16-bit length and that many bytes into text (room for max + 1 bytes), terminated.
// A missing or too long length, or missing bytes, empty the text and give -1; else 0. The byte
// count is stored in *length when given (the bytes may hold zeros).
int read_counted_string(FILE* f, char* text, size_t max, size_t* length = nullptr);
void write_counted_string(FILE* f, const char* text);
void write_counted_bytes(FILE* f, const char* bytes, size_t n);

// The defaults the file's fields start from.
void set_preference_defaults();
// Sets the defaults, then reads what the file holds; a missing or damaged file leaves defaults.
void read_preferences_file(const char* path);
void read_preferences();
// Writes every field with this program's version and the given update flag: 0 on success, -1
// when the file could not be written (what it held before is then unchanged).
int write_preferences_file(const char* path, int pending);
int write_preferences(int pending);
