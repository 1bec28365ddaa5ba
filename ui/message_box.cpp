/*
 * Shows a small modal box and turns the way it was closed into an int. Each public function
 * describes its box in a BoxLook: texts, one or two buttons, and the results for Return, Escape
 * and a quit request. run_box then draws and polls until one of those, or a button click, ends the
 * loop. The one-button boxes ignore the result, while the confirm boxes return it.
 */
#include "ui/message_box.h"

#include <cstdio>
#include <cstring>

#include "render/text.h"
#include "ui/dialog.h"
#include "ui/events.h"

namespace {
struct BoxButton {
    const char* label;
    int label_x;
    int r, g, b;
    int x, w; // outline from x to x + w; a click counts on x .. x + w - 1
    int result;
};

// The strings are borrowed pointers, so they must stay alive until run_box returns; error_box
// keeps its composed text in a local for this.
struct BoxLook {
    const char* title;
    int tr, tg, tb;
    const char* text;
    BoxButton buttons[2];
    int button_count;
    int on_return, on_escape, on_quit;
};
} // namespace

static void draw_box_frame(Framebuffer fb, const BoxLook& look) {
    clear_rect_inside(fb, 150, 160, 244, 64);
    draw_rect(fb, 152, 162, 240, 60, 192, 192, 192);
    draw_text(fb, 160, 170, look.title, look.tr, look.tg, look.tb, 255);
    draw_text(fb, 160, 188, look.text, 255, 255, 255, 255);
    for (int i = 0; i < look.button_count; i++) {
        const BoxButton& bt = look.buttons[i];
        draw_text(fb, bt.label_x, 211, bt.label, bt.r, bt.g, bt.b, 255);
        draw_rect(fb, bt.x, 206, bt.w, 16, 192, 192, 192);
    }
    present_frame(fb);
}

// Runs one box until a button, a key or a quit request closes it; returns that choice's result.
static int run_box(Framebuffer fb, const BoxLook& look) {
    DialogInput in;
    dialog_enter(&in); // a quit request only ends this wait
    // Set beforehand because the quit exit below leaves the loop without choosing a result.
    int result = look.on_quit;
    for (;;) {
        if (dialog_poll(&in)) break;
        draw_box_frame(fb, look);
        // The outline starts at row 206 and is 16 high, so its bottom row, 222, still counts as a
        // hit.
        if (in.clicked && in.my >= 206 && in.my <= 222) {
            int hit = -1;
            for (int i = 0; i < look.button_count; i++) {
                const BoxButton& bt = look.buttons[i];
                // The right edge is excluded because the two confirm buttons share a column:
                // Cancel covers 152 to 311, and 312 belongs to the confirm button alone.
                if (in.mx >= bt.x && in.mx < bt.x + bt.w) hit = i;
            }
            if (hit >= 0) {
                result = look.buttons[hit].result;
                break;
            }
        }
        if (last_key == KEY_RETURN) {
            result = look.on_return;
            break;
        }
        if (last_key == KEY_ESCAPE) {
            result = look.on_escape;
            break;
        }
    }
    dialog_leave();
    return result;
}

std::string error_box_text(int status, const char* message) {
    if (status == 0) return message;
    // The 16 spare bytes hold the widest 32-bit status (11 characters), the space and the
    // terminator.
    std::string out(std::strlen(message) + 16, '\0');
    int n = std::snprintf(out.data(), out.size(), "%03d %s", status, message);
    // Trims the unused tail: 404 with "Not Found" prints 13 characters into 25 bytes. A formatting
    // failure gives an empty string, and a cut result keeps what fitted before the terminator.
    out.resize(n < 0 ? 0 : (size_t)n < out.size() ? (size_t)n : out.size() - 1);
    return out;
}

void error_box(Framebuffer fb, int status, const char* message) {
    std::string text = error_box_text(status, message);
    BoxLook look{status ? "HTTP error:" : "Error:",
                 255,
                 64,
                 32,
                 text.c_str(),
                 {{"Dismiss", 157, 255, 255, 255, 152, 240, 0}, {}},
                 1,
                 0,
                 0,
                 0};
    run_box(fb, look);
}

// A window close while the box is shown cancels it, or confirms it where closing is what the
// box asks about.
static int ask(Framebuffer fb, const char* title, const char* text, const char* confirm_label,
               int close_confirms) {
    // Return gives 1 like the confirm button, and Escape gives 0 like Cancel.
    BoxLook look{title,
                 255,
                 216,
                 32,
                 text,
                 {{"Cancel", 157, 255, 255, 255, 152, 160, 0},
                  {confirm_label, 317, 255, 216, 32, 312, 80, 1}},
                 2,
                 1,
                 0,
                 close_confirms};
    return run_box(fb, look);
}

int confirm_box(Framebuffer fb, const char* title, const char* text, const char* confirm_label) {
    return ask(fb, title, text, confirm_label, 0);
}

int confirm_box_closing(Framebuffer fb, const char* title, const char* text,
                        const char* confirm_label) {
    return ask(fb, title, text, confirm_label, 1);
}

void notice_box(Framebuffer fb, const char* title, const char* text) {
    BoxLook look{title, 160, 160, 255, text, {{"OK", 157, 255, 255, 255, 152, 240, 0}, {}},
                 1,     0,   0,   0};
    run_box(fb, look);
}
