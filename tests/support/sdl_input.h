// Mouse and key input for tests that drive real SDL loops (SDL_VIDEODRIVER=dummy).
//
// Keys and quit requests go through SDL's real event queue. The mouse comes from a script read
// through mouse_state_source (ui/dialog.h), because SDL 1.2 keeps its button state private.
//
// A script is a list of steps, one per mouse read (modal loops read the mouse once per
// iteration, right after poll_events). Reading step i reports its pointer and buttons and then
// pushes the events of step i + 1, so the next poll sees them; input_start pushes those of step 0.
// Once the script is used up every read reports no button and pushes a quit request, so a loop
// under test always ends; one that ignores quit requests aborts the test after 100000 reads.
//
//   input_reset();
//   input_step(160, 210, 0);
//   input_step(160, 210, 1);            // press edge on "Dismiss"
//   input_start();
//   error_box(fb, 0, "boom");
//   EXPECT_EQ(input_steps_used(), 2);
#pragma once

// Opens the window at scale 1 once per process (with the dummy video driver unless
// SDL_VIDEODRIVER says otherwise) and installs the scripted mouse.
void input_open_window();

// Clears the script and SDL's queue, resets key modifiers and installs the scripted mouse.
void input_reset();
// Appends a step: pointer in window pixels and the button mask read then.
void input_step(int x, int y, int buttons);
// Attach to the last step: a key press (and release) with its typed character and modifiers.
void input_key(int sym, int unicode = 0, int mods = 0);
// Attach to the last step: a quit request (window closed).
void input_quit();
// Attach to the last step: wheel steps, +1 up or -1 down each.
void input_wheel(int steps);
// Pushes step 0's events.
void input_start();

// Mouse reads that consumed a script step, and reads after the script ran out.
int input_steps_used();
int input_overruns();

// Without a script: the state every read reports (window pixels).
void input_set_mouse(int x, int y, int buttons);

// Direct pushes into SDL's queue, for loops that are driven one call at a time.
void push_key(int sym, int unicode = 0, int mods = 0);
void push_quit();
