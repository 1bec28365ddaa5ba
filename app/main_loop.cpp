#include "app/main_loop.h"

#include <SDL/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_state.h"
#include "app/intro_text.h"
#include "app/input.h"
#include "app/version_check.h"
#include "net/http.h"
#include "ui/message_box.h"
#include "platform/cpu.h"
#include "render/display_modes.h"
#include "render/framebuffer.h"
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
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::fprintf(stderr, "Initializing SDL: %s\n", SDL_GetError());
        std::exit(1);
    }
    std::atexit(SDL_Quit);
    screen_surface =
        SDL_SetVideoMode(SCREEN_WIDTH * display_scale, SCREEN_HEIGHT * display_scale, 32, SDL_SWSURFACE);
    if (!screen_surface) {
        std::fprintf(stderr, "Creating window: %s\n", SDL_GetError());
        std::exit(1);
    }
    SDL_WM_SetCaption("The Granulon", "Granulon");
    set_window_icon();
    SDL_EnableUNICODE(1);
}

static void clear_rows(Framebuffer fb, int y0, int y1) {
    std::memset(fb + y0 * SCREEN_WIDTH, 0, (size_t)(y1 - y0) * SCREEN_WIDTH * sizeof(uint32_t));
}

// One iteration of the frame loop; returns 0 to go on, 1 to quit.
static int run_frame() {
    Framebuffer fb = framebuffer;
    // 1. Events.
    if (poll_events()) return 1;
    // 2. Air boundary pass; 3-4. the air step on its own thread, unless paused.
    air_boundary_pass();
    if (!paused) air_step_on_thread();
    // 5. Background of the simulation area, by display mode.
    draw_mode_background(fb);
    // 6. Particle step.
    simulation_step(fb);
    // 7. Display mode post-pass: trail copy or fire glow.
    draw_mode_post_pass(fb);
    // 8. Signs, after the trail copy so that they never leave trails.
    draw_signs(fb);
    // 9. Tool strip.
    clear_rows(fb, GRID_HEIGHT, SCREEN_HEIGHT);
    draw_tool_strip(fb, left_tool, right_tool);
    draw_bottom_bar(fb);
    // 10. Version check poll.
    version_check_poll();
    // 11. Keyboard commands.
    if (handle_key_commands(fb)) return 1;
    // 12. Mouse wheel: brush radius.
    handle_wheel();
    // 13. Pointer, mapped through the zoom window.
    int mx, my;
    int buttons = read_pointer(&mx, &my);
    // 14. Only in the first iteration after an update: finish it.
    static bool first_iteration = true;
    if (first_iteration) {
        first_iteration = false;
        finish_update(fb);
    }
    // 15. A fresh click on the new-version notice offers the update; once the new program
    // runs, this one ends.
    if (version_notice_click(fb, mx, my, buttons, prev_buttons)) return 2;
    // 16. Tooltip tracking.
    track_tooltip(mx, my);
    // 17. Zoom key, stamps, selection, tool strip, bottom bar and drawing.
    if (pointer_actions(fb, mx, my, &buttons)) return 1;
    // 18. Overlays: brush outline, zoom window, tooltip.
    draw_pointer_overlays(fb, mx, my);
    // Then the info message and the intro text, over the tooltip.
    draw_info_message(fb, info_message, &info_message_timer);
    draw_intro_text(fb, &intro_timer);
    draw_version_notice(fb);
    // 19. Present.
    present_frame(fb);
    // 20. This frame's buttons are the next frame's previous ones (the stroke point is kept by
    // the pointer actions: a line or box keeps its start while the pointer moves).
    prev_buttons = buttons;
    return 0;
}

int app_main(int argc, char** argv) {
    // 1-2. Framebuffer, world and the persistent picture.
    static uint32_t fb_storage[SCREEN_WIDTH * SCREEN_HEIGHT];
    static uint32_t persist_storage[GRID_WIDTH * GRID_HEIGHT];
    framebuffer = fb_storage;
    persist_buffer = persist_storage;
    version_check_measure();
    world_init();
    // 3. Preferences, before the command line so that its options win.
    read_preferences();
    // 4. Command line.
    apply_command_line(argc, argv);
    // 5. Write them back at once, so options persist and the file holds this version.
    const bool prefs_written = write_preferences(0) == 0;
    // 6. Tables computed once.
    build_glow_table();
    build_air_kernel();
    // 7. Stamp index and thumbnails.
    read_stamp_index();
    // 8. Window.
    create_window();
    // The window is there to say so: a preferences file that could not be written kept its
    // old content.
    if (!prefs_written) error_box(framebuffer, 0, PREFERENCES_FAILED);
    // 9. Networking, through the proxy when one is set.
    http_startup(proxy_setting[0] ? proxy_setting : nullptr);
    // 10. Processor check.
    CpuInfo cpu = cpu_identify();
    cpu_is_amd = std::strcmp(cpu.vendor, "AuthenticAMD") == 0;
    if (!cpu.sse3) {
        error_box(framebuffer, 0, "Unsupported CPU. Try another version.");
        return 1;
    }
    // 11. The version request and the loop state.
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
