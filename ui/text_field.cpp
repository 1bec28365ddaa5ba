/*
 * Edits and draws one line of text held in a fixed, zero-terminated buffer. On each pass
 * text_field_update first lets the mouse change focus, clear the text or place the caret, then
 * passes the latest key press to apply_key if the field has focus. Measuring and drawing go
 * through shown_text, which yields one glyph per stored byte, so a caret index fits masked and
 * plain text alike.
 */
#include "ui/text_field.h"

#include <cstring>
#include <string>

#include "render/text.h"
#include "ui/events.h"

static std::string shown_text(const TextField* f) {
    if (!f->masked) return f->text;
    return std::string(std::strlen(f->text), (char)MASK_GLYPH);
}

TextField make_text_field(int x, int y, int width, const char* placeholder) {
    TextField f{};
    f.x = x;
    f.y = y;
    f.width = width;
    f.hit_margin = 1;
    f.placeholder = placeholder;
    return f;
}

void text_field_set(TextField* field, const char* text) {
    std::strncpy(field->text, text, sizeof(field->text) - 1);
    // strncpy writes no terminator when text fills the space it is given.
    field->text[sizeof(field->text) - 1] = 0;
    int len = (int)std::strlen(field->text);
    if (field->cursor > len) field->cursor = len;
    if (field->cursor < 0) field->cursor = 0;
}

static void apply_key(TextField* f) {
    int len = (int)std::strlen(f->text);
    // A caret set from outside may point past the text; never edit beyond its end.
    if (f->cursor > len) f->cursor = len;
    if (f->cursor < 0) f->cursor = 0;
    int ctrl = key_mods & (KEYMOD_LCTRL | KEYMOD_RCTRL);
    switch (last_key) {
    case KEY_RIGHT:
        if (f->cursor < len) f->cursor++;
        return;
    case KEY_LEFT:
        if (f->cursor > 0) f->cursor--;
        return;
    case KEY_HOME:
        f->cursor = 0;
        return;
    case KEY_END:
        f->cursor = len;
        return;
    case KEY_BACKSPACE:
        if (ctrl) {
            // Drops everything left of the caret. With "abcd" and the caret at 2, three bytes
            // move, terminator included, and "cd" remains.
            std::memmove(f->text, f->text + f->cursor, (size_t)(len - f->cursor) + 1);
            f->cursor = 0;
        } else if (f->cursor > 0) {
            std::memmove(f->text + f->cursor - 1, f->text + f->cursor,
                         (size_t)(len - f->cursor) + 1);
            f->cursor--;
        }
        return;
    case KEY_DELETE:
        if (ctrl) {
            f->text[f->cursor] = 0;
        } else if (f->cursor < len) {
            // No + 1 here: the source starts one past the caret, so this count already includes
            // the terminator.
            std::memmove(f->text + f->cursor, f->text + f->cursor + 1, (size_t)(len - f->cursor));
        }
        return;
    default:
        break;
    }
    if (last_char < 32 || last_char > 126) return;
    int shown = text_advance(shown_text(f).c_str());
    // The last 11 pixels stay free for the clear button: in a field 200 wide, the text with the
    // new glyph must measure under 189.
    int g = char_width(f->masked ? MASK_GLYPH : last_char);
    // The record holds 255 characters at most, whatever the field's width allows.
    if (shown + g >= f->width - 11 || len >= (int)sizeof(f->text) - 1) return;
    std::memmove(f->text + f->cursor + 1, f->text + f->cursor, (size_t)(len - f->cursor) + 1);
    f->text[f->cursor] = (char)last_char;
    f->cursor++;
}

void text_field_update(int mx, int my, int buttons, TextField* f) {
    // Runs on every pass while a button is held, not just on the press, so dragging moves the
    // caret along.
    if (buttons) {
        int in_rows = my >= f->y - 5 && my <= f->y + 10;
        // Tested first, since the clear button lies inside the field and would otherwise just
        // place the caret.
        if (in_rows && mx >= f->x + f->width - 11 && mx < f->x + f->width) {
            f->focused = 1;
            f->cursor = 0;
            f->text[0] = 0;
        } else if (!in_rows || mx < f->x - f->hit_margin || mx >= f->x + f->width) {
            f->focused = 0;
            return;
        } else {
            f->focused = 1;
            f->cursor = text_index_at(shown_text(f).c_str(), mx - f->x);
        }
    }
    if (!f->focused || last_key == 0) return;
    apply_key(f);
}

void draw_text_field(Framebuffer fb, const TextField* f) {
    std::string shown = shown_text(f);
    if (f->text[0]) {
        draw_text(fb, f->x, f->y, shown.c_str(), 255, 255, 255, 255);
        draw_char(fb, f->x + f->width - 11, f->y - 1, CLEAR_GLYPH, 128, 128, 128, 255);
    } else if (!f->focused && f->placeholder) {
        draw_text(fb, f->x, f->y, f->placeholder, 128, 128, 128, 255);
    }
    if (!f->focused) return;
    int len = (int)shown.size();
    // The field is const here, so an out-of-range caret is clamped in a copy.
    int cursor = f->cursor < 0 ? 0 : (f->cursor > len ? len : f->cursor);
    int cx = f->x + text_width_n(shown.c_str(), cursor);
    for (int yy = f->y - 3; yy <= f->y + 8; yy++)
        blend_pixel(fb, cx, yy, 255, 255, 255, 255);
}
