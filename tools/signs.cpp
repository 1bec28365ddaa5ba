/*
 * Keeps the fixed table of signs, finds the sign under a pixel, draws them all and runs the dialog
 * that adds, changes or deletes one. A slot is free when its text is empty, so there is no
 * separate count or flag to keep in step. Hit tests and drawing both take their box from sign_box,
 * which works it out anew from the text and the anchor point. The editor works on local copies and
 * writes them to the table only when the user accepts.
 */
#include "tools/signs.h"

#include <cstring>

#include "render/text.h"
#include "ui/dialog.h"
#include "ui/events.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"

Sign signs[MAX_SIGNS];

static bool in_use(const Sign& s) {
    return s.text[0] != 0;
}

// The anchor (x, y) is the point the sign refers to, and the box stands clear of it. For a text 40
// wide, w is 41 and the box 45 wide: its left edge is at x, x - 22 or x - 45 by justification. It
// normally sits above the anchor, but for y below 19 it goes underneath, so that its top stays on
// the screen.
SignBox sign_box(const Sign& sign) {
    int w = text_width(sign.text) + 1;
    SignBox b;
    b.width = w + 4;
    b.height = 14;
    if (sign.justification == SIGN_LEFT)
        b.left = sign.x;
    else if (sign.justification == SIGN_CENTRE)
        b.left = sign.x - (w + 4) / 2;
    else
        b.left = sign.x - w - 4;
    b.top = sign.y < 19 ? sign.y + 4 : sign.y - 18;
    return b;
}

// Both edges count as inside, so a box of width 45 takes clicks on 46 columns.
bool sign_box_contains(const SignBox& b, int x, int y) {
    return b.left <= x && x <= b.left + b.width && b.top <= y && y <= b.top + b.height;
}

void clear_signs() {
    std::memset(signs, 0, sizeof signs);
}

// Where boxes overlap, the lowest slot wins.
int sign_at(int x, int y) {
    for (int i = 0; i < MAX_SIGNS; i++)
        if (in_use(signs[i]) && sign_box_contains(sign_box(signs[i]), x, y)) return i;
    return -1;
}

int free_sign_slot() {
    for (int i = 0; i < MAX_SIGNS; i++)
        if (!in_use(signs[i])) return i;
    return -1;
}

static void put_grey(Framebuffer fb, int x, int y) {
    if (x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT)
        fb[y * SCREEN_WIDTH + x] = 0xC0C0C0;
}

void draw_signs(Framebuffer fb) {
    for (int n = 0; n < MAX_SIGNS; n++) {
        Sign& s = signs[n];
        if (!in_use(s)) continue;
        // A stray load could leave the text unterminated; never read past the slot.
        s.text[SIGN_TEXT_SIZE - 1] = 0;
        SignBox b = sign_box(s);
        // Blanks the inside before the frame and text go on. Each pixel is clipped because a wide
        // text near the edge pushes its box off the screen.
        for (int y = b.top + 1; y < b.top + b.height; y++)
            for (int x = b.left + 1; x < b.left + b.width; x++)
                if (x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT)
                    fb[y * SCREEN_WIDTH + x] = 0;
        draw_rect(fb, b.left, b.top, b.width, b.height, 192, 192, 192);
        draw_text(fb, b.left + 3, b.top + 3, s.text, 255, 255, 255, 255);
        // Must use the same limit as sign_box, so that the pointer runs towards the box. Upwards
        // it covers rows y to y - 3, and the box's bottom edge is at y - 4.
        int dy = s.y < 19 ? 1 : -1;
        // Justification 0, 1 or 2 gives 1, 0 or -1: the pointer slants right, goes straight or
        // slants left.
        int dx = 1 - s.justification;
        for (int i = 0; i < 4; i++)
            put_grey(fb, s.x + i * dx, s.y + i * dy);
    }
}

