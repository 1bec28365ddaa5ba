// Application-wide state owned by the main loop; it lives for the whole run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net/account.h"
#include "net/server_url.h"
#include "render/display_modes.h"
#include "render/framebuffer.h"
#include "render/zoom.h"
#include "storage/frame_capture.h"
#include "tools/edit_ops.h"

// The Framebuffer, allocated once at start-up.
extern Framebuffer framebuffer;

extern int cpu_is_amd;

// What the frame loop carries from one frame to the next, with its starting values.
struct LoopState {
    int left_tool = 1, right_tool = 0; // the tools of the left and right button
    int brush_radius = 2;              // 0..6
    int cursor_tool = 0;               // the tool the brush outline is drawn for
    int cursor_shown = 1;              // 0 while the pointer is over the tool strip
    int intro_timer = 2047;            // frames the intro text stays
    int tooltip_id = 0, tooltip_timer = 0;
    // A line (mode 1) or box (mode 2) under way: its buttons and its start point; a plain
    // stroke keeps its previous point there.
    int stroke_buttons = 0, stroke_mode = 0, stroke_x = 0, stroke_y = 0;
    int prev_buttons = 0; // the previous frame's buttons
};
extern LoopState loop;

// Set by any edit of the world since it was last cleared, loaded, saved as a stamp or uploaded:
// quitting then asks first.
extern int world_changed;

// Parses the command line: "scale:", "proxy:", "server:" and "fps:".
void apply_command_line(int argc, char** argv);
// Starts the loop state afresh, with the zoom window off and the trail fade from its start.
void app_reset_loop_state();
