/*
 * Turns one frame's key, wheel and pointer input into changes of the tools, the world and the
 * display. The main loop calls the key commands first, then the wheel, the pointer reading, the
 * tooltip, the pointer actions and finally the overlays. pointer_actions gives the pointer to one
 * user at a time: a held stamp, a selection, the zoom positioning, then the strip, the bar or the
 * drawing. Presses and releases are found by comparing the buttons with loop.prev_buttons, which
 * the main loop stores at the end of a frame. Strokes, selections and stamps therefore live across
 * frames in loop, select_state and held_stamp.
 */
#include "app/input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/preferences.h"
#include "app/app_state.h"
#include "app/online_browser.h"
#include "net/server_dialogs.h"
#include "render/display_modes.h"
#include "render/tool_strip.h"
#include "render/zoom.h"
#include "sim/world.h"
#include "storage/frame_capture.h"
#include "storage/preferences.h"
#include "storage/save_format.h"
#include "storage/stamps.h"
#include "tools/edit_ops.h"
#include "tools/signs.h"
#include "ui/events.h"
#include "ui/message_box.h"

HeldStamp held_stamp;
int select_state = 0;
int select_cx = 0, select_cy = 0, select_w = 1, select_h = 1;

// ---- Stamps. ----

static bool stamp_named(int slot) {
    return slot >= 0 && slot < MAX_STAMPS && stamp_table[slot].name[0];
}

// Fills *held only after both the data and the preview were obtained, so a failure leaves it
// untouched. It does not set present; the caller does that.
int load_held_stamp(int slot, HeldStamp* held) {
    std::vector<uint8_t> data = load_stamp(slot);
    if (data.empty()) return -1;
    int w = 0, h = 0;
    std::vector<uint32_t> preview = render_save_preview(data.data(), data.size(), &w, &h);
    if (preview.empty()) return -1;
    held->data = std::move(data);
    held->preview = std::move(preview);
    held->w = w;
    held->h = h;
    return 0;
}

// ---- Keyboard and wheel. ----

void reset_input_state() {
    held_stamp = HeldStamp{};
    select_state = 0;
}

// Cuts the intro short: a timer of 50 is already inside the 51-frame fade, and the minimum never
// lengthens a timer that is lower.
static void limit_intro() {
    loop.intro_timer = std::min(loop.intro_timer, 50);
}

// Slot 0 holds the most recent stamp, so without it there is nothing to take. The browser opens
// only when browse is set and a second stamp exists; otherwise slot 0 is taken directly.
static void take_stamp(Framebuffer fb, int browse) {
    if (!stamp_named(0)) return;
    // The old stamp goes before the browser opens, so leaving the browser without a choice ends
    // with nothing held.
    held_stamp = HeldStamp{};
    limit_intro();
    int slot = 0;
    if (browse && stamp_named(1)) {
        slot = stamp_browser(fb);
        if (slot < 0) return;
    }
    HeldStamp taken;
    if (load_held_stamp(slot, &taken) != 0 || taken.data.empty() || taken.preview.empty()) return;
    // Marked present only once loaded, since pointer_actions starts drawing and placing on this
    // flag alone.
    taken.present = 1;
    held_stamp = std::move(taken);
}

int cancel_pending() {
    if (held_stamp.present) {
        held_stamp = HeldStamp{};
        // held_stamp_action hides the brush outline while a stamp is held, so dropping the stamp
        // has to bring it back.
        loop.cursor_shown = 1;
        return 1;
    }
    if (select_state != 0) {
        select_state = 0;
        return 1;
    }
    if (loop.stroke_buttons != 0 &&
        (loop.stroke_mode == STROKE_LINE || loop.stroke_mode == STROKE_BOX)) {
        // The buttons are still down: the stroke waits for their release and draws nothing.
        loop.stroke_mode = STROKE_CANCELLED;
        return 1;
    }
    // Only a pinned window counts as pending. One still being positioned (state 1) ends in
    // pointer_actions when the zoom key is up.
    if (zoom_state == 2) {
        zoom_state = 0;
        return 1;
    }
    return 0;
}

int confirm_quit(Framebuffer fb) {
    if (!world_changed) return 1;
    return confirm_box_closing(fb, "Quit?", "The simulation is not saved.", "Quit");
}

