/*
 * Brackets a modal loop with two waits for button release and gives each pass one paced sample of
 * input. The previous button mask lives in the caller's DialogInput, so the same object has to be
 * passed on every pass.
 */
#include "ui/dialog.h"

#include "render/framebuffer.h"
#include "render/text.h"
#include "platform/frame_pace.h"
#include "ui/events.h"

int wait_for_release() {
    for (;;) {
        if (poll_events()) return 1;
        int mx, my;
        if (!read_mouse(&mx, &my)) return 0;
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
    in->buttons = read_mouse(&in->mx, &in->my);
    // A second button pressed while the first is held makes no click: the mask goes from 1 to 3,
    // never through zero.
    in->clicked = in->buttons != 0 && in->prev_buttons == 0;
    return 0;
}

int dialog_leave() {
    return wait_for_release();
}

int escape_pressed() {
    return last_key == KEY_ESCAPE;
}

int dialog_wait_step(Framebuffer fb, const char* text) {
    if (poll_events()) return 1;
    if (escape_pressed()) return 1;
    show_busy_message(fb, text);
    return 0;
}
