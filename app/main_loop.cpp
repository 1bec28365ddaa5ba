#include "app/main_loop.h"

#include <SDL/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_state.h"
#include "platform/cpu.h"
#include "render/framebuffer.h"
#include "render/text.h"
#include "sim/world.h"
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
    // 5. Background of the simulation area.
    clear_rows(fb, 0, GRID_HEIGHT);
    // 9. Tool strip.
    clear_rows(fb, GRID_HEIGHT, SCREEN_HEIGHT);
    // 11. Keyboard commands.
    if (last_key == SDLK_ESCAPE || last_key == SDLK_q) return 1;
    int mx, my;
    int buttons = read_mouse(&mx, &my);
    // 19. Present.
    present_frame(fb);
    // 20. This frame's pointer and buttons are the next frame's previous ones.
    stroke_x = mx;
    stroke_y = my;
    prev_buttons = buttons;
    return 0;
}

int app_main(int argc, char** argv) {
    // 1-2. Framebuffer, world and the persistent picture.
    static uint32_t fb_storage[SCREEN_WIDTH * SCREEN_HEIGHT];
    static uint32_t persist_storage[GRID_WIDTH * GRID_HEIGHT];
    framebuffer = fb_storage;
    persist_buffer = persist_storage;
    world_init();
    // 4. Command line.
    apply_command_line(argc, argv);
    // 8. Window.
    create_window();
    // 10. Processor check.
    CpuInfo cpu = cpu_identify();
    cpu_is_amd = std::strcmp(cpu.vendor, "AuthenticAMD") == 0;
    if (!cpu.sse3) return 1;
    // 11. Loop state.
    app_reset_loop_state();
    while (run_frame() == 0) {
    }
    return 0;
}
