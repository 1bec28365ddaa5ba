// Writes seed inputs for the persistence fuzz targets, made by the program's own writers:
// seed_corpus <dir> creates <dir>/<target>/<n> files.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/preferences.h"
#include "app/app_state.h"
#include "render/framebuffer.h"
#include "sim/world.h"
#include "storage/preferences.h"
#include "storage/save_format.h"
#include "storage/thumbnail.h"
#include "tools/signs.h"

namespace fs = std::filesystem;

// Creates the target's directory on demand and names the file by n, replacing one already there.
// Empty data still gives an empty file; one that can't be opened is skipped.
static void put(const fs::path& dir, const std::string& target, int n,
                const std::vector<uint8_t>& b) {
    fs::create_directories(dir / target);
    FILE* f = std::fopen((dir / target / std::to_string(n)).c_str(), "wb");
    if (!f) return;
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// Places one particle of each type from 1 to ELEMENT_COUNT - 1, six to a row from the origin:
// index 7 gets type 8 at (1, 1). Velocities, lives and ctypes vary with the index, so the encoded
// fields are not all alike.
static void small_world() {
    world_init();
    clear_signs();
    for (int i = 0; i < ELEMENT_COUNT - 1; i++) {
        Particle& p = particles[i];
        p.type = i + 1;
        p.x = (float)(i % 6);
        p.y = (float)(i / 6);
        p.vx = 0.5f * (i % 3) - 0.5f;
        p.life = i * 13;
        p.ctype = i;
    }
    // Index 2 is the third cell of the top row, and CELL_COLS + 1 below is the second cell of the
    // second row.
    wall_grid[2] = WALL_FAN;
    fan_vx[2] = 0.25f;
    wall_grid[CELL_COLS + 1] = WALL_SOLID;
    signs[0].x = 3;
    signs[0].y = 5;
    std::strcpy(signs[0].text, "sign");
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    fs::path dir = argv[1];
    small_world();
    // Both must be encoded before world_init clears the particles; the third save is then taken
    // from a world without them.
    std::vector<std::vector<uint8_t>> saves = {encode_save(0, 0, 12, 8), encode_save(0, 0, 4, 4)};
    world_init();
    saves.push_back(encode_save(0, 0, 32, 32));
    for (size_t i = 0; i < saves.size(); i++) {
        put(dir, "load_save_fuzz", (int)i, saves[i]);
        put(dir, "save_preview_fuzz", (int)i, saves[i]);
    }

    // Filled again, since the last save needed the world cleared.
    small_world();
    std::vector<uint8_t> thumb = build_thumbnail(1);
    thumb.insert(thumb.begin(), {3, 0});
    put(dir, "thumbnail_fuzz", 0, thumb);
    put(dir, "thumbnail_fuzz", 1, {6, 10, 'S', 'h', 'I', 't', 22, 4, 136, 96});

    // The writer takes a path, so its output goes through a temporary file that is read back and
    // removed. The put calls above have already created dir.
    std::string prefs = (dir / "granulon.def").string();
    std::strcpy(login_user, "someone");
    login_hash[0] = 0; // a protected credential would need this machine's key
    display_scale = 2;
    std::strcpy(proxy_setting, "proxy:8080");
    write_preferences_file(prefs.c_str(), 0);
    FILE* f = std::fopen(prefs.c_str(), "rb");
    std::vector<uint8_t> bytes;
    // c is an int so that a 0xFF byte differs from EOF. If the file didn't open, the seed is
    // empty.
    for (int c; f && (c = std::fgetc(f)) != EOF;)
        bytes.push_back((uint8_t)c);
    if (f) std::fclose(f);
    fs::remove(prefs);
    put(dir, "preferences_fuzz", 0, bytes);
    // An older file with the credential unprotected, ending after the administrator byte.
    std::string plain = std::string("MoFo\x03\x00"
                                    "bob"
                                    "\x20\x00",
                                    11) +
                        "0123456789abcdef0123456789abcdef" + std::string("\x02\x01\x00", 3);
    // The explicit lengths keep the zero bytes, at which a plain string literal would end: 4 + 2 +
    // 3 + 2 = 11, then the 32 characters and 3 more bytes. The 3 and 32 in it match the lengths of
    // the texts they precede.
    put(dir, "preferences_fuzz", 1, std::vector<uint8_t>(plain.begin(), plain.end()));

    // The first ten characters name the stamp file that stamp_index_fuzz creates, so the seed
    // refers to one that exists.
    std::string idx = "0123456789ffffffff00";
    put(dir, "stamp_index_fuzz", 0, std::vector<uint8_t>(idx.begin(), idx.end()));

    // Server answers, each behind the byte that sets the feed's piece size: plain, chunked,
    // interim, and the shapes the caps stop (a length over the body cap, a long head line).
    const std::string answers[] = {
        std::string("\x05HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"),
        std::string("\x03HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "1a;x=y\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n"),
        std::string("\x10HTTP/1.1 100 Continue\n\nHTTP/1.1 404 Not Found\nConnection: close\n"
                    "Content-Length: 2\n\nno"),
        std::string("\x01HTTP/1.1 200 OK\r\nContent-Length: 4294967295\r\n\r\n\0\0\0\0", 52),
        std::string("\x07HTTP/1.1 200 OK\r\nX-Long: ") + std::string(9000, 'a') + "\r\n\r\n",
        std::string("\x02HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFF\r\nab"),
    };
    int n = 0;
    // The target feeds pieces of the first byte % 17 + 1: 5 gives 6 bytes, 16 gives 17. All first
    // bytes here are below 128, so none selects its small body cap.
    for (const std::string& a : answers)
        put(dir, "http_response_fuzz", n++, std::vector<uint8_t>(a.begin(), a.end()));
    return 0;
}
