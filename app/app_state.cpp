#include "app/app_state.h"

#include <cstring>

Framebuffer framebuffer = nullptr;
int cpu_is_amd = 0;

LoopState loop;

void apply_command_line(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (std::strncmp(a, "scale:", 6) == 0) {
            display_scale = a[6] == '2' ? 2 : 1;
        } else if (std::strncmp(a, "proxy:", 6) == 0) {
            copy_cut(proxy_setting, sizeof(proxy_setting), a + 6);
        } else if (std::strncmp(a, "server:", 7) == 0) {
            copy_cut(server_host, sizeof(server_host), a + 7);
        }
    }
}

void app_reset_loop_state() {
    loop = LoopState{};
    persist_phase = 0;
    zoom_state = 0;
}
