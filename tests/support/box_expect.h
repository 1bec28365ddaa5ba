// Checking that a dialog left an error or confirmation box on the screen.
#pragma once
#include <cstdint>

// Whether screen holds exactly what error_box(status, message) draws over the same picture.
// Drives the box with the scripted input of input_script.h (which it resets).
bool shows_error_box(const uint32_t* screen, int status, const char* message);
// The same for confirm_box(title, text, confirm_label).
bool shows_confirm_box(const uint32_t* screen, const char* title, const char* text,
                       const char* confirm_label);
