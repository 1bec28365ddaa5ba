/*
 * Seals and opens a short credential with libsodium's secretbox under a random key kept in a
 * per-user file. Sealing creates that key when it cannot be read, whereas opening only reads it,
 * since a new key could not open old data. The sealed form is the nonce, then the tag and the
 * ciphertext, so it carries all that opening needs besides the key.
 */
#include "platform/credential_protect.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

std::string credential_key_path;

static std::string default_key_dir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value is passed over as if unset, so the key's place never depends on the working
    // directory.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/granulon";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/granulon";
    return {};
}

static std::string key_path() {
    if (!credential_key_path.empty()) return credential_key_path;
    std::string dir = default_key_dir();
    return dir.empty() ? dir : dir + "/credential.key";
}

// Creates each missing directory on the way to the key file, private to the user.
static void make_parent_dirs(const std::string& path) {
    // Starts at 1 so that the leading slash of an absolute path does not yield an empty directory
    // name.
    for (size_t i = 1; i < path.size(); i++) {
        if (path[i] != '/') continue;
        std::string dir = path.substr(0, i);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

static int read_key(const std::string& path, unsigned char key[crypto_secretbox_KEYBYTES]) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    struct stat st;
    ssize_t got = -1;
    // Anything but a regular file of exactly the key's length is refused, so a truncated key is
    // never used.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == crypto_secretbox_KEYBYTES)
        got = read(fd, key, crypto_secretbox_KEYBYTES);
    close(fd);
    return got == (ssize_t)crypto_secretbox_KEYBYTES ? 0 : -1;
}

static int create_key(const std::string& path, unsigned char key[crypto_secretbox_KEYBYTES]) {
    make_parent_dirs(path);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // If another process created the file first, its key is taken. An existing file of the wrong
    // size fails here again and is not overwritten.
    if (fd < 0) return errno == EEXIST ? read_key(path, key) : -1;
    crypto_secretbox_keygen(key);
    bool ok = write(fd, key, crypto_secretbox_KEYBYTES) == (ssize_t)crypto_secretbox_KEYBYTES;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        // A partly written key must go, because O_EXCL would make later attempts fail on it.
        unlink(path.c_str());
        sodium_memzero(key, crypto_secretbox_KEYBYTES);
        return -1;
    }
    return 0;
}

int protect_credential(const std::string& plain, std::string* out) {
    if (sodium_init() < 0 || plain.size() > CREDENTIAL_PLAIN_MAX) return -1;
    std::string path = key_path();
    if (path.empty()) return -1;
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (read_key(path, key) != 0 && create_key(path, key) != 0) return -1;
    unsigned char box[CREDENTIAL_PROTECTED_MAX];
    // Each sealing needs a fresh nonce, as reusing one under the same key would break the
    // encryption.
    randombytes_buf(box, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), box,
                          key);
    sodium_memzero(key, sizeof(key));
    out->assign(reinterpret_cast<char*>(box),
                crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    return 0;
}

int unprotect_credential(const std::string& sealed, std::string* out) {
    if (sodium_init() < 0) return -1;
    const size_t overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // The upper limit also keeps the result within plain: 72 sealed bytes less 40 of overhead give
    // 32.
    if (sealed.size() < overhead || sealed.size() > CREDENTIAL_PROTECTED_MAX) return -1;
    std::string path = key_path();
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (path.empty() || read_key(path, key) != 0) return -1;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(sealed.data());
    unsigned char plain[CREDENTIAL_PLAIN_MAX];
    int rc = crypto_secretbox_open_easy(plain, in + crypto_secretbox_NONCEBYTES,
                                        sealed.size() - crypto_secretbox_NONCEBYTES, in, key);
    sodium_memzero(key, sizeof(key));
    if (rc != 0) return -1;
    out->assign(reinterpret_cast<char*>(plain), sealed.size() - overhead);
    sodium_memzero(plain, sizeof(plain));
    return 0;
}
