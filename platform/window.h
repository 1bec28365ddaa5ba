// The window, its events and the mouse: the one place that speaks to SDL. Everything above sees
// the program's own key codes, button bits and event record, and a plain pixel buffer.
#pragma once
#include <cstdint>

// Keys, as the event record names them. Printable keys carry their unshifted ASCII code, so
// KEY_A is 'a'; keys the program has no name for arrive as KEY_OTHER + a code of their own.
enum Key : int {
    KEY_NONE = 0,
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_RETURN = 13,
    KEY_ESCAPE = 27,
    KEY_SPACE = ' ',
    KEY_0 = '0',
    KEY_1,
    KEY_2,
    KEY_3,
    KEY_4,
    KEY_5,
    KEY_6,
    KEY_7,
    KEY_8,
    KEY_9,
    KEY_A = 'a',
    KEY_B,
    KEY_C,
    KEY_D,
    KEY_E,
    KEY_F,
    KEY_G,
    KEY_H,
    KEY_I,
    KEY_J,
    KEY_K,
    KEY_L,
    KEY_M,
    KEY_N,
    KEY_O,
    KEY_P,
    KEY_Q,
    KEY_R,
    KEY_S,
    KEY_T,
    KEY_U,
    KEY_V,
    KEY_W,
    KEY_X,
    KEY_Y,
    KEY_Z,
    KEY_DELETE = 127,
    KEY_KP_ENTER = 256,
    KEY_UP,
    KEY_DOWN,
    KEY_RIGHT,
    KEY_LEFT,
    KEY_HOME,
    KEY_END,
    KEY_PAGEUP,
    KEY_PAGEDOWN,
    KEY_LSHIFT,
    KEY_RSHIFT,
    KEY_LCTRL,
    KEY_RCTRL,
    KEY_F1,
    KEY_OTHER = 1024,
};

// Modifier bits of key_mods and of key events.
constexpr int KEYMOD_NONE = 0;
constexpr int KEYMOD_LSHIFT = 0x0001;
constexpr int KEYMOD_RSHIFT = 0x0002;
constexpr int KEYMOD_LCTRL = 0x0040;
constexpr int KEYMOD_RCTRL = 0x0080;
constexpr int KEYMOD_LALT = 0x0100;
constexpr int KEYMOD_RALT = 0x0200;
constexpr int KEYMOD_SHIFT = KEYMOD_LSHIFT | KEYMOD_RSHIFT;
constexpr int KEYMOD_CTRL = KEYMOD_LCTRL | KEYMOD_RCTRL;
constexpr int KEYMOD_ALT = KEYMOD_LALT | KEYMOD_RALT;

// Mouse buttons: button n (1 left, 2 middle, 3 right, 4 and 5 the wheel) is bit n - 1 of a mask.
constexpr int BUTTON_LEFT = 1;
constexpr int BUTTON_MIDDLE = 2;
constexpr int BUTTON_RIGHT = 4;
constexpr int BUTTON_WHEEL_UP = 8;
constexpr int BUTTON_WHEEL_DOWN = 16;

enum InputKind : int {
    INPUT_NONE = 0,
    INPUT_KEY_DOWN,  // key, ch (the typed character, 0 for none), mods
    INPUT_KEY_UP,    // key, mods
    INPUT_MOUSE,     // x, y, buttons: where the pointer is and what it holds now
    INPUT_WHEEL,     // wheel: +1 a step up, -1 a step down
    INPUT_QUIT,      // the window was closed
    INPUT_BATCH_END, // only in pushed input: the poll stops here, as if nothing were pending
};

struct InputEvent {
    InputKind kind = INPUT_NONE;
    int key = KEY_NONE;
    int ch = 0;
    int mods = 0;
    int x = 0, y = 0; // window pixels
    int buttons = 0;
    int wheel = 0;
};

struct WindowSpec {
    int width = 0, height = 0; // Framebuffer pixels
    int scale = 1;             // window pixels per Framebuffer pixel, 1 or 2
    const char* title = "";
    const char* icon_title = "";
    const uint8_t* icon_rgb = nullptr; // 32 x 32 pixels, red, green, blue; may be null
};

// Opens the window; 0 on success. On failure *stage names what failed ("Initializing SDL" or
// "Creating window") and the platform's text of the reason is returned by window_error().
int open_window(const WindowSpec& spec, const char** stage);
const char* window_error();
// Shows a width x height picture of 0x00RRGGBB words at the window's scale; nothing without a
// window or when the size differs from the window's.
void present_pixels(const uint32_t* pixels, int width, int height);

// The next pending event: 1 with *ev filled, 0 when none is pending. Pushed events come first,
// in order; an INPUT_BATCH_END among them is consumed and answers 0.
int poll_input_event(InputEvent* ev);
// The pointer in window pixels as of the events polled so far; returns the button mask.
int read_mouse_state(int* x, int* y);
// The modifier keys held, as of the events polled so far.
int read_key_mods();

// Sleeps ms milliseconds, for loops that only wait for the window's input.
void idle_ms(int ms);

// Input that did not come from the window: recorded or scripted events, polled before the
// window's own, one batch at a time when batches are closed with INPUT_BATCH_END.
void push_input_event(const InputEvent& ev);
// Drops every pushed event that was not polled yet, and the counts below.
void clear_pushed_input();
// When on, a poll that finds the pushed events used up reports a quit request (counted), so a
// loop fed only pushed input always ends.
void set_quit_when_pushed_input_ends(int on);
// INPUT_BATCH_END markers polled, and quits reported because the pushed input ended.
int pushed_batches_polled();
int quits_after_pushed_input();
