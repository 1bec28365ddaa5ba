// The error, confirmation and notice boxes: one geometry in the middle of the Framebuffer, drawn
// over whatever the screen shows. A quit request closes a box and is consumed by it.
#pragma once

#include <string>

#include "render/framebuffer.h"

// status: an HTTP or client status code, or 0 for an error without one. Returns when dismissed.
void error_box(Framebuffer fb, int status, const char* message);
// 1 when the user confirms, 0 on cancel or when the window is being closed.
int confirm_box(Framebuffer fb, const char* title, const char* text, const char* confirm_label);
// As confirm_box, but a quit request while it is shown confirms: for the box that asks whether
// to quit, where closing the window again means yes.
int confirm_box_closing(Framebuffer fb, const char* title, const char* text,
                        const char* confirm_label);
// A notice with an "OK" button; returns when dismissed.
void notice_box(Framebuffer fb, const char* title, const char* text);

// The text error_box shows: "%03d %s" with a status, else the message unchanged.
std::string error_box_text(int status, const char* message);
