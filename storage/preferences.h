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

constexpr char PREFS_FILE[] = "granulon.def";

// The file's fields, each at its default until the file says otherwise.
struct Preferences {
    char user[PREFS_USER_MAX + 1] = "";
    char hash[33] = ""; // the credential as the program uses it; the file holds it protected
    int signed_in = 0;  // a user with a credential
    int display_scale = 1;
    int display_mode = 3;
    int is_admin = 0;
    char proxy[PREFS_PROXY_MAX + 1] = "";
    // The program that wrote the file (0, 0 when it says nothing), and whether it had just
    // installed an update.
    int version_major = 0;
    int version_minor = 0;
    int update_pending = 0;
};

// Reads a 16-bit length and that many bytes into text (room for max + 1 bytes), terminated.
// A missing or too long length, or missing bytes, empty the text and give -1; else 0. The byte
// count is stored in *length when given (the bytes may hold zeros).
int read_counted_string(FILE* f, char* text, size_t max, size_t* length = nullptr);
void write_counted_string(FILE* f, const char* text);
void write_counted_bytes(FILE* f, const char* bytes, size_t n);

// Starts *p from the defaults, then reads what the file holds; a missing or damaged file leaves
// the defaults from the first field it cannot read on.
void load_preferences(const char* path, Preferences* p);
// Writes every field as given: 0 on success, -1 when the file could not be written (what it
// held before is then unchanged).
int store_preferences(const char* path, const Preferences& p);
