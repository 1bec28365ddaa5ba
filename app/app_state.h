// Application-wide state owned by the main loop; it lives for the whole run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "render/framebuffer.h"

constexpr int TOOL_COUNT = 34;

// The Framebuffer, allocated once at start-up.
extern Framebuffer framebuffer;
// The persistent display mode's picture of the simulation area.
extern uint32_t* persist_buffer;

extern int zoom_state;
extern int zoom_src_x, zoom_src_y;
extern int zoom_win_x, zoom_win_y;
extern int capture_number;
extern char info_message[64];
extern int info_message_timer;
extern int cpu_is_amd;
extern char proxy_setting[256];
// Simulation server host[:port]: the build default, or the "server:" option.
extern char server_host[256];

// Account and the current online save.
extern char login_user[64];
extern char login_hash[33];
extern int signed_in;
extern int is_admin;
extern int save_from_server;
extern int save_is_own;
extern char save_id[32];
extern char save_name[64];
extern char save_tags[256];
extern std::vector<uint8_t> opened_save;

// Loop state (initial values are set by app_reset_loop_state).
extern int left_tool, right_tool;
extern int brush_radius;
extern int cursor_tool;
extern int cursor_shown;
extern int intro_timer;
extern int tooltip_id, tooltip_timer;
extern int stroke_buttons, stroke_mode, stroke_x, stroke_y;
extern int prev_buttons;
extern int persist_phase;

// Parses the command line: "scale:", "proxy:" and "server:".
void apply_command_line(int argc, char** argv);
void app_reset_loop_state();
