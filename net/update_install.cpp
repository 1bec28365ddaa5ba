#include "net/update_install.h"

#include <string>

#include "net/update_file.h"
#include "platform/process.h"

int install_update(const uint8_t* exe, size_t len) {
    std::string path = executable_path();
    if (path.empty()) return 1;
    std::string leftover = update_leftover_name(path);
    // A running executable's file may be moved; its name then becomes free for the new one.
    if (move_file(path.c_str(), leftover.c_str()) != 0) return 1;
    int rc = write_executable_file(path.c_str(), exe, len);
    if (rc == 0 && start_program(path.c_str()) == 0) return 0;
    if (rc != -1) delete_file(path.c_str());
    // Give the running program its own name back, so it still starts next time. It is never
    // deleted: after a failure the leftover name is the running program's file.
    if (!file_exists(path.c_str())) move_file(leftover.c_str(), path.c_str());
    return 1;
}

int remove_update_leftover() {
    std::string path = executable_path();
    if (path.empty()) return 1;
    std::string leftover = update_leftover_name(path);
    for (int attempt = 0; attempt < 60; attempt++) {
        int rc = delete_file(leftover.c_str());
        if (rc >= 0) return 0; // deleted, or there was none
        sleep_ms(500);
    }
    return 1;
}
