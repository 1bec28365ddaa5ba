/*
 * Builds a script of steps in memory and turns it into the window's pushed input queue.
 * input_reset comes first, then input_step and the calls that attach events to the last step, then
 * input_start, which queues it all in one go. The counters afterwards compare the batches polled
 * with the length of the script. push_key, push_quit and input_set_mouse bypass the script and go
 * straight to the queue.
 */
#include "support/input_script.h"

#include <vector>

#include "app/main_loop.h"
#include "platform/window.h"
#include "render/framebuffer.h"

namespace {
struct Step {
    int x = 0, y = 0, buttons = 0;
    std::vector<InputEvent> events;
};

std::vector<Step> script;

InputEvent key_event(InputKind kind, int key, int ch, int mods) {
    InputEvent ev;
    ev.kind = kind;
    ev.key = key;
    ev.ch = ch;
    ev.mods = mods;
    return ev;
}

InputEvent mouse_event(int x, int y, int buttons) {
    InputEvent ev;
    ev.kind = INPUT_MOUSE;
    ev.x = x, ev.y = y, ev.buttons = buttons;
    return ev;
}

InputEvent batch_end() {
    InputEvent ev;
    ev.kind = INPUT_BATCH_END;
    return ev;
}

InputEvent quit_event() {
    InputEvent ev;
    ev.kind = INPUT_QUIT;
    return ev;
}

// An event attached before any step gets a step of its own, with the pointer at (0, 0) and no
// button. The reference is valid only until the next input_step, which may move the vector's
// storage.
Step& last_step() {
    if (script.empty()) input_step(0, 0, 0);
    return script.back();
}
} // namespace

void input_open_window() {
    static bool open = false;
    if (!open) {
        // Set before the window is created, so that window pixels and script coordinates agree.
        display_scale = 1;
        create_window();
        open = true;
    }
}

void input_reset() {
    script.clear();
    // Turned off before the polling below, so an earlier script's setting cannot feed quit
    // requests into the drain.
    set_quit_when_pushed_input_ends(0);
    clear_pushed_input();
    // The pointer and the modifiers start from nothing held.
    push_input_event(key_event(INPUT_KEY_UP, KEY_NONE, 0, KEYMOD_NONE));
    push_input_event(mouse_event(0, 0, 0));
    push_input_event(batch_end());
    InputEvent ev;
    while (poll_input_event(&ev)) {
    }
    // Whatever the window itself queued meanwhile belongs to no test.
    while (poll_input_event(&ev)) {
    }
    clear_pushed_input();
}

void input_step(int x, int y, int buttons) {
    Step s;
    s.x = x, s.y = y, s.buttons = buttons;
    script.push_back(s);
}

void input_key(int key, int ch, int mods) {
    Step& s = last_step();
    s.events.push_back(key_event(INPUT_KEY_DOWN, key, ch, mods));
    s.events.push_back(key_event(INPUT_KEY_UP, key, 0, mods));
}

void input_quit() {
    last_step().events.push_back(quit_event());
}

void input_wheel(int steps) {
    Step& s = last_step();
    // One event per notch: -3 queues three events with wheel -1, and 0 queues none.
    for (int i = 0; i < (steps < 0 ? -steps : steps); i++) {
        InputEvent ev;
        ev.kind = INPUT_WHEEL;
        ev.wheel = steps > 0 ? 1 : -1;
        s.events.push_back(ev);
    }
}

void input_start() {
    // The script itself is kept, so calling this again queues the same steps from the beginning.
    clear_pushed_input();
    for (const Step& s : script) {
        // The batch end must come last, since it closes the set of events that one poll sees.
        for (const InputEvent& ev : s.events)
            push_input_event(ev);
        push_input_event(mouse_event(s.x, s.y, s.buttons));
        push_input_event(batch_end());
    }
    // After the script: one poll that sees nothing, with the buttons released where the pointer
    // was; then quit requests.
    int x = script.empty() ? 0 : script.back().x, y = script.empty() ? 0 : script.back().y;
    push_input_event(mouse_event(x, y, 0));
    push_input_event(batch_end());
    set_quit_when_pushed_input_ends(1);
}

int input_steps_used() {
    int batches = pushed_batches_polled();
    // Capped at the script's length because the closing batch from input_start is polled too: with
    // 2 steps and 3 batches polled this gives 2.
    return batches < (int)script.size() ? batches : (int)script.size();
}

int input_overruns() {
    // In that same case one batch lies beyond the script, and each quit request handed out later
    // adds one more.
    int beyond = pushed_batches_polled() - (int)script.size();
    return (beyond > 0 ? beyond : 0) + quits_after_pushed_input();
}

void input_set_mouse(int x, int y, int buttons) {
    // Pushes no batch end, unlike a scripted step.
    push_input_event(mouse_event(x, y, buttons));
}

void push_key(int key, int ch, int mods) {
    push_input_event(key_event(INPUT_KEY_DOWN, key, ch, mods));
    push_input_event(key_event(INPUT_KEY_UP, key, 0, mods));
}

void push_quit() {
    push_input_event(quit_event());
}