namespace {

// The editor's layout, in Framebuffer pixels.
constexpr int BOX_X = 176, BOX_Y = 152, BOX_W = 192, BOX_H = 80;
// The hit tests in sign_editor spell this row out as 194 to 211, so both have to move together.
constexpr int JUSTIFY_Y = 194;
constexpr int JUSTIFY_X[3] = {226, 244, 262};
constexpr int JUSTIFY_GLYPH[3] = {157, 158, 159};

// Repainted in full on each pass of the dialog loop. A button's index is also the justification
// value it stands for.
void draw_editor(Framebuffer fb, bool is_new, const TextField& field, int justification) {
    draw_rect(fb, BOX_X, BOX_Y, BOX_W, BOX_H, 192, 192, 192);
    clear_rect_inside(fb, BOX_X, BOX_Y, BOX_W, BOX_H);
    draw_text(fb, 184, 160, is_new ? "New sign:" : "Edit sign:", 255, 255, 255, 255);
    draw_char(fb, 188, 175, 161, 32, 64, 128, 255);
    draw_char(fb, 188, 175, 160, 255, 255, 255, 255);
    draw_rect(fb, 184, 172, 176, 16, 192, 192, 192);
    draw_text_field(fb, &field);
    draw_text(fb, 184, 198, "Justify:", 255, 255, 255, 255);
    for (int j = 0; j < 3; j++)
        draw_toggle_button(fb, JUSTIFY_X[j], JUSTIFY_Y, JUSTIFY_GLYPH[j], justification == j);
    if (!is_new) {
        draw_char(fb, 314, 197, 134, 160, 48, 32, 255);
        draw_char(fb, 314, 197, 133, 255, 255, 255, 255);
        draw_text(fb, 328, 198, "Delete", 255, 255, 255, 255);
        draw_rect(fb, 310, 194, 50, 15, 255, 255, 255);
    }
    draw_text(fb, 181, 221, "OK", 255, 255, 255, 255);
    draw_rect(fb, 176, 216, 192, 16, 192, 192, 192);
}

} // namespace

void sign_editor(Framebuffer fb, int mx, int my) {
    int slot = sign_at(mx, my);
    const bool is_new = slot < 0;
    if (is_new) {
        slot = free_sign_slot();
        // With every slot taken, a click on empty ground opens no dialog.
        if (slot < 0) return;
    }
    Sign& sign = signs[slot];
    int justification = is_new ? SIGN_CENTRE : sign.justification;

    DialogInput in;
    dialog_enter(&in); // a quit request only ends the wait

    TextField field = make_text_field(201, 177, 158, "[message]");
    field.focused = 1;
    field.masked = 0;
    text_field_set(&field, is_new ? "" : sign.text);
    field.cursor = (int)std::strlen(field.text);

    // Done once, before the loop: dimming on each pass would darken the picture further and
    // further.
    dim_framebuffer(fb);
    bool accept = false;
    for (;;) {
        // When the poll ends the wait, the edit is kept just as with OK.
        if (dialog_poll(&in)) {
            accept = true;
            break;
        }
        draw_editor(fb, is_new, field, justification);
        present_frame(fb);
        // The justification buttons leave the typing focus where it was.
        const bool on_justify = in_box(in.mx, in.my, JUSTIFY_X[0], JUSTIFY_X[2] + 17, 194, 211);
        text_field_update(in.mx, in.my, on_justify ? 0 : in.buttons, &field);
        if (in.clicked) {
            const int x = in.mx, y = in.my;
            for (int j = 0; j < 3; j++)
                if (in_box(x, y, JUSTIFY_X[j], JUSTIFY_X[j] + 17, 194, 211)) justification = j;
            if (in_box(x, y, 185, 198, 174, 187) || in_box(x, y, 176, 367, 216, 232)) {
                accept = true;
                break;
            }
            if (!is_new && in_box(x, y, 310, 360, 194, 211)) {
                // Emptying the text frees the slot. Returning here skips the copy below, which
                // would bring the sign back.
                sign.text[0] = 0;
                return;
            }
        }
        if (last_key == KEY_RETURN) {
            accept = true;
            break;
        }
        // Escape in a focused field only drops the focus; without focus it leaves with accept
        // still false, and the table stays as it was.
        if (last_key == KEY_ESCAPE) {
            if (!field.focused) break;
            field.focused = 0;
        }
    }
    if (!accept) return;
    // An edited sign keeps its anchor, wherever in its box the click fell.
    if (is_new) {
        sign.x = mx;
        sign.y = my;
    }
    // Copies the whole slot, so the field's buffer must hold at least SIGN_TEXT_SIZE bytes.
    // Accepting an empty text leaves the slot free.
    std::memcpy(sign.text, field.text, SIGN_TEXT_SIZE);
    sign.text[SIGN_TEXT_SIZE - 1] = 0;
    sign.justification = justification;
}
