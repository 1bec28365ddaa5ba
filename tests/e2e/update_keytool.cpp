// Throwaway update keys for the tests: "keygen DIR" writes DIR/key.h (the public key as the
// build expects it) and DIR/secret.key; "sign SECRET FILE SIG" writes FILE's detached signature.
#include <sodium.h>

#include <cstdio>
#include <string>
#include <vector>

// Appends to out in chunks of up to 64 KiB and keeps what it already holds, so callers pass an
// empty vector. An empty file gives true with nothing added.
static bool read_all(const char* path, std::vector<unsigned char>* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out->insert(out->end(), buf, buf + n);
    std::fclose(f);
    return true;
}

static bool write_all(const std::string& path, const void* data, size_t len) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, len, f) == len;
    // Buffered bytes may reach the disk only in fclose, so its result counts as much as fwrite's.
    // It comes first in the test so the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0) return 1;
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "keygen" && argc == 3) {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        std::string hex = "#define GRANULON_UPDATE_KEY \"";
        for (unsigned char c : pk) {
            // Two hex digits and the terminating zero; %02x keeps the leading zero, so byte 10
            // becomes "0a" and each byte takes exactly two digits.
            char b[3];
            std::snprintf(b, sizeof(b), "%02x", c);
            hex += b;
        }
        hex += "\"\n";
        std::string dir = argv[2];
        // The && writes key.h only once the secret key has been written.
        return write_all(dir + "/secret.key", sk, sizeof(sk)) && write_all(dir + "/key.h", hex.data(), hex.size())
                   ? 0
                   : 1;
    }
    if (cmd == "sign" && argc == 5) {
        std::vector<unsigned char> sk, data;
        // The size must be checked before signing, because crypto_sign_detached reads a fixed
        // number of bytes from sk.
        if (!read_all(argv[2], &sk) || sk.size() != crypto_sign_SECRETKEYBYTES || !read_all(argv[3], &data))
            return 1;
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, data.data(), data.size(), sk.data());
        return write_all(argv[4], sig, sizeof(sig)) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: update_keytool keygen DIR | sign SECRET FILE SIG\n");
    return 2;
}
