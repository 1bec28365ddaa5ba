/*
 * Feeds scripted input to a loop through SDL's event queue and the mouse_state_source hook. Each
 * mouse read returns the current step's pointer and queues the events of the next step, so the
 * loop under test must poll its events first and then read the mouse once per iteration.
 * input_start queues the first step's events, which no earlier read could do. With no script the
 * hook returns the position set by input_set_mouse.
 */
#include "support/sdl_input.h"

#include <SDL/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/main_loop.h"
#include "render/framebuffer.h"
#include "ui/dialog.h"

namespace {
struct Step {
    int x = 0, y = 0, buttons = 0;
    std::vector<SDL_Event> events;
    int mods = -1; // modifier state to set with the events, -1 to leave it
};

std::vector<Step> script;
// Index of the step the next mouse read returns; once input_start has run, that step's events are
// already queued.
size_t next_step = 0;
int used = 0, overruns = 0;
bool scripted = false;
int free_x = 0, free_y = 0, free_buttons = 0;

void push_step_events(size_t i) {
    // Reached after the last step, when no further events are due, and when an empty script is
    // started.
    if (i >= script.size()) return;
    // SDL_PushEvent does not change SDL's modifier state, so code that asks SDL_GetModState needs
    // it set here.
    if (script[i].mods >= 0) SDL_SetModState((SDLMod)script[i].mods);
    for (SDL_Event ev : script[i].events)
        SDL_PushEvent(&ev);
}

int scripted_mouse(int* x, int* y) {
    if (!scripted) {
        *x = free_x, *y = free_y;
        return free_buttons;
    }
    if (next_step >= script.size()) {
        // A loop that ignores quit requests would spin forever: fail the test instead.
        if (++overruns > 100000) {
            std::fprintf(stderr, "sdl_input: loop still running 100000 reads after its script\n");
            std::abort();
        }
        // Queued during a mouse read, so the loop meets the quit at its next poll. The pointer
        // stays at the last step with the buttons released.
        push_quit();
        if (!script.empty()) *x = script.back().x, *y = script.back().y;
        return 0;
    }
    // With two steps, input_start queues events 0, the first read returns step 0 and queues events
    // 1, the second returns step 1 and queues nothing, and the third counts as an overrun.
    const Step& s = script[next_step++];
    used++;
    *x = s.x, *y = s.y;
    push_step_events(next_step);
    return s.buttons;
}

SDL_Event key_event(Uint8 type, int sym, int unicode, int mods) {
    SDL_Event ev{};
    ev.type = type;
    ev.key.type = type;
    ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.sym = (SDLKey)sym;
    ev.key.keysym.unicode = (Uint16)unicode;
    ev.key.keysym.mod = (SDLMod)mods;
    return ev;
}

void drain_queue() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
    }
}
} // namespace

void input_open_window() {
    static bool open = false;
    if (!open) {
        // The final 0 keeps a driver already chosen in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        display_scale = 1;
        create_window();
        open = true;
    }
    // Outside the block, so the hook is installed again even when the window is already open.
    mouse_state_source = scripted_mouse;
}

void input_reset() {
    mouse_state_source = scripted_mouse;
    script.clear();
    next_step = 0;
    used = overruns = 0;
    scripted = false;
    free_x = free_y = free_buttons = 0;
    drain_queue();
    SDL_SetModState(KMOD_NONE);
}

void input_step(int x, int y, int buttons) {
    Step s;
    s.x = x, s.y = y, s.buttons = buttons;
    script.push_back(s);
    // From here until input_reset, the position from input_set_mouse is ignored.
    scripted = true;
}

static Step& last_step() {
    if (script.empty()) input_step(0, 0, 0);
    return script.back();
}

void input_key(int sym, int unicode, int mods) {
    Step& s = last_step();
    s.events.push_back(key_event(SDL_KEYDOWN, sym, unicode, mods));
    s.events.push_back(key_event(SDL_KEYUP, sym, 0, mods));
    // One modifier state per step: with several keys in a step, the last one's mods apply to all
    // of them.
    s.mods = mods;
}

void input_quit() {
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    last_step().events.push_back(ev);
}

void input_wheel(int steps) {
    Step& s = last_step();
    for (int i = 0; i < (steps < 0 ? -steps : steps); i++) {
        SDL_Event ev{};
        ev.type = SDL_MOUSEBUTTONDOWN;
        ev.button.type = SDL_MOUSEBUTTONDOWN;
        ev.button.state = SDL_PRESSED;
        // SDL 1.2 reports the wheel as mouse buttons, so each notch is a button press; no release
        // is queued.
        ev.button.button = steps > 0 ? SDL_BUTTON_WHEELUP : SDL_BUTTON_WHEELDOWN;
        s.events.push_back(ev);
    }
}

void input_start() {
    // Events left from before would otherwise be polled together with the first step's. The steps
    // are kept, so a script can be started again.
    drain_queue();
    next_step = 0;
    used = overruns = 0;
    push_step_events(0);
}

int input_steps_used() {
    return used;
}
int input_overruns() {
    return overruns;
}

void input_set_mouse(int x, int y, int buttons) {
    free_x = x, free_y = y, free_buttons = buttons;
}

void push_key(int sym, int unicode, int mods) {
    // Takes effect at once and stays after the key's release, until the next push_key, scripted
    // key or input_reset changes it.
    SDL_SetModState((SDLMod)mods);
    SDL_Event down = key_event(SDL_KEYDOWN, sym, unicode, mods);
    SDL_Event up = key_event(SDL_KEYUP, sym, 0, mods);
    SDL_PushEvent(&down);
    SDL_PushEvent(&up);
}

void push_quit() {
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
}
