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
void draw_bottom_bar(Framebuffer fb);

// The text of a tooltip id, or "" for an unknown id.
const char* tooltip_text(int id);
// The hovered item's tooltip at (16, 360), fading with tooltip_timer.
void draw_tooltip(Framebuffer fb);
