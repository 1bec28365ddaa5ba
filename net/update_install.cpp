#include "net/update_install.h"

#include <string>

#include "net/update_file.h"
#include "platform/file_ops.h"
#include "platform/process.h"

// The new executable is written under this name beside the running one before it takes the
// program's name.
static std::string fresh_name(const std::string& path) {
    return path + ".new";
}

// Makes the leftover name hold the running program's file too, while the program's name still
// holds it. A stale leftover of an earlier update is removed first, but never the running file.
static int keep_old_under_leftover(const std::string& path, const std::string& leftover) {
    file_step();
    int rc = add_file_name(path.c_str(), leftover.c_str());
    if (rc == 1 && !is_running_executable(leftover.c_str()) && delete_file(leftover.c_str()) >= 0) {
        file_step();
        rc = add_file_name(path.c_str(), leftover.c_str());
    }
    return rc;
}

int install_update(const uint8_t* exe, size_t len) {
    std::string path = executable_path();
    if (path.empty()) return 1;
    std::string leftover = update_leftover_name(path);
    std::string fresh = fresh_name(path);
    // The complete new program reaches the disk first; until it does, nothing else changes.
    // It keeps the old file's permissions, executable for whoever may read it.
    unsigned mode = file_mode(path.c_str(), 0755) & 0777;
    mode |= (mode & 0444) >> 2;
    if (write_flushed_file(fresh.c_str(), exe, len, mode) != 0) return 1;
    bool linked = keep_old_under_leftover(path, leftover) == 0;
    if (!linked) {
        // Without a second name for the old file (no hard links here) it is moved to the
        // leftover name instead, and the program's name is free for a moment.
        file_step();
        if (move_file(path.c_str(), leftover.c_str()) != 0) {
            delete_file(fresh.c_str());
            return 1;
        }
    }
    // One rename puts the new program under the program's name: a start at any moment finds
    // either the old program or the whole new one there.
    file_step();
    if (move_file(fresh.c_str(), path.c_str()) != 0) {
        delete_file(fresh.c_str());
        if (linked)
            delete_file(leftover.c_str());
        else
            move_file(leftover.c_str(), path.c_str());
        return 1;
    }
    flush_folder_of(path.c_str());
    if (start_program(path.c_str()) == 0) return 0;
    // The new program does not start: the old one takes its name back, in one rename as well.
    // It is never deleted: the leftover name is the running program's file.
    file_step();
    move_file(leftover.c_str(), path.c_str());
    flush_folder_of(path.c_str());
    return 1;
}

int remove_update_leftover() {
    std::string path = executable_path();
    if (path.empty()) return 1;
    std::string leftover = update_leftover_name(path);
    // A new program whose install was cut short may lie beside us; it was never started.
    std::string fresh = fresh_name(path);
    if (!is_running_executable(fresh.c_str())) delete_file(fresh.c_str());
    for (int attempt = 0; attempt < 60; attempt++) {
        int rc = delete_file(leftover.c_str());
        if (rc >= 0) return 0; // deleted, or there was none
        sleep_ms(500);
    }
    return 1;
}
