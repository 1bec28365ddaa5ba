// The shared shape of every modal dialog loop (message boxes, sign editor, stamp browser, server
// dialogs, online browser, update download). A dialog is a plain function that runs its own loop
// over the Framebuffer until it returns; the simulation does not advance meanwhile.
//
//   DialogInput in;
//   if (dialog_enter(&in)) return;         // waits until no button is held; 1: quit request seen
//   for (;;) {
//       if (dialog_poll(&in)) break;        // poll_events + read_mouse; 1: quit request (close)
//       ... draw over fb ...
//       present_frame(fb);                  // every iteration (dialog_poll keeps the pace)
//       text_field_update(in.mx, in.my, in.buttons, &field);
//       if (in.clicked && ...) ...          // act on the press, not on the release
//       if (last_key == KEY_RETURN) ...
//   }
//   dialog_leave();                         // waits for release so the closing click stays here
#pragma once

#include "render/framebuffer.h"

// True when (x, y) lies in the box of columns x0..x1 and rows y0..y1, both ends included.
inline bool in_box(int x, int y, int x0, int x1, int y0, int y1) {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

struct DialogInput {
    int mx, my;       // pointer in Framebuffer pixels (window pixels divided by display_scale)
    int buttons;      // button mask of this iteration, non-zero while any button is held
    int prev_buttons; // mask of the previous iteration
    int clicked;      // 1 when buttons is non-zero and prev_buttons was zero (a press edge)
};

// Polls events and reads the buttons until none is held; returns 1 when a quit request ended
// the wait, else 0.
int wait_for_release();

// Entry: waits for release, then starts in with no button held before. Returns 1 on quit.
int dialog_enter(DialogInput* in);

// One iteration's input: first waits for the frame's turn at frame_rate, then poll_events and
// the mouse. Returns 1 on a quit request (in is not
// updated then), else 0 with in filled and clicked set on a press edge.
int dialog_poll(DialogInput* in);

// Leaving: waits for release (returns 1 when a quit request ended the wait).
int dialog_leave();

// Whether the last poll_events saw Escape pressed.
int escape_pressed();

// One step of a network wait the user may end: polls events, shows text in the busy box and
// presents. Returns 1 when Escape or a window close asks to stop waiting.
int dialog_wait_step(Framebuffer fb, const char* text);