// Keeps the radius in 0..6, so 5 plus 3 steps gives 6. If the outline is drawn for something other
// than an element, it switches to the right button's tool, or else the left one's, provided that
// is an element; if neither is, it stays.
static void step_brush_radius(int steps) {
    loop.brush_radius = std::clamp(loop.brush_radius + steps, 0, 6);
    if (!is_element_tool(loop.cursor_tool)) {
        if (is_element_tool(loop.right_tool))
            loop.cursor_tool = loop.right_tool;
        else if (is_element_tool(loop.left_tool))
            loop.cursor_tool = loop.left_tool;
    }
}

int handle_key_commands(Framebuffer fb) {
    // By the typed character, so that the keys work on any keyboard layout that has them.
    if (last_key != 0 && (last_char == '[' || last_char == ']')) {
        step_brush_radius(last_char == ']' ? 1 : -1);
        std::snprintf(info_message, sizeof info_message, "Brush size %d", loop.brush_radius);
        // draw_info_message decrements before drawing, so the message starts at alpha 250 and
        // fades at once.
        info_message_timer = 51;
        return 0;
    }
    switch (last_key) {
    case KEY_ESCAPE:
        // Escape asks about quitting only when there was nothing to cancel.
        if (cancel_pending()) return 0;
        return confirm_quit(fb);
    case KEY_Q:
        return confirm_quit(fb);
    case KEY_K:
    case KEY_L:
        // K may open the stamp browser; L takes the latest stamp.
        take_stamp(fb, last_key == KEY_K);
        break;
    case KEY_S:
        // A held stamp is served first by pointer_actions, so the selection starts only once that
        // stamp is gone.
        select_state = 1;
        limit_intro();
        break;
    case KEY_SPACE:
        paused = !paused;
        break;
    case KEY_P:
        capture_frame(fb);
        break;
    case KEY_C:
        set_display_mode((display_mode + 1) % 4);
        limit_intro();
        break;
    default:
        break;
    }
    return 0;
}

void handle_wheel() {
    if (wheel_steps == 0) return;
    step_brush_radius(wheel_steps);
}

// ---- Pointer. ----

void map_zoom_pointer(int* x, int* y) {
    // The mapping applies while the window is being positioned as well as when it is pinned.
    // Through the division, ZOOM_FACTOR neighbouring window pixels share one source pixel.
    if (zoom_state == 0) return;
    if (*x >= zoom_win_x && *x < zoom_win_x + ZOOM_WINDOW_SIZE && *y >= zoom_win_y &&
        *y < zoom_win_y + ZOOM_WINDOW_SIZE) {
        *x = zoom_src_x + (*x - zoom_win_x) / ZOOM_FACTOR;
        *y = zoom_src_y + (*y - zoom_win_y) / ZOOM_FACTOR;
    }
}

int read_pointer(int* x, int* y) {
    // Only the three real buttons: a wheel step caught between its press and release must not
    // count as a press that draws.
    int buttons = read_mouse(x, y) & (BUTTON_LEFT | BUTTON_MIDDLE | BUTTON_RIGHT);
    map_zoom_pointer(x, y);
    return buttons;
}

// Both the drawing of the bar and its tooltip lookup use this, so they work from the same set of
// fields.
BarState current_bar_state() {
    BarState s;
    s.signed_in = signed_in;
    s.is_admin = is_admin;
    s.cpu_is_amd = cpu_is_amd;
    s.save_from_server = save_from_server;
    s.save_is_own = save_is_own;
    s.paused = paused;
    s.display_mode = display_mode;
    s.login_user = login_user;
    s.save_name = save_name;
    s.save_tags = save_tags;
    return s;
}

// Rows 384 to 423 are the tool strip and those from 424 down the bottom bar. The timer climbs by
// one a frame to 51 over an item and falls back to 0 elsewhere.
void track_tooltip(int x, int y) {
    int id = -1;
    if (y >= 384 && y <= 423)
        id = tool_at(x, y);
    else if (y >= 424 && y < SCREEN_HEIGHT)
        id = bar_tooltip(current_bar_state(), x);
    if (id >= 0) {
        loop.tooltip_id = id;
        loop.tooltip_timer = std::min(loop.tooltip_timer + 1, 51);
    } else {
        // The id stays as it was, so the last tooltip keeps its text while its timer runs down.
        loop.tooltip_timer = std::max(loop.tooltip_timer - 1, 0);
    }
}

