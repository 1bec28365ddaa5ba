// The event poll and the input state it rewrites every iteration.
#pragma once

#include "platform/window.h" // the key codes, modifier and button bits these hold

extern int last_key;
extern int last_char;
extern int wheel_steps;
extern int key_mods;
extern int zoom_key_held;
extern int zoom_key_sym;

// Handles every pending event; returns 1 as soon as a quit request is seen, else 0.
int poll_events();

// The mouse position in Framebuffer pixels (window pixels divided by display_scale) and the button mask.
int read_mouse(int* mx, int* my);
