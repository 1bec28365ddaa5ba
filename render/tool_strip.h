// The tool strip under the simulation area, the bottom bar and the tooltip texts.
#pragma once
#include <cstdint>

#include "render/framebuffer.h"

// Tooltip ids of the bottom bar buttons (tool ids 0..33 are their own tooltip ids).
constexpr int TIP_TAGS_ADD = 256;
constexpr int TIP_TAGS_EDIT = 257;
constexpr int TIP_SAVE_SAME = 258;
constexpr int TIP_SAVE_NEW = 259;
constexpr int TIP_SIGN_IN = 260;
constexpr int TIP_SIGN_IN_OTHER = 261;
constexpr int TIP_OPEN = 262;
constexpr int TIP_PAUSE = 263;
constexpr int TIP_RESUME = 264;
constexpr int TIP_RELOAD = 265;
constexpr int TIP_ERASE = 266;
constexpr int TIP_DISPLAY_MODE = 267;
constexpr int TIP_ADMIN = 268;
constexpr int TIP_SELECT_STAMP = 269;
constexpr int TIP_SIGN_OUT = 270;

// The signed-in name in the sign-in button (x 385..476) starts here; clicking it signs out.
constexpr int SIGNED_IN_NAME_X = 404;

// Top-left corner of a tool button; its face is (x0 + 1..x0 + 26, y0 + 1..y0 + 14).
inline int tool_button_x(int id) {
    return (id / 2) * 32 + 2;
}
inline int tool_button_y(int id) {
    return 386 + (id % 2) * 20;
}
// The tool id under a point of the strip (rows 384..423), or -1.
int tool_at(int x, int y);
// The colour a tool's button is drawn in: the element's colour, or the wall tool's grey.
uint32_t tool_colour(int id);
// True when a button of this colour gets a black name.
bool name_is_black(uint32_t colour);

void draw_tool_button(Framebuffer fb, int id, int left_tool, int right_tool, uint32_t colour);
// Every tool button with the current marks (after the strip was cleared to black).
void draw_tool_strip(Framebuffer fb, int left_tool, int right_tool);

// What the bottom bar shows, gathered by its caller from the state's owners.
struct BarState {
    int signed_in = 0, is_admin = 0, cpu_is_amd = 0;
    int save_from_server = 0, save_is_own = 0;
    int paused = 0, display_mode = 0;
    const char* login_user = "";
    const char* save_name = "";
    const char* save_tags = "";
};

// The bottom bar's buttons, left to right.
enum BarButton {
    BAR_OPEN,
    BAR_RELOAD,
    BAR_SAVE,
    BAR_TAGS,
    BAR_ERASE,
    BAR_SIGN_IN,
    BAR_DISPLAY_MODE,
    BAR_PAUSE,
    BAR_BUTTON_COUNT
};

// Where a bottom bar button is drawn and what it answers to: the outline's left edge and width
// (rows 426..440), the columns a press or the tooltip counts for, and its icon glyph.
struct BarButtonLook {
    int box_x, box_w;
    int hit_x0, hit_x1;
    int glyph, glyph_x, glyph_y;
};
extern const BarButtonLook BAR_BUTTONS[BAR_BUTTON_COUNT];

// The button whose columns hold x (rows 424 and below), or -1.
int bar_button_at(int x);
// The tooltip id of the button under x in state s, or -1 when there is none then (the save
// button's first columns save under the current name when the save is the user's own).
int bar_tooltip(const BarState& s, int x);
void draw_bottom_bar(Framebuffer fb, const BarState& s);

// The text of a tooltip id, or "" for an unknown id.
const char* tooltip_text(int id);
// The tooltip of id at (16, 360), fading with timer (0..51).
void draw_tooltip(Framebuffer fb, int id, int timer);