void erase_everything() {
    world_init();
    // An erased world has nothing left to save, so quitting does not ask.
    world_changed = 0;
    clear_signs();
    // Without the save's identity the save button can no longer upload straight over the old save;
    // it goes through the save dialog.
    save_from_server = 0;
    save_is_own = 0;
    save_id[0] = save_name[0] = save_tags[0] = 0;
    clear_persist_buffer();
    clear_glow();
}

void stamp_position(int x, int y, int w, int h, int* px, int* py) {
    // Adding 2 before dividing rounds to the nearest multiple of 4: x = 103 and w = 40 give 85 / 4
    // = 21, so 84.
    int sx = ((x - w / 2 + 2) / 4) * 4, sy = ((y - h / 2 + 2) / 4) * 4;
    // Pulls the stamp back from the right and bottom edges. One larger than the area gets a
    // negative position here, which the final maximum turns into 0.
    if (sx + w > GRID_WIDTH) sx = GRID_WIDTH - w;
    if (sy + h > GRID_HEIGHT) sy = GRID_HEIGHT - h;
    *px = std::max(sx, 0);
    *py = std::max(sy, 0);
}

bool world_is_empty() {
    for (int i = 0; i < CELL_COUNT; i++)
        if (wall_grid[i] != 0) return false;
    for (int i = 0; i < MAX_SIGNS; i++)
        if (signs[i].text[0]) return false;
    for (int i = 0; i < MAX_PARTICLES; i++)
        if (particles[i].type != 0) return false;
    return true;
}

// Runs each frame while the stamp has the pointer. The stamp acts on release: left places it,
// right drops it. The preview uses the same stamp_position result as the placement, so the stamp
// lands where it was shown.
static void held_stamp_action(Framebuffer fb, int x, int y, int buttons) {
    HeldStamp& s = held_stamp;
    int px, py;
    stamp_position(x, y, s.w, s.h, &px, &py);
    // Only a press that began over the simulation area places or drops the stamp; a damaged
    // stamp changes nothing and says so.
    const int prev = loop.prev_buttons;
    // The previous mask must be exactly one button, so letting go of left and right in the same
    // frame leaves the stamp held.
    if (buttons == 0 && (prev == BUTTON_LEFT || prev == BUTTON_RIGHT) && s.armed) {
        if (prev == BUTTON_LEFT) {
            int rc = load_save(s.data.data(), s.data.size(), 0, px, py);
            if (rc == LOAD_OK) world_changed = 1;
            else error_box(fb, 0, load_result_text(rc));
        }
        // The hold ends in every case here, also after a load that failed.
        held_stamp = HeldStamp{};
        loop.cursor_shown = 1;
        return;
    }
    if (buttons == 0) s.armed = 0;
    loop.cursor_shown = 0;
    blit_image(fb, s.preview.data(), px, py, s.w, s.h, 128);
    contrast_dotted_rect(fb, px, py, s.w, s.h);
}

// In state 1 the corner cell follows the pointer until a left press fixes it and a right press
// cancels. In state 2 the size follows the pointer, and the release saves the stamp.
static void selection_action(Framebuffer fb, int x, int y, int buttons) {
    if (select_state == 1) {
        // The pointer may be below the simulation area; the minimum keeps the corner on the last
        // row or column.
        select_cx = std::min(x / CELL_SIZE, CELL_COLS - 1);
        select_cy = std::min(y / CELL_SIZE, CELL_ROWS - 1);
        select_w = select_h = 1;
        if (buttons == BUTTON_LEFT) select_state = 2;
        if (buttons == BUTTON_RIGHT) {
            select_state = 0;
            return;
        }
    } else {
        // Dragging left of or above the corner gives size 1, not a reversed rectangle. The corner
        // is at most the last cell, so the upper bound is at least 1, as std::clamp needs.
        select_w = std::clamp((x + 2) / CELL_SIZE - select_cx, 1, CELL_COLS - select_cx);
        select_h = std::clamp((y + 2) / CELL_SIZE - select_cy, 1, CELL_ROWS - select_cy);
        if (buttons == 0) {
            if (save_stamp(select_cx * CELL_SIZE, select_cy * CELL_SIZE, select_w * CELL_SIZE,
                           select_h * CELL_SIZE) == 0)
                world_changed = 0; // saved as a stamp
            select_state = 0;
            return;
        }
    }
    contrast_dotted_rect(fb, select_cx * CELL_SIZE, select_cy * CELL_SIZE, select_w * CELL_SIZE,
                         select_h * CELL_SIZE);
    // track_tooltip ran earlier in the frame, so this hint replaces whatever it chose. Once the
    // selection ends, the timer runs down from 51.
    loop.tooltip_id = TIP_SELECT_STAMP;
    loop.tooltip_timer = 51;
}

