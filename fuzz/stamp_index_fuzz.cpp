// The stamp index is read at start-up: any records must give a table of well-formed names whose
// paths stay inside the stamps directory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/file_ops.h"
#include "sim/world.h"
#include "storage/save_format.h"
#include "storage/stamps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        // Work in a directory of our own with one real stamp the records may name.
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/granulon-stamp-fuzz";
        make_directory(dir.c_str());
        std::filesystem::current_path(dir);
        make_directory("stamps");
        world_init();
        particles[0].type = WATR;
        std::vector<uint8_t> save = encode_save(0, 0, 16, 16);
        FILE* f = std::fopen("stamps/0123456789.stm", "wb");
        if (f) {
            std::fwrite(save.data(), 1, save.size(), f);
            std::fclose(f);
        }
        ready = true;
    }
    FILE* f = std::fopen("stamps/stamps.def", "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    read_stamp_index();
    bool ended = false;
    for (const StampSlot& s : stamp_table) {
        if (!s.name[0]) {
            ended = true;
            continue;
        }
        if (ended || !valid_stamp_name(s.name)) std::abort();
        if (!s.thumbnail.empty() && s.thumbnail.size() != (size_t)s.thumb_width * s.thumb_height)
            std::abort();
    }
    return 0;
}
