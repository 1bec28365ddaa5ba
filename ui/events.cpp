/*
 * Drains pending input events into globals that dialogs read until the next poll. Key, character
 * and wheel values last for one poll, while zoom_key_held carries over until its key comes up.
 */
#include "ui/events.h"

#include "platform/window.h"
#include "render/framebuffer.h"

int last_key = 0;
int last_char = 0;
int wheel_steps = 0;
int key_mods = 0;
int zoom_key_held = 0;
int zoom_key_sym = KEY_Z;

int poll_events() {
    last_char = 0;
    wheel_steps = 0;
    last_key = 0;
    InputEvent ev;
    while (poll_input_event(&ev)) {
        switch (ev.kind) {
        case INPUT_KEY_DOWN:
            // With several presses in one poll, the last one wins.
            last_key = ev.key;
            last_char = ev.ch;
            if (last_char == 'Z' || last_char == 'z') {
                zoom_key_held = 1;
                // The release is matched by key code, since Shift may have changed the character
                // by then.
                zoom_key_sym = ev.key;
            }
            break;
        case INPUT_KEY_UP:
            if (ev.key == zoom_key_sym) zoom_key_held = 0;
            break;
        case INPUT_WHEEL:
            wheel_steps += ev.wheel;
            break;
        case INPUT_QUIT:
            // Leaves early, so key_mods keeps its value from the previous poll.
            return 1;
        default:
            break;
        }
    }
    key_mods = read_key_mods();
    return 0;
}

int read_mouse(int* mx, int* my) {
    int x = 0, y = 0;
    int buttons = read_mouse_state(&x, &y);
    int scale = display_scale > 0 ? display_scale : 1;
    *mx = x / scale;
    *my = y / scale;
    return buttons;
}
