// Mouse and key input for tests that drive the program's real loops in a real window
// (SDL_VIDEODRIVER=dummy).
//
// A script is a list of steps, one per loop iteration (modal loops poll the events, then read the
// mouse, once per iteration). Step i goes into the window's input queue as its keys and quit
// requests, then the pointer and buttons of the step, then the end of the batch, so the poll of
// iteration i sees exactly step i. Once the script is used up the next poll sees nothing and the
// mouse reports no button; every later poll gets a quit request, so a loop under test always ends.
//
//   input_reset();
//   input_step(160, 210, 0);
//   input_step(160, 210, 1);            // press edge on "Dismiss"
//   input_start();
//   error_box(fb, 0, "boom");
//   EXPECT_EQ(input_steps_used(), 2);
#pragma once

// Opens the window at scale 1 once per process (with the dummy video driver unless
// SDL_VIDEODRIVER says otherwise).
void input_open_window();

// Clears the script and the pushed input, resets key modifiers and puts the pointer at (0, 0)
// with no button held.
void input_reset();
// Appends a step: pointer in window pixels and the button mask read then.
void input_step(int x, int y, int buttons);
// Attach to the last step: a key press (and release) with its typed character and modifiers.
void input_key(int key, int ch = 0, int mods = 0);
// Attach to the last step: a quit request (window closed).
void input_quit();
// Attach to the last step: wheel steps, +1 up or -1 down each.
void input_wheel(int steps);
// Queues the script.
void input_start();

// Steps whose batch was polled, and polls after the script ran out.
int input_steps_used();
int input_overruns();

// Without a script: the pointer state the next poll brings (window pixels).
void input_set_mouse(int x, int y, int buttons);

// Direct pushes into the input queue, for loops that are driven one call at a time.
void push_key(int key, int ch = 0, int mods = 0);
void push_quit();