// Centres the source square on the pointer, held inside the area, and puts the window at the
// opposite side: a source at x 100 puts it at the right edge, one at 300 at the left.
static void zoom_positioning(int x, int y, int buttons) {
    zoom_src_x = std::clamp(x - ZOOM_SOURCE_SIZE / 2, 0, GRID_WIDTH - ZOOM_SOURCE_SIZE);
    zoom_src_y = std::clamp(y - ZOOM_SOURCE_SIZE / 2, 0, GRID_HEIGHT - ZOOM_SOURCE_SIZE);
    zoom_win_y = 0;
    zoom_win_x = zoom_src_x < 272 ? GRID_WIDTH - ZOOM_WINDOW_SIZE : 0;
    zoom_state = 1;
    // Letting go of a button pins the window, which then outlasts the zoom key.
    if (buttons == 0 && loop.prev_buttons != 0) zoom_state = 2;
}

// Waits until every mouse button is up; returns 1 when a quit request came meanwhile.
static int wait_buttons_up() {
    for (;;) {
        if (poll_events()) return 1;
        int mx, my;
        if ((read_mouse(&mx, &my) & (BUTTON_LEFT | BUTTON_MIDDLE | BUTTON_RIGHT)) == 0) return 0;
        // Sleeps between polls so that waiting does not keep a processor core busy.
        idle_ms(1);
    }
}

// Called in each frame in which a button is down over the bar, not once per click. Actions that
// must not repeat while it is held test fresh. The result is 1 only when a quit request came
// during the wait after saving.
static int bottom_bar_press(Framebuffer fb, int x, int* buttons) {
    const bool fresh = loop.prev_buttons == 0;
    int quit = 0;
    switch (bar_button_at(x)) {
    case BAR_TAGS:
        if (signed_in && save_from_server) tag_editor(fb);
        break;
    case BAR_ERASE:
        if (!fresh) break;
        // An empty world is erased without a question, which still clears the save's identity, the
        // trails and the glow.
        if (world_is_empty()) {
            erase_everything();
        } else {
            // The box swallows this press.
            if (confirm_box(fb, "Erase everything?", "Particles, walls and signs will be lost.",
                            "Erase"))
                erase_everything();
            *buttons = 0;
        }
        break;
    case BAR_SIGN_IN:
        // The signed-in name signs out (after asking); the key icon signs in as someone else.
        if (signed_in && x >= SIGNED_IN_NAME_X) {
            // Stored at once, so the preferences follow the change of account.
            if (sign_out_dialog(fb)) write_preferences(0);
        } else {
            login_dialog(fb);
            if (signed_in) write_preferences(0);
        }
        break;
    case BAR_SAVE:
        if (!signed_in) break;
        // The left part of the button, up to x 55, uploads the user's own server save again
        // without the dialog. Elsewhere, or for other saves, the dialog has to be accepted first.
        if ((save_from_server && save_is_own && x <= 55) || save_dialog(fb) != 0) {
            if (upload_save(fb) == 0) world_changed = 0;
        }
        // This case does not test fresh, so a button still down in the next frame would start
        // another save.
        quit = wait_buttons_up();
        *buttons = 0;
        break;
    case BAR_OPEN:
        online_browser(fb);
        // Trails and glow belong to the picture before the browser opened.
        clear_persist_buffer();
        clear_glow();
        break;
    case BAR_RELOAD:
        if (!opened_save.empty() && save_from_server) {
            if (int rc = load_save(opened_save.data(), opened_save.size(), 1, 0, 0))
                error_box(fb, 0, load_result_text(rc));
            else
                world_changed = 0; // the world is the server's copy again
        }
        break;
    case BAR_DISPLAY_MODE:
        if (!fresh || *buttons == 0) break;
        if (*buttons & BUTTON_LEFT) set_display_mode((display_mode + 1) % 4);
        // Adding 3 modulo 4 steps back by one: mode 0 goes to 3. With both buttons down the two
        // steps cancel out.
        if (*buttons & BUTTON_RIGHT) set_display_mode((display_mode + 3) % 4);
        write_preferences(0);
        break;
    case BAR_PAUSE:
        if (fresh && *buttons != 0) paused = !paused;
        break;
    default:
        break;
    }
    return quit;
}

