/*
 * Defines the globals that the main loop and the input code share, and sets options from the
 * command line. app_main applies the arguments after reading the preferences, and resets the loop
 * state just before the first frame.
 */
#include "app/app_state.h"

#include <cstring>

#include "platform/frame_pace.h"

Framebuffer framebuffer = nullptr;
int cpu_is_amd = 0;

LoopState loop;
int world_changed = 0;

// "fps:" followed by a whole number from 0 to FRAME_RATE_MAX; anything else leaves the rate.
static void apply_frame_rate(const char* digits) {
    if (!*digits) return;
    int v = 0;
    for (const char* c = digits; *c; c++) {
        if (*c < '0' || *c > '9') return;
        v = v * 10 + (*c - '0');
        // Tested after each digit, so a long number is refused here before it grows further.
        if (v > FRAME_RATE_MAX) return;
    }
    frame_rate = v;
}

void apply_command_line(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (std::strncmp(a, "scale:", 6) == 0) {
            // Only the first character counts: '2' gives 2, anything else 1.
            display_scale = a[6] == '2' ? 2 : 1;
        } else if (std::strncmp(a, "proxy:", 6) == 0) {
            copy_cut(proxy_setting, sizeof(proxy_setting), a + 6);
        } else if (std::strncmp(a, "server:", 7) == 0) {
            copy_cut(server_host, sizeof(server_host), a + 7);
        } else if (std::strncmp(a, "fps:", 4) == 0) {
            apply_frame_rate(a + 4);
        }
    }
}

void app_reset_loop_state() {
    loop = LoopState{};
    persist_phase = 0;
    zoom_state = 0;
    world_changed = 0;
}
