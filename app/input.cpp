#include "app/input.h"

#include <SDL/SDL.h>
#include <algorithm>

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

// ---- Commands owned by other areas: filled in there, inert until then. ----

int cmd_stamp_named(int slot) {
    return slot >= 0 && slot < MAX_STAMPS && stamp_table[slot].name[0];
}
int cmd_stamp_browser(Framebuffer fb) {
    return stamp_browser(fb);
}
int cmd_load_stamp(Framebuffer fb, int slot, HeldStamp* held) {
    int index_rc = 0;
    std::vector<uint8_t> data = load_stamp(slot, &index_rc);
    if (index_rc != 0) error_box(fb, 0, STAMP_INDEX_FAILED);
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
void cmd_save_stamp(Framebuffer fb, int x, int y, int w, int h) {
    int rc = save_stamp(x, y, w, h);
    if (rc == STAMP_NOT_WRITTEN) error_box(fb, 0, STAMP_SAVE_FAILED);
    if (rc == STAMP_INDEX_NOT_WRITTEN) error_box(fb, 0, STAMP_INDEX_FAILED);
}
void cmd_capture_frame(Framebuffer fb) {
    if (capture_frame(fb) != 0) error_box(fb, 0, CAPTURE_FAILED);
}
void cmd_write_preferences(Framebuffer fb) {
    if (write_preferences(0) != 0) error_box(fb, 0, PREFERENCES_FAILED);
}
void cmd_tag_editor(Framebuffer fb) {
    tag_editor(fb);
}
void cmd_login_dialog(Framebuffer fb) {
    login_dialog(fb);
}
int cmd_save_dialog(Framebuffer fb) {
    return save_dialog(fb);
}
void cmd_upload_save(Framebuffer fb) {
    upload_save(fb);
}
void cmd_online_browser(Framebuffer fb) {
    online_browser(fb);
}

// ---- Keyboard and wheel. ----

void reset_input_state() {
    held_stamp = HeldStamp{};
    select_state = 0;
}

static void limit_intro() {
    intro_timer = std::min(intro_timer, 50);
}

static void take_stamp(Framebuffer fb, int browse) {
    if (!cmd_stamp_named(0)) return;
    held_stamp = HeldStamp{};
    limit_intro();
    int slot = 0;
    if (browse && cmd_stamp_named(1)) {
        slot = cmd_stamp_browser(fb);
        if (slot < 0) return;
    }
    HeldStamp taken;
    if (cmd_load_stamp(fb, slot, &taken) != 0 || taken.data.empty() || taken.preview.empty())
        return;
    taken.present = 1;
    held_stamp = std::move(taken);
}

int handle_key_commands(Framebuffer fb) {
    switch (last_key) {
    case SDLK_ESCAPE:
    case SDLK_q:
        return 1;
    case SDLK_k:
    case SDLK_l:
        take_stamp(fb, last_key == SDLK_k);
        break;
    case SDLK_s:
        select_state = 1;
        limit_intro();
        break;
    case SDLK_SPACE:
        paused = !paused;
        break;
    case SDLK_p:
        cmd_capture_frame(fb);
        break;
    case SDLK_c:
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
    brush_radius = std::clamp(brush_radius + wheel_steps, 0, 6);
    if (cursor_tool > 21) {
        if (right_tool <= 21)
            cursor_tool = right_tool;
        else if (left_tool <= 21)
            cursor_tool = left_tool;
    }
}

// ---- Pointer. ----

void map_zoom_pointer(int* x, int* y) {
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

static bool in_range(int x, int lo, int hi) {
    return x >= lo && x <= hi;
}

int bottom_bar_tooltip(int x) {
    if (in_range(x, 189, 365) && signed_in && save_from_server)
        return save_is_own ? TIP_TAGS_EDIT : TIP_TAGS_ADD;
    if (in_range(x, 367, 383)) return TIP_ERASE;
    if (in_range(x, 37, 187) && signed_in)
        return (save_from_server && save_is_own && x <= 55) ? TIP_SAVE_SAME : TIP_SAVE_NEW;
    if (in_range(x, 385, 476))
        return is_admin ? TIP_ADMIN : signed_in ? TIP_SIGN_IN_OTHER : TIP_SIGN_IN;
    if (in_range(x, 1, 17)) return TIP_OPEN;
    if (in_range(x, 494, 509)) return paused ? TIP_RESUME : TIP_PAUSE;
    if (in_range(x, 477, 491)) return TIP_DISPLAY_MODE;
    if (in_range(x, 19, 35) && save_from_server) return TIP_RELOAD;
    return -1;
}

void track_tooltip(int x, int y) {
    int id = -1;
    if (y >= 384 && y <= 423)
        id = tool_at(x, y);
    else if (y >= 424 && y < SCREEN_HEIGHT)
        id = bottom_bar_tooltip(x);
    if (id >= 0) {
        tooltip_id = id;
        tooltip_timer = std::min(tooltip_timer + 1, 51);
    } else {
        tooltip_timer = std::max(tooltip_timer - 1, 0);
    }
}

void erase_everything() {
    world_init();
    clear_signs();
    save_from_server = 0;
    save_is_own = 0;
    save_id[0] = save_name[0] = save_tags[0] = 0;
    clear_persist_buffer();
    clear_glow();
}

void stamp_position(int x, int y, int w, int h, int* px, int* py) {
    int sx = ((x - w / 2 + 2) / 4) * 4, sy = ((y - h / 2 + 2) / 4) * 4;
    if (sx + w > GRID_WIDTH) sx = GRID_WIDTH - w;
    if (sy + h > GRID_HEIGHT) sy = GRID_HEIGHT - h;
    *px = std::max(sx, 0);
    *py = std::max(sy, 0);
}

static void held_stamp_action(Framebuffer fb, int x, int y, int buttons) {
    HeldStamp& s = held_stamp;
    int px, py;
    stamp_position(x, y, s.w, s.h, &px, &py);
    if (buttons == 0 && (prev_buttons == BUTTON_LEFT || prev_buttons == BUTTON_RIGHT)) {
        if (prev_buttons == BUTTON_LEFT) load_save(s.data.data(), s.data.size(), 0, px, py);
        held_stamp = HeldStamp{};
        cursor_shown = 1;
        return;
    }
    cursor_shown = 0;
    blit_image(fb, s.preview.data(), px, py, s.w, s.h, 128);
    contrast_dotted_rect(fb, px, py, s.w, s.h);
}

static void selection_action(Framebuffer fb, int x, int y, int buttons) {
    if (select_state == 1) {
        select_cx = std::min(x / CELL_SIZE, CELL_COLS - 1);
        select_cy = std::min(y / CELL_SIZE, CELL_ROWS - 1);
        select_w = select_h = 1;
        if (buttons == BUTTON_LEFT) select_state = 2;
        if (buttons == BUTTON_RIGHT) {
            select_state = 0;
            return;
        }
    } else {
        select_w = std::clamp((x + 2) / CELL_SIZE - select_cx, 1, CELL_COLS - select_cx);
        select_h = std::clamp((y + 2) / CELL_SIZE - select_cy, 1, CELL_ROWS - select_cy);
        if (buttons == 0) {
            cmd_save_stamp(fb, select_cx * CELL_SIZE, select_cy * CELL_SIZE, select_w * CELL_SIZE,
                           select_h * CELL_SIZE);
            select_state = 0;
            return;
        }
    }
    contrast_dotted_rect(fb, select_cx * CELL_SIZE, select_cy * CELL_SIZE, select_w * CELL_SIZE,
                         select_h * CELL_SIZE);
    tooltip_id = TIP_SELECT_STAMP;
    tooltip_timer = 51;
}

static void zoom_positioning(int x, int y, int buttons) {
    zoom_src_x = std::clamp(x - ZOOM_SOURCE_SIZE / 2, 0, GRID_WIDTH - ZOOM_SOURCE_SIZE);
    zoom_src_y = std::clamp(y - ZOOM_SOURCE_SIZE / 2, 0, GRID_HEIGHT - ZOOM_SOURCE_SIZE);
    zoom_win_y = 0;
    zoom_win_x = zoom_src_x < 272 ? GRID_WIDTH - ZOOM_WINDOW_SIZE : 0;
    zoom_state = 1;
    if (buttons == 0 && prev_buttons != 0) zoom_state = 2;
}

// Waits until every mouse button is up; returns 1 when a quit request came meanwhile.
static int wait_buttons_up() {
    for (;;) {
        if (poll_events()) return 1;
        int mx, my;
        if ((read_mouse(&mx, &my) & (BUTTON_LEFT | BUTTON_MIDDLE | BUTTON_RIGHT)) == 0) return 0;
        SDL_Delay(1);
    }
}

static int bottom_bar_press(Framebuffer fb, int x, int* buttons) {
    const bool fresh = prev_buttons == 0;
    int quit = 0;
    if (in_range(x, 189, 365) && signed_in && save_from_server) cmd_tag_editor(fb);
    if (in_range(x, 367, 383) && fresh) erase_everything();
    if (in_range(x, 385, 476)) {
        cmd_login_dialog(fb);
        if (signed_in) cmd_write_preferences(fb);
    }
    if (in_range(x, 37, 187) && signed_in) {
        if (save_from_server && save_is_own && x <= 55)
            cmd_upload_save(fb);
        else if (cmd_save_dialog(fb) != 0)
            cmd_upload_save(fb);
        quit = wait_buttons_up();
        *buttons = 0;
    }
    if (in_range(x, 1, 17)) {
        cmd_online_browser(fb);
        clear_persist_buffer();
        clear_glow();
    }
    if (in_range(x, 19, 35) && !opened_save.empty() && save_from_server)
        load_save(opened_save.data(), opened_save.size(), 1, 0, 0);
    // Column 476 belongs to the sign-in button, whose box ends there.
    if (in_range(x, 477, 491) && fresh && *buttons != 0) {
        if (*buttons & BUTTON_LEFT) set_display_mode((display_mode + 1) % 4);
        if (*buttons & BUTTON_RIGHT) set_display_mode((display_mode + 3) % 4);
        cmd_write_preferences(fb);
    }
    if (in_range(x, 494, 509) && fresh && *buttons != 0) paused = !paused;
    return quit;
}

static bool on_fan_cell(int x, int y) {
    return in_area(x, y) && wall_grid[cell_index(x, y)] == WALL_FAN;
}

static void simulation_press(Framebuffer fb, int x, int y, int buttons) {
    const int tool = (buttons & BUTTON_LEFT) ? left_tool : right_tool;
    if (tool == TOOL_SIGN) {
        if (prev_buttons == 0) sign_editor(fb, x, y);
        cursor_tool = TOOL_SIGN;
        return;
    }
    if (stroke_buttons != 0) {
        if (stroke_mode == 1) {
            contrast_line(fb, stroke_x, stroke_y, x, y);
            if (tool == TOOL_FAN && on_fan_cell(stroke_x, stroke_y))
                set_fan_direction(stroke_x, stroke_y, x - stroke_x, y - stroke_y);
        } else if (stroke_mode == 2) {
            contrast_line(fb, stroke_x, stroke_y, x, stroke_y);
            contrast_line(fb, x, stroke_y, x, y);
            contrast_line(fb, x, y, stroke_x, y);
            contrast_line(fb, stroke_x, y, stroke_x, stroke_y);
        } else {
            draw_line(stroke_x, stroke_y, x, y, brush_radius, tool);
            stroke_x = x;
            stroke_y = y;
        }
        cursor_tool = tool;
        return;
    }
    const bool shift = (key_mods & KMOD_SHIFT) != 0, ctrl = (key_mods & KMOD_CTRL) != 0;
    if (shift && ctrl) {
        if (tool != TOOL_STREAMLINE) flood_fill(x, y, tool, -1, -1);
    } else if (shift || ctrl) {
        stroke_mode = shift ? 1 : 2;
        stroke_buttons = buttons;
        stroke_x = x;
        stroke_y = y;
    } else {
        brush(x, y, brush_radius, tool);
        stroke_mode = 0;
        stroke_buttons = buttons;
        stroke_x = x;
        stroke_y = y;
    }
    cursor_tool = tool;
}

static void release_action(int x, int y) {
    if (stroke_buttons != 0 && (stroke_mode == 1 || stroke_mode == 2)) {
        const int tool = (stroke_buttons & BUTTON_LEFT) ? left_tool : right_tool;
        if (tool >= 22) {
            // Wall dabs must lie inside the simulation area.
            x = std::clamp(x, 0, GRID_WIDTH - 1);
            y = std::clamp(y, 0, GRID_HEIGHT - 1);
        }
        if (stroke_mode == 1) {
            if (!(tool == TOOL_FAN && on_fan_cell(stroke_x, stroke_y)))
                draw_line(stroke_x, stroke_y, x, y, brush_radius, tool);
        } else {
            draw_box(stroke_x, stroke_y, x, y, tool);
        }
        cursor_tool = tool;
    }
    stroke_mode = 0;
    stroke_buttons = 0;
}

int pointer_actions(Framebuffer fb, int x, int y, int* buttons) {
    if (!zoom_key_held && zoom_state == 1) zoom_state = 0;
    if (last_key != 0 && last_key == zoom_key_sym && zoom_state == 2) zoom_state = 1;

    if (held_stamp.present) {
        held_stamp_action(fb, x, y, *buttons);
        return 0;
    }
    if (select_state != 0) {
        selection_action(fb, x, y, *buttons);
        return 0;
    }
    if (zoom_key_held && zoom_state != 2) {
        zoom_positioning(x, y, *buttons);
        return 0;
    }
    if (*buttons != 0) {
        limit_intro();
        if (y >= 384 && y <= 423) {
            if (stroke_buttons == 0) {
                int id = tool_at(x, y);
                if (id >= 0) {
                    if (*buttons & BUTTON_LEFT)
                        left_tool = id;
                    else
                        right_tool = id;
                    cursor_tool = id;
                }
            }
        } else if (y >= 424) {
            if (stroke_buttons == 0) return bottom_bar_press(fb, x, buttons);
        } else {
            simulation_press(fb, x, y, *buttons);
        }
        return 0;
    }
    release_action(x, y);
    return 0;
}

void draw_pointer_overlays(Framebuffer fb, int x, int y) {
    if (cursor_shown && zoom_state != 1 && select_state == 0)
        draw_brush_outline(fb, x, y, cursor_tool, brush_radius);
    if (zoom_state != 0) draw_zoom_window(fb);
    draw_tooltip(fb);
}
