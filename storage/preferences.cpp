#include "storage/preferences.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/credential_protect.h"
#include "storage/whole_file.h"

static const char PREFS_MAGIC[4] = {0x4D, 0x6F, 0x46, 0x6F};

int read_counted_string(FILE* f, char* text, size_t max, size_t* length) {
    text[0] = 0;
    if (length) *length = 0;
    unsigned char len[2];
    if (std::fread(len, 1, 2, f) != 2) return -1;
    size_t n = (size_t)len[0] | (size_t)len[1] << 8;
    if (n > max) return -1;
    if (n && std::fread(text, 1, n, f) != n) {
        text[0] = 0;
        return -1;
    }
    text[n] = 0;
    if (length) *length = n;
    return 0;
}

void write_counted_bytes(FILE* f, const char* bytes, size_t n) {
    if (n > 0xFFFF) n = 0xFFFF;
    unsigned char len[2] = {(unsigned char)(n & 0xFF), (unsigned char)(n >> 8)};
    std::fwrite(len, 1, 2, f);
    if (n) std::fwrite(bytes, 1, n, f);
}

void write_counted_string(FILE* f, const char* text) {
    write_counted_bytes(f, text, std::strlen(text));
}

static bool is_plain_hash(const char* s, size_t n) {
    if (n != 32) return false;
    for (size_t i = 0; i < n; i++)
        if (!std::isxdigit((unsigned char)s[i])) return false;
    return true;
}

// The credential field: a bare 32-hex-digit hash as older files hold it, empty for none, or
// the protected form. Anything that cannot be opened counts as a failed read.
static int read_credential(FILE* f, char (&hash)[33]) {
    char field[CREDENTIAL_PROTECTED_MAX + 1];
    size_t n = 0;
    if (read_counted_string(f, field, CREDENTIAL_PROTECTED_MAX, &n) != 0) return -1;
    if (n == 0 || is_plain_hash(field, n)) {
        std::memcpy(hash, field, n + 1);
        return 0;
    }
    std::string plain;
    if (unprotect_credential(std::string(field, n), &plain) != 0 || plain.size() >= sizeof(hash))
        return -1;
    std::memcpy(hash, plain.data(), plain.size());
    hash[plain.size()] = 0;
    return 0;
}

static void read_fields(FILE* f, Preferences* p) {
    char magic[4];
    if (std::fread(magic, 1, 4, f) != 4 || std::memcmp(magic, PREFS_MAGIC, 4) != 0) return;
    if (read_counted_string(f, p->user, PREFS_USER_MAX) != 0) return;
    if (read_credential(f, p->hash) != 0) return;
    // A user without a credential (left out when it could not be protected) is not signed in.
    p->signed_in = p->user[0] != 0 && p->hash[0] != 0;
    int c = std::fgetc(f);
    if (c == EOF) return;
    p->display_scale = c == 2 ? 2 : 1;
    if ((c = std::fgetc(f)) == EOF) return;
    p->display_mode = c & 3;
    if ((c = std::fgetc(f)) == EOF) return;
    p->is_admin = c;
    if (read_counted_string(f, p->proxy, PREFS_PROXY_MAX) != 0) return;
    unsigned char tail[3];
    if (std::fread(tail, 1, 3, f) != 3) return;
    p->version_major = tail[0];
    p->version_minor = tail[1];
    p->update_pending = tail[2];
}

void load_preferences(const char* path, Preferences* p) {
    *p = Preferences{};
    // Read whole, without waiting on a named pipe and never more than the format can hold.
    std::vector<uint8_t> bytes;
    if (read_whole_file(path, PREFS_FILE_MAX, bytes) != 0 || bytes.empty()) return;
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!f) return;
    read_fields(f, p);
    std::fclose(f);
}

int store_preferences(const char* path, const Preferences& p) {
    // Never stored in the clear: without a key the credential is left out.
    std::string sealed;
    if (p.hash[0] && protect_credential(p.hash, &sealed) != 0) sealed.clear();
    // Built in memory, then written beside the old file and renamed over it: a kill or a full
    // disk leaves the previous preferences whole.
    char* buffer = nullptr;
    size_t length = 0;
    FILE* f = open_memstream(&buffer, &length);
    if (!f) return -1;
    std::fwrite(PREFS_MAGIC, 1, 4, f);
    write_counted_string(f, p.user);
    write_counted_bytes(f, sealed.data(), sealed.size());
    std::fputc(p.display_scale == 2 ? 2 : 1, f);
    std::fputc(p.display_mode & 3, f);
    std::fputc(p.is_admin & 0xFF, f);
    write_counted_string(f, p.proxy);
    std::fputc(p.version_major & 0xFF, f);
    std::fputc(p.version_minor & 0xFF, f);
    std::fputc(p.update_pending ? 1 : 0, f);
    bool ok = std::ferror(f) == 0;
    ok = std::fclose(f) == 0 && ok;
    int rc = ok ? write_whole_file(path, reinterpret_cast<const uint8_t*>(buffer), length) : -1;
    std::free(buffer);
    return rc;
}