static bool on_fan_cell(int x, int y) {
    // The area test comes first because cell_index must not be used to index the grid for a point
    // outside.
    return in_area(x, y) && wall_grid[cell_index(x, y)] == WALL_FAN;
}

// Called for each frame with a button down over the simulation area: the first starts a stroke,
// later ones continue it. The left tool wins when both buttons are down.
static void simulation_press(Framebuffer fb, int x, int y, int buttons) {
    const int tool = (buttons & BUTTON_LEFT) ? loop.left_tool : loop.right_tool;
    if (tool == TOOL_SIGN) {
        if (loop.prev_buttons == 0) {
            // With all slots taken an existing sign can still be edited; only a new one is
            // refused.
            if (sign_at(x, y) < 0 && free_sign_slot() < 0) {
                std::snprintf(info_message, sizeof info_message, "At most %d signs", MAX_SIGNS);
                info_message_timer = 51;
            } else {
                static Sign before[MAX_SIGNS];
                // Comparing with this copy afterwards tells an edit from a closed editor that
                // changed nothing.
                std::memcpy(before, signs, sizeof signs);
                sign_editor(fb, x, y);
                if (std::memcmp(before, signs, sizeof signs) != 0) world_changed = 1;
            }
        }
        loop.cursor_tool = TOOL_SIGN;
        return;
    }
    // Lines and boxes only show a preview here, and release_action draws them into the world.
    // Freehand strokes draw as they go.
    if (loop.stroke_buttons != 0) {
        if (loop.stroke_mode == STROKE_CANCELLED) return; // waits for the buttons to come up
        if (loop.stroke_mode == STROKE_LINE) {
            contrast_line(fb, loop.stroke_x, loop.stroke_y, x, y);
            // A line begun on a fan does not build walls: it turns the fan towards the pointer in
            // each frame, by the vector from the start point.
            if (tool == TOOL_FAN && on_fan_cell(loop.stroke_x, loop.stroke_y)) {
                set_fan_direction(loop.stroke_x, loop.stroke_y, x - loop.stroke_x,
                                  y - loop.stroke_y);
                world_changed = 1;
            }
        } else if (loop.stroke_mode == STROKE_BOX) {
            contrast_line(fb, loop.stroke_x, loop.stroke_y, x, loop.stroke_y);
            contrast_line(fb, x, loop.stroke_y, x, y);
            contrast_line(fb, x, y, loop.stroke_x, y);
            contrast_line(fb, loop.stroke_x, y, loop.stroke_x, loop.stroke_y);
        } else {
            // Joins the previous point to the current one, so a fast movement leaves no gaps. The
            // start then moves along, unlike that of a line or box.
            draw_line(loop.stroke_x, loop.stroke_y, x, y, loop.brush_radius, tool);
            world_changed = 1;
            loop.stroke_x = x;
            loop.stroke_y = y;
        }
        loop.cursor_tool = tool;
        return;
    }
    // The modifiers are looked at only when no stroke is under way, so releasing Shift in the
    // middle of a line does not change it to freehand.
    const bool shift = (key_mods & KEYMOD_SHIFT) != 0, ctrl = (key_mods & KEYMOD_CTRL) != 0;
    if (shift && ctrl) {
        if (tool != TOOL_STREAMLINE) {
            flood_fill(x, y, tool, -1, -1);
            world_changed = 1;
        }
    } else if (shift || ctrl) {
        loop.stroke_mode = shift ? STROKE_LINE : STROKE_BOX;
        loop.stroke_buttons = buttons;
        loop.stroke_x = x;
        loop.stroke_y = y;
    } else {
        // Dabs at once, so a click without movement also leaves a mark.
        brush(x, y, loop.brush_radius, tool);
        world_changed = 1;
        loop.stroke_mode = STROKE_FREEHAND;
        loop.stroke_buttons = buttons;
        loop.stroke_x = x;
        loop.stroke_y = y;
    }
    loop.cursor_tool = tool;
}

