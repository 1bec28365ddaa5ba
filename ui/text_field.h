// The single-line text field: editing, caret, masking, a clear button and click-to-place caret.
#pragma once

#include "render/framebuffer.h"

// One editable line of text, owned by the dialog that shows it. The dialog fills in every field
// before its loop (hit_margin is 1 in every dialog) and reads text afterwards.
struct TextField {
    int x;          // left edge of the text: the first glyph is drawn here
    int y;          // top of the text row
    int width;      // width in pixels, including the clear button at the right end
    int hit_margin; // pixels left of x that still count as inside
    char text[256];
    const char* placeholder; // shown in grey while empty and unfocused
    int focused;
    int cursor; // caret position, 0 .. strlen(text)
    int masked; // password field: every character shows as glyph 141
};

constexpr int MASK_GLYPH = 141;
constexpr int CLEAR_GLYPH = 170;

// An empty, unfocused field at (x, y) of the given width, with the dialogs' hit margin of 1.
TextField make_text_field(int x, int y, int width, const char* placeholder);

// Copies text into the field, cut to what the record holds.
void text_field_set(TextField* field, const char* text);

// Once per dialog iteration after drawing: mouse in Framebuffer pixels and the button mask of
// this iteration, then this iteration's key press (last_key, last_char, key_mods).
void text_field_update(int mx, int my, int buttons, TextField* field);

void draw_text_field(Framebuffer fb, const TextField* field);
