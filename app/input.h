// The keyboard and mouse inside the main loop: key commands, the wheel, the zoom window, stamps,
// the stamp selection, the tool strip and bottom bar, tooltips and drawing on the simulation area.
#pragma once
#include <cstdint>
#include <vector>

#include "render/framebuffer.h"
#include "render/tool_strip.h"
#include "ui/events.h"

// A stamp that follows the pointer until it is placed or dropped.
struct HeldStamp {
    int present = 0;
    std::vector<uint8_t> data;
    std::vector<uint32_t> preview;
    int w = 0, h = 0;
    int armed = 0; // the buttons went down over the simulation area
};

// stroke_mode: how the stroke under way draws. A cancelled line or box draws nothing and waits
// for the buttons to come up.
constexpr int STROKE_FREEHAND = 0;
constexpr int STROKE_LINE = 1;
constexpr int STROKE_BOX = 2;
constexpr int STROKE_CANCELLED = 3;

extern HeldStamp held_stamp;
// 0 none, 1 waiting for the corner, 2 dragging; corner cell and size in cells.
extern int select_state;
extern int select_cx, select_cy, select_w, select_h;

// Drops the held stamp and any selection.
void reset_input_state();

// The key pressed last this iteration; returns 1 when the program is to end.
int handle_key_commands(Framebuffer fb);
// Escape's first job: cancels one pending thing (a held stamp, then a selection, then a line or
// box being drawn, then a pinned zoom window); 0 when nothing was pending.
int cancel_pending();
// A quit request: 1 to end at once when nothing is changed or the user confirms, else 0.
int confirm_quit(Framebuffer fb);
// No particle, wall or sign anywhere.
bool world_is_empty();
// The wheel changes the brush radius (0..6) and brings the cursor back to an element tool.
void handle_wheel();
// A pointer over the zoom window stands for the magnified pixel under it.
void map_zoom_pointer(int* x, int* y);
// The pointer in Framebuffer pixels after the zoom mapping; returns the button mask.
int read_pointer(int* x, int* y);
void track_tooltip(int x, int y);
// Zoom key, held stamp, selection, zoom positioning, presses and releases. *buttons may be
// cleared when a dialog swallowed the press. Returns 1 when a quit request arrived meanwhile.
int pointer_actions(Framebuffer fb, int x, int y, int* buttons);
// Brush outline, zoom window and the tooltip, drawn last before the frame is shown.
void draw_pointer_overlays(Framebuffer fb, int x, int y);

// Clears particles, walls, air, fans, signs, the current save's identity, trails and glow.
void erase_everything();
// Where a held stamp of w x h pixels is drawn for the pointer at (x, y): centred, on the cell
// grid, inside the simulation area.
void stamp_position(int x, int y, int w, int h, int* px, int* py);

// What the bottom bar shows now: the account, the current save, the pause and display mode.
BarState current_bar_state();

// Loads the stamp of a slot with its preview into *held; 0 on success, else -1 (nothing held).
int load_held_stamp(int slot, HeldStamp* held);
