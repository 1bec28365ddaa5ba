#include "app/app_state.h"

#include <cstring>

Framebuffer framebuffer = nullptr;
uint32_t* persist_buffer = nullptr;

int zoom_state = 0;
int zoom_src_x = 264, zoom_src_y = 184;
int zoom_win_x = 0, zoom_win_y = 0;
int capture_number = 0;
char info_message[64] = "[?]";
int info_message_timer = 0;
int cpu_is_amd = 0;
char proxy_setting[256] = "";
char server_host[256] = GRANULON_SERVER_DEFAULT;

char login_user[64] = "";
char login_hash[33] = "";
int signed_in = 0;
int is_admin = 0;
int save_from_server = 0;
int save_is_own = 0;
char save_id[32] = "";
char save_name[64] = "";
char save_tags[256] = "";
std::vector<uint8_t> opened_save;

int left_tool = 1, right_tool = 0;
int brush_radius = 2;
int cursor_tool = 0;
int cursor_shown = 1;
int intro_timer = 2047;
int tooltip_id = 0, tooltip_timer = 0;
int stroke_buttons = 0, stroke_mode = 0, stroke_x = 0, stroke_y = 0;
int prev_buttons = 0;
int persist_phase = 0;

static void copy_cut(char* dst, size_t cap, const char* src) {
    std::strncpy(dst, src, cap - 1);
    dst[cap - 1] = 0;
}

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
    left_tool = 1;
    right_tool = 0;
    brush_radius = 2;
    cursor_tool = 0;
    cursor_shown = 1;
    intro_timer = 2047;
    tooltip_id = tooltip_timer = 0;
    stroke_buttons = stroke_mode = stroke_x = stroke_y = 0;
    prev_buttons = 0;
    persist_phase = 0;
    zoom_state = 0;
}
