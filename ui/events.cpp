#include "ui/events.h"

#include <SDL/SDL.h>

#include "render/framebuffer.h"
#include "ui/dialog.h"

int last_key = 0;
int last_char = 0;
int wheel_steps = 0;
int key_mods = 0;
int zoom_key_held = 0;
int zoom_key_sym = SDLK_z;

int poll_events() {
    last_char = 0;
    wheel_steps = 0;
    last_key = 0;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
        case SDL_KEYDOWN:
            last_key = ev.key.keysym.sym;
            last_char = ev.key.keysym.unicode;
            if (last_char == 'Z' || last_char == 'z') {
                zoom_key_held = 1;
                zoom_key_sym = ev.key.keysym.sym;
            }
            break;
        case SDL_KEYUP:
            if ((int)ev.key.keysym.sym == zoom_key_sym) zoom_key_held = 0;
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (ev.button.button == SDL_BUTTON_WHEELUP) wheel_steps++;
            if (ev.button.button == SDL_BUTTON_WHEELDOWN) wheel_steps--;
            break;
        case SDL_QUIT:
            return 1;
        default:
            break;
        }
    }
    key_mods = SDL_GetModState();
    return 0;
}

int read_mouse(int* mx, int* my) { return dialog_read_mouse(mx, my); }
