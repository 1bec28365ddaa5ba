/*
 * Opens an SDL window, copies pixel buffers to it and turns SDL events into the program's own
 * records. Polling drains a queue of pushed events before it reads SDL, and both sources update
 * the same pointer and modifier state, so the read functions answer alike for live and scripted
 * input. open_window must succeed before pixels can be shown.
 */
#include "platform/window.h"

#include <SDL/SDL.h>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace {
// Owned by SDL and released by SDL_Quit, so it is not freed here. It stays null until a window
// exists.
SDL_Surface* screen = nullptr;
int window_scale = 1;

// The pointer as the polled events left it.
int mouse_x = 0, mouse_y = 0, mouse_buttons = 0;

std::deque<InputEvent> pushed;
int quit_when_pushed_ends = 0;
int batches_polled = 0, quits_after_end = 0;

// Modifier and button masks pass between SDL and the program by plain casts, so the bits must be
// equal; a mismatch stops the build.
static_assert(KEYMOD_LSHIFT == KMOD_LSHIFT && KEYMOD_RSHIFT == KMOD_RSHIFT);
static_assert(KEYMOD_LCTRL == KMOD_LCTRL && KEYMOD_RCTRL == KMOD_RCTRL);
static_assert(KEYMOD_LALT == KMOD_LALT && KEYMOD_RALT == KMOD_RALT);
static_assert(BUTTON_LEFT == SDL_BUTTON_LMASK && BUTTON_MIDDLE == SDL_BUTTON_MMASK);
static_assert(BUTTON_RIGHT == SDL_BUTTON_RMASK);
static_assert(BUTTON_WHEEL_UP == SDL_BUTTON(SDL_BUTTON_WHEELUP));
static_assert(BUTTON_WHEEL_DOWN == SDL_BUTTON(SDL_BUTTON_WHEELDOWN));

int key_of(SDLKey sym) {
    if (sym < 128) return (int)sym; // SDL names printable and control keys by their ASCII code
    switch (sym) {
    case SDLK_KP_ENTER:
        return KEY_KP_ENTER;
    case SDLK_UP:
        return KEY_UP;
    case SDLK_DOWN:
        return KEY_DOWN;
    case SDLK_RIGHT:
        return KEY_RIGHT;
    case SDLK_LEFT:
        return KEY_LEFT;
    case SDLK_HOME:
        return KEY_HOME;
    case SDLK_END:
        return KEY_END;
    case SDLK_PAGEUP:
        return KEY_PAGEUP;
    case SDLK_PAGEDOWN:
        return KEY_PAGEDOWN;
    case SDLK_LSHIFT:
        return KEY_LSHIFT;
    case SDLK_RSHIFT:
        return KEY_RSHIFT;
    case SDLK_LCTRL:
        return KEY_LCTRL;
    case SDLK_RCTRL:
        return KEY_RCTRL;
    case SDLK_F1:
        return KEY_F1;
    default:
        // The offset keeps unnamed keys clear of the named codes: SDLK_F2 is 283 and arrives as
        // 1307.
        return KEY_OTHER + (int)sym;
    }
}

// SDL keeps its own pointer state up to date as it gathers events; once they are polled it
// equals what they said.
void take_sdl_mouse() {
    mouse_buttons = SDL_GetMouseState(&mouse_x, &mouse_y);
}

// 1 with *ev filled when the SDL event means something to the program.
int translate(const SDL_Event& e, InputEvent* ev) {
    *ev = InputEvent{};
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        ev->kind = e.type == SDL_KEYDOWN ? INPUT_KEY_DOWN : INPUT_KEY_UP;
        ev->key = key_of(e.key.keysym.sym);
        // SDL supplies the character only for key presses, and only because open_window turns on
        // its Unicode translation.
        ev->ch = e.type == SDL_KEYDOWN ? e.key.keysym.unicode : 0;
        ev->mods = (int)e.key.keysym.mod;
        return 1;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
        take_sdl_mouse();
        // A wheel step arrives as a button press and release. The press becomes the wheel event,
        // while the release goes on below as an ordinary mouse event, so one step is not counted
        // twice.
        if (e.type == SDL_MOUSEBUTTONDOWN &&
            (e.button.button == SDL_BUTTON_WHEELUP || e.button.button == SDL_BUTTON_WHEELDOWN)) {
            ev->kind = INPUT_WHEEL;
            ev->wheel = e.button.button == SDL_BUTTON_WHEELUP ? 1 : -1;
            return 1;
        }
        ev->kind = INPUT_MOUSE;
        ev->x = mouse_x, ev->y = mouse_y, ev->buttons = mouse_buttons;
        return 1;
    case SDL_QUIT:
        ev->kind = INPUT_QUIT;
        return 1;
    default:
        return 0;
    }
}

