/*
 * Tests a finished screen by drawing the box again: the real box function runs on a copy of the
 * picture, and the check passes only if that changes no pixel. A one-step script without buttons
 * drives the box, so a script the caller had set up is gone afterwards.
 */
#include "support/box_expect.h"

#include <cstring>

#include "render/framebuffer.h"
#include "support/input_script.h"
#include "ui/message_box.h"

bool shows_error_box(const uint32_t* screen, int status, const char* message) {
    // Static because a whole frame is large for the stack; each call overwrites it.
    static uint32_t expect[SCREEN_WIDTH * SCREEN_HEIGHT];
    std::memcpy(expect, screen, sizeof expect);
    input_reset();
    input_step(0, 0, 0);
    input_start(); // the script runs out: the box closes on the quit request
    error_box(expect, status, message);
    return std::memcmp(expect, screen, sizeof expect) == 0;
}

bool shows_confirm_box(const uint32_t* screen, const char* title, const char* text,
                       const char* confirm_label) {
    static uint32_t expect[SCREEN_WIDTH * SCREEN_HEIGHT];
    std::memcpy(expect, screen, sizeof expect);
    input_reset();
    input_step(0, 0, 0);
    input_start();
    confirm_box(expect, title, text, confirm_label);
    return std::memcmp(expect, screen, sizeof expect) == 0;
}
