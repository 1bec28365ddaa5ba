#include "ui/dialog.h"

#include <SDL/SDL.h>

#include "platform/frame_pace.h"
#include "render/framebuffer.h"
#include "ui/events.h"

int platform_mouse_state(int* x, int* y) {
    return SDL_GetMouseState(x, y);
}

MouseStateSource mouse_state_source = platform_mouse_state;

int dialog_read_mouse(int* mx, int* my) {
    int x = 0, y = 0;
    int buttons = mouse_state_source(&x, &y);
    int scale = display_scale > 0 ? display_scale : 1;
    *mx = x / scale;
    *my = y / scale;
    return buttons;
}

int wait_for_release() {
    for (;;) {
        if (poll_events()) return 1;
        int mx, my;
        if (!dialog_read_mouse(&mx, &my)) return 0;
    }
}

int dialog_enter(DialogInput* in) {
    *in = DialogInput{};
    return wait_for_release();
}

int dialog_poll(DialogInput* in) {
    // A dialog's frames keep the main loop's pace, so an open box does not spin a core.
    static FramePace pace;
    frame_pace_wait(&pace, frame_rate);
    if (poll_events()) return 1;
    in->prev_buttons = in->buttons;
    in->buttons = dialog_read_mouse(&in->mx, &in->my);
    in->clicked = in->buttons != 0 && in->prev_buttons == 0;
    return 0;
}

int dialog_leave() {
    return wait_for_release();
}