// A pushed event takes effect as it is polled, as the window's own would.
void apply_pushed(const InputEvent& ev) {
    if (ev.kind == INPUT_MOUSE) mouse_x = ev.x, mouse_y = ev.y, mouse_buttons = ev.buttons;
    // Stored in SDL's own state, where read_key_mods looks for it.
    if (ev.kind == INPUT_KEY_DOWN || ev.kind == INPUT_KEY_UP) SDL_SetModState((SDLMod)ev.mods);
}
} // namespace

int open_window(const WindowSpec& spec, const char** stage) {
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        *stage = "Initializing SDL";
        return -1;
    }
    // Registered as soon as SDL is up, so it also cleans up at exit when creating the window
    // fails.
    std::atexit(SDL_Quit);
    window_scale = spec.scale == 2 ? 2 : 1;
    screen =
        SDL_SetVideoMode(spec.width * window_scale, spec.height * window_scale, 32, SDL_SWSURFACE);
    if (!screen) {
        *stage = "Creating window";
        return -1;
    }
    SDL_WM_SetCaption(spec.title, spec.icon_title);
    if (spec.icon_rgb) {
        // A row is 32 pixels of 3 bytes, hence 96. The surface uses the caller's pixels without
        // copying them, and freeing it leaves them alone. A missing icon does not fail the
        // opening.
        SDL_Surface* s = SDL_CreateRGBSurfaceFrom((void*)spec.icon_rgb, 32, 32, 24, 96, 0x0000FF,
                                                  0x00FF00, 0xFF0000, 0);
        if (s) {
            SDL_WM_SetIcon(s, nullptr);
            SDL_FreeSurface(s);
        }
    }
    SDL_EnableUNICODE(1);
    return 0;
}

const char* window_error() {
    return SDL_GetError();
}

void present_pixels(const uint32_t* pixels, int width, int height) {
    SDL_Surface* s = screen;
    if (!s || s->w != width * window_scale || s->h != height * window_scale) return;
    bool must_lock = SDL_MUSTLOCK(s);
    if (must_lock && SDL_LockSurface(s) < 0) return;
    uint32_t* dst = (uint32_t*)s->pixels;
    // The pitch is in bytes and may exceed the visible width, so rows are stepped by it and not by
    // width.
    int stride = s->pitch / 4;
    if (window_scale == 2) {
        for (int y = 0; y < height; y++) {
            // Source row y fills window rows 2y and 2y + 1: the pixel at (3, 5) lands in columns 6
            // and 7 of rows 10 and 11. The second row is a copy of the finished first.
            uint32_t* row = dst + (2 * y) * stride;
            const uint32_t* src = pixels + y * width;
            for (int x = 0; x < width; x++)
                row[2 * x] = row[2 * x + 1] = src[x];
            std::memcpy(row + stride, row, (size_t)width * 2 * sizeof(uint32_t));
        }
    } else {
        for (int y = 0; y < height; y++)
            std::memcpy(dst + y * stride, pixels + y * width, (size_t)width * sizeof(uint32_t));
    }
    if (must_lock) SDL_UnlockSurface(s);
    // All zeros mean the whole window. SDL wants the surface unlocked before this call.
    SDL_UpdateRect(s, 0, 0, 0, 0);
}

int poll_input_event(InputEvent* ev) {
    if (!pushed.empty()) {
        InputEvent p = pushed.front();
        pushed.pop_front();
        // Returns without looking at SDL, so a loop that polls until 0 handles exactly one batch
        // per pass. *ev is left untouched.
        if (p.kind == INPUT_BATCH_END) {
            batches_polled++;
            return 0;
        }
        apply_pushed(p);
        *ev = p;
        return 1;
    }
    // Reached only with the queue empty. While the flag is on, the window's own events are not
    // read, and each further poll reports and counts another quit.
    if (quit_when_pushed_ends) {
        quits_after_end++;
        *ev = InputEvent{};
        ev->kind = INPUT_QUIT;
        return 1;
    }
    SDL_Event e;
    // Events that translate rejects are skipped, so 0 means that SDL's queue is empty and not that
    // an unknown event came up.
    while (SDL_PollEvent(&e))
        if (translate(e, ev)) return 1;
    return 0;
}

// Both pointers are written without a test, so neither may be null.
int read_mouse_state(int* x, int* y) {
    *x = mouse_x, *y = mouse_y;
    return mouse_buttons;
}

int read_key_mods() {
    return (int)SDL_GetModState();
}

void idle_ms(int ms) {
    SDL_Delay((Uint32)ms);
}

void push_input_event(const InputEvent& ev) {
    pushed.push_back(ev);
}

// Leaves the quit flag, the pointer and the modifiers as they are; only the queue and the two
// counts start afresh.
void clear_pushed_input() {
    pushed.clear();
    batches_polled = quits_after_end = 0;
}

void set_quit_when_pushed_input_ends(int on) {
    quit_when_pushed_ends = on;
}

int pushed_batches_polled() {
    return batches_polled;
}
int quits_after_pushed_input() {
    return quits_after_end;
}
