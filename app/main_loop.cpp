#include "app/main_loop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/preferences.h"
#include "app/app_state.h"
#include "app/intro_text.h"
#include "app/input.h"
#include "app/version_check.h"
#include "net/http.h"
#include "net/server_url.h"
#include "ui/message_box.h"
#include "platform/cpu.h"
#include "platform/frame_pace.h"
#include "platform/window.h"
#include "render/display_modes.h"
#include "render/framebuffer.h"
#include "render/streamlines.h"
#include "render/text.h"
#include "render/tool_strip.h"
#include "sim/air.h"
#include "sim/step.h"
#include "sim/world.h"
#include "storage/preferences.h"
#include "storage/stamps.h"
#include "tools/signs.h"
#include "ui/events.h"

void create_window() {
    static uint8_t icon[32 * 32 * 3];
    build_window_icon(icon);
    WindowOptions options;
    options.width = SCREEN_WIDTH;
    options.height = SCREEN_HEIGHT;
    options.scale = display_scale;
    options.title = "The Granulon";
    options.icon_title = "Granulon";
    options.icon_rgb = icon;
    const char* stage = "";
    if (open_window(options, &stage) != 0) {
        std::fprintf(stderr, "%s: %s\n", stage, window_error());
        std::exit(1);
    }
}

static void clear_rows(Framebuffer fb, int y0, int y1) {
    std::memset(fb + y0 * SCREEN_WIDTH, 0, (size_t)(y1 - y0) * SCREEN_WIDTH * sizeof(uint32_t));
}

// One iteration of the frame loop; returns 0 to go on, 1 to quit.
static int run_frame() {
    Framebuffer fb = framebuffer;
    // Frames start no more often than frame_rate allows; the wait sleeps.
    static FramePace pace;
    frame_pace_wait(&pace, frame_rate);
    // Closing the window asks first when the world holds unsaved work.
    if (poll_events() && confirm_quit(fb)) return 1;
    // The air step runs on a thread of its own and is waited for, so nothing else touches the
    // air grids meanwhile.
    air_boundary_pass();
    if (!paused) air_step_on_thread();
    draw_mode_background(fb);
    simulation_step(fb);
    draw_streamlines(fb);
    // The trail copy or the fire glow, over the particles.
    draw_mode_post_pass(fb);
    // Signs after the trail copy, so that they never leave trails.
    draw_signs(fb);
    clear_rows(fb, GRID_HEIGHT, SCREEN_HEIGHT);
    draw_tool_strip(fb, loop.left_tool, loop.right_tool);
    draw_bottom_bar(fb, current_bar_state());
    version_check_poll();
    if (handle_key_commands(fb)) return 1;
    handle_wheel();
    // The pointer, mapped through the zoom window.
    int mx, my;
    int buttons = read_pointer(&mx, &my);
    // An update installed by the previous run is finished in the first frame.
    static bool first_iteration = true;
    if (first_iteration) {
        first_iteration = false;
        finish_update(fb);
    }
    // A fresh click on the new-version notice offers the update; once the new program
    // runs, this one ends.
    const bool on_notice = version_notice_hit(mx, my, buttons, loop.prev_buttons);
    if (version_notice_click(fb, mx, my, buttons, loop.prev_buttons)) return 2;
    if (on_notice) buttons = 0; // the press was the notice's, not a brush dab
    track_tooltip(mx, my);
    // Zoom key, stamps, selection, tool strip, bottom bar and drawing.
    if (pointer_actions(fb, mx, my, &buttons) && confirm_quit(fb)) return 1;
    // Overlays: brush outline, zoom window, tooltip.
    draw_pointer_overlays(fb, mx, my);
    // Then the info message and the intro text, over the tooltip.
    draw_info_message(fb, info_message, &info_message_timer);
    draw_intro_text(fb, &loop.intro_timer);
    draw_version_notice(fb);
    present_frame(fb);
    // This frame's buttons are the next frame's previous ones (the stroke point is kept by
    // the pointer actions: a line or box keeps its start while the pointer moves).
    loop.prev_buttons = buttons;
    return 0;
}

int app_main(int argc, char** argv) {
    // Everything lives for the whole run: the Framebuffer, the world and the trail picture.
    static uint32_t fb_storage[SCREEN_WIDTH * SCREEN_HEIGHT];
    static uint32_t persist_storage[GRID_WIDTH * GRID_HEIGHT];
    framebuffer = fb_storage;
    persist_buffer = persist_storage;
    version_check_measure();
    world_init();
    // Preferences before the command line, so that its options win.
    read_preferences();
    apply_command_line(argc, argv);
    // Written back at once, so options persist and the file holds this version.
    const bool prefs_written = write_preferences(0) == 0;
    // Tables computed once.
    build_glow_table();
    build_air_kernel();
    read_stamp_index();
    create_window();
    // The window is there to say so: a preferences file that could not be written kept its
    // old content.
    if (!prefs_written) error_box(framebuffer, 0, PREFERENCES_FAILED);
    // Networking, through the proxy when one is set.
    http_startup(proxy_setting[0] ? proxy_setting : nullptr);
    // The program needs SSE3; it says so in a box and ends without it.
    CpuInfo cpu = cpu_identify();
    cpu_is_amd = std::strcmp(cpu.vendor, "AuthenticAMD") == 0;
    if (!cpu.sse3) {
        error_box(framebuffer, 0, "Unsupported CPU. Try another version.");
        return 1;
    }
    version_check_start();
    app_reset_loop_state();
    int ended;
    while ((ended = run_frame()) == 0) {
    }
    // 2: handed over to a freshly installed update, which already runs.
    if (ended != 2) version_check_release();
    http_cleanup();
    return 0;
}