// Runs in frames without a button. It completes a waiting line or box at the release point; a
// freehand stroke was drawn already and a cancelled one draws nothing.
static void release_action(int x, int y) {
    if (loop.stroke_buttons != 0 &&
        (loop.stroke_mode == STROKE_LINE || loop.stroke_mode == STROKE_BOX)) {
        world_changed = 1;
        // The buttons are up by now, so the tool comes from those that began the stroke.
        const int tool = (loop.stroke_buttons & BUTTON_LEFT) ? loop.left_tool : loop.right_tool;
        if (!is_element_tool(tool)) {
            // Wall dabs must lie inside the simulation area.
            x = std::clamp(x, 0, GRID_WIDTH - 1);
            y = std::clamp(y, 0, GRID_HEIGHT - 1);
        }
        if (loop.stroke_mode == STROKE_LINE) {
            // A line begun on a fan has already set its direction during the drag.
            if (!(tool == TOOL_FAN && on_fan_cell(loop.stroke_x, loop.stroke_y)))
                draw_line(loop.stroke_x, loop.stroke_y, x, y, loop.brush_radius, tool);
        } else {
            draw_box(loop.stroke_x, loop.stroke_y, x, y, tool);
        }
        loop.cursor_tool = tool;
    }
    // Also ends the cancelled state, so the next press starts anew.
    loop.stroke_mode = STROKE_FREEHAND;
    loop.stroke_buttons = 0;
}

int pointer_actions(Framebuffer fb, int x, int y, int* buttons) {
    if (!zoom_key_held && zoom_state == 1) zoom_state = 0;
    // Pressing the zoom key again takes a pinned window back to positioning.
    if (last_key != 0 && last_key == zoom_key_sym && zoom_state == 2) zoom_state = 1;

    if (held_stamp.present) {
        const bool over_world = y < GRID_HEIGHT;
        // Decided only in the first frame of a press, so one begun over the world still belongs to
        // the stamp when dragged onto the strip.
        if (*buttons != 0 && loop.prev_buttons == 0) held_stamp.armed = over_world;
        // A press that began on the tool strip or the bottom bar does what it does there.
        if (over_world || held_stamp.armed || *buttons == 0) {
            held_stamp_action(fb, x, y, *buttons);
            return 0;
        }
    } else if (select_state != 0) {
        selection_action(fb, x, y, *buttons);
        return 0;
    }
    // Returning here keeps the click that pins the window from drawing as well.
    if (zoom_key_held && zoom_state != 2) {
        zoom_positioning(x, y, *buttons);
        return 0;
    }
    if (*buttons != 0) {
        limit_intro();
        if (y >= 384 && y <= 423) {
            // A stroke dragged onto the strip must not pick a tool; the same test guards the bar
            // below.
            if (loop.stroke_buttons == 0) {
                int id = tool_at(x, y);
                if (id >= 0) {
                    if (*buttons & BUTTON_LEFT)
                        loop.left_tool = id;
                    else
                        loop.right_tool = id;
                    loop.cursor_tool = id;
                }
            }
        } else if (y >= 424) {
            if (loop.stroke_buttons == 0) return bottom_bar_press(fb, x, buttons);
        } else {
            simulation_press(fb, x, y, *buttons);
        }
        return 0;
    }
    release_action(x, y);
    return 0;
}

// The outline is left out while a stamp is held, the zoom is being positioned or a selection is
// open. The tooltip comes last, over the zoom window.
void draw_pointer_overlays(Framebuffer fb, int x, int y) {
    if (loop.cursor_shown && zoom_state != 1 && select_state == 0)
        draw_brush_outline(fb, x, y, loop.cursor_tool, loop.brush_radius);
    if (zoom_state != 0) draw_zoom_window(fb);
    draw_tooltip(fb, loop.tooltip_id, loop.tooltip_timer);
}
