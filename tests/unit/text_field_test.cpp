#include <gtest/gtest.h>

#include "platform/window.h"
#include <cstring>
#include <string>
#include <vector>

#include "render/text.h"
#include "ui/events.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"

namespace {
struct Fb {
    std::vector<uint32_t> px = std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0);
    uint32_t& at(int x, int y) { return px[y * SCREEN_WIDTH + x]; }
    Framebuffer fb() { return px.data(); }
};

// A login-dialog sized field: text at (201, 177), 158 wide.
TextField make_field(const char* text, int cursor, int masked = 0) {
    TextField f{};
    f.x = 201;
    f.y = 177;
    f.width = 158;
    f.hit_margin = 1;
    f.placeholder = "[user name]";
    f.focused = 1;
    f.masked = masked;
    text_field_set(&f, text);
    f.cursor = cursor;
    return f;
}

// One iteration with no mouse button and the given key press.
void press(TextField* f, int sym, int ch = 0, int mods = 0) {
    last_key = sym;
    last_char = ch;
    key_mods = mods;
    text_field_update(0, 0, 0, f);
    last_key = last_char = key_mods = 0;
}

void type(TextField* f, const char* s) {
    for (; *s; s++)
        press(f, *s, *s);
}
} // namespace

TEST(TextField, EditingKeys) {
    struct Case {
        const char* text;
        int cursor;
        int sym, ch, mods;
        const char* want;
        int want_cursor;
    } cases[] = {
        {"abcdef", 3, KEY_BACKSPACE, 8, KEYMOD_LCTRL, "def", 0},
        {"abcdef", 3, KEY_BACKSPACE, 8, KEYMOD_RCTRL, "def", 0},
        {"abcdef", 3, KEY_DELETE, 127, KEYMOD_LCTRL, "abc", 3},
        {"abcdef", 3, KEY_DELETE, 127, KEYMOD_RCTRL, "abc", 3},
        {"abcdef", 3, KEY_BACKSPACE, 8, KEYMOD_LSHIFT, "abdef", 2},
        {"abcdef", 0, KEY_BACKSPACE, 8, 0, "abcdef", 0},
        {"abcdef", 3, KEY_DELETE, 127, 0, "abcef", 3},
        {"abcdef", 6, KEY_DELETE, 127, 0, "abcdef", 6},
        {"abc", 3, KEY_RIGHT, 0, 0, "abc", 3},
        {"abc", 1, KEY_RIGHT, 0, 0, "abc", 2},
        {"abc", 0, KEY_LEFT, 0, 0, "abc", 0},
        {"abc", 2, KEY_LEFT, 0, 0, "abc", 1},
        {"abc", 2, KEY_HOME, 0, 0, "abc", 0},
        {"abc", 1, KEY_END, 0, 0, "abc", 3},
        {"abc", 1, KEY_X, 'x', 0, "axbc", 2},
        {"abc", 3, KEY_X, 'X', KEYMOD_LSHIFT, "abcX", 4},
        {"abc", 1, KEY_RETURN, 13, 0, "abc", 1},  // not printable
        {"abc", 1, KEY_F1, 0, 0, "abc", 1},       // no character
        {"abc", 1, KEY_A, 0xE9, 0, "abc", 1},     // outside ASCII
        {"abc", 9, KEY_BACKSPACE, 8, 0, "ab", 2}, // a caret past the end is kept inside
        {"abc", 9, KEY_DELETE, 127, KEYMOD_LCTRL, "abc", 3},
    };
    for (const Case& c : cases) {
        TextField f = make_field(c.text, c.cursor);
        press(&f, c.sym, c.ch, c.mods);
        EXPECT_STREQ(f.text, c.want) << c.text << " key " << c.sym << " at " << c.cursor;
        EXPECT_EQ(f.cursor, c.want_cursor) << c.text << " key " << c.sym << " at " << c.cursor;
    }
}

TEST(TextField, UnfocusedIgnoresKeys) {
    TextField f = make_field("abc", 3);
    f.focused = 0;
    press(&f, KEY_BACKSPACE, 8);
    press(&f, KEY_Q, 'q');
    EXPECT_STREQ(f.text, "abc");
}

TEST(TextField, WidthRule) {
    // 158 wide: characters go in while the summed width plus the new glyph stays below 147.
    struct Case {
        char ch;
        int masked;
        int holds;
    } cases[] = {
        {'a', 0, 29}, // 29 * 5 = 145
        {'W', 0, 18}, // 18 * 8 = 144
        {'i', 0, 36}, // 36 * 4 = 144
        {'a', 1, 24}, // the mask glyph is 6 wide, whatever is typed
        {'W', 1, 24}, {'|', 1, 24},
    };
    for (const Case& c : cases) {
        TextField f = make_field("", 0, c.masked);
        for (int i = 0; i < 60; i++)
            press(&f, c.ch, c.ch);
        EXPECT_EQ((int)std::strlen(f.text), c.holds) << c.ch << " masked " << c.masked;
        EXPECT_EQ(f.cursor, c.holds);
    }
    // A field wider than the record still stops at 255 characters.
    TextField wide = make_field("", 0);
    wide.width = 5000;
    for (int i = 0; i < 300; i++)
        press(&wide, 'a', 'a');
    EXPECT_EQ(std::strlen(wide.text), 255u);
}

TEST(TextField, MaskedFieldKeepsTheRealText) {
    TextField f = make_field("", 0, 1);
    type(&f, "s3cret");
    EXPECT_STREQ(f.text, "s3cret");
    Fb a, b;
    draw_text_field(a.fb(), &f);
    EXPECT_EQ(draw_text(b.fb(), f.x, f.y, "\x8d\x8d\x8d\x8d\x8d\x8d", 255, 255, 255, 255),
              f.x + 36);
    draw_char(b.fb(), f.x + f.width - 11, f.y - 1, CLEAR_GLYPH, 128, 128, 128, 255);
    for (int y = f.y - 3; y <= f.y + 8; y++)
        b.at(f.x + 35, y) = 0xFFFFFF;
    EXPECT_EQ(a.px, b.px);
    // Clicks measure the dots too: the middle of the second dot (6 + 3) puts the caret at 1.
    text_field_update(f.x + 9, f.y, 1, &f);
    EXPECT_EQ(f.cursor, 1);
    text_field_update(f.x + 10, f.y, 1, &f);
    EXPECT_EQ(f.cursor, 2);
}

TEST(TextField, Clicks) {
    struct Case {
        int dx, dy; // from (x, y)
        int focused, cursor;
        const char* text;
    } cases[] = {
        {-1, 0, 1, 0, "abcdef"},   // one pixel left of x, inside the hit margin
        {-2, 0, 0, 3, "abcdef"},   // outside
        {3, 0, 1, 1, "abcdef"},    // right of the a's middle
        {2, 0, 1, 0, "abcdef"},    // on the a's middle
        {100, 0, 1, 6, "abcdef"},  // past the text
        {10, -5, 1, 2, "abcdef"},  // top row of the band
        {10, -6, 0, 3, "abcdef"},  // above it
        {10, 10, 1, 2, "abcdef"},  // bottom row
        {10, 11, 0, 3, "abcdef"},  // below
        {146, 0, 1, 6, "abcdef"},  // last pixel left of the clear button
        {147, 0, 1, 0, ""},        // the clear button, x + width - 11
        {157, 3, 1, 0, ""},        // its last column
        {158, 0, 0, 3, "abcdef"},  // x + width is outside
        {150, -6, 0, 3, "abcdef"}, // the clear button's columns but above the band
    };
    for (const Case& c : cases) {
        TextField f = make_field("abcdef", 3);
        f.focused = 0;
        text_field_update(f.x + c.dx, f.y + c.dy, 1, &f);
        EXPECT_EQ(f.focused, c.focused) << c.dx << "," << c.dy;
        EXPECT_EQ(f.cursor, c.cursor) << c.dx << "," << c.dy;
        EXPECT_STREQ(f.text, c.text) << c.dx << "," << c.dy;
    }
}

TEST(TextField, ClickAndKeyInOneIteration) {
    // Clearing goes on to the key step, so a key pressed with the click lands in the empty field.
    TextField f = make_field("abc", 3);
    last_key = KEY_X;
    last_char = 'x';
    text_field_update(f.x + f.width - 5, f.y, 1, &f);
    EXPECT_STREQ(f.text, "x");
    // A click outside unfocuses before the key could apply.
    TextField g = make_field("abc", 3);
    text_field_update(0, 0, 1, &g);
    EXPECT_EQ(g.focused, 0);
    EXPECT_STREQ(g.text, "abc");
    last_key = last_char = 0;
}

TEST(TextField, DragMovesTheCaret) {
    TextField f = make_field("abcdef", 0);
    for (int dx : {3, 8, 13, 18})
        text_field_update(f.x + dx, f.y, 1, &f);
    EXPECT_EQ(f.cursor, 4);
    text_field_update(f.x + 3, f.y, 0, &f); // released: the caret stays
    EXPECT_EQ(f.cursor, 4);
}

TEST(TextField, DrawPlaceholderAndCaret) {
    {
        // Empty and unfocused: the grey placeholder, no caret, no clear button.
        TextField f = make_field("", 0);
        f.focused = 0;
        Fb a, b;
        draw_text_field(a.fb(), &f);
        draw_text(b.fb(), f.x, f.y, f.placeholder, 128, 128, 128, 255);
        EXPECT_EQ(a.px, b.px);
    }
    {
        // Empty and focused: nothing but the caret at x - 1, rows y - 3 to y + 8.
        TextField f = make_field("", 0);
        Fb a;
        draw_text_field(a.fb(), &f);
        int lit = 0;
        for (uint32_t p : a.px)
            lit += p != 0;
        EXPECT_EQ(lit, 12);
        EXPECT_EQ(a.at(f.x - 1, f.y - 3), 0xFFFFFFu);
        EXPECT_EQ(a.at(f.x - 1, f.y + 8), 0xFFFFFFu);
        EXPECT_EQ(a.at(f.x - 1, f.y + 9), 0u);
    }
    {
        // Text: white text, grey clear glyph, caret after the third character at x + 14.
        TextField f = make_field("abcdef", 3);
        Fb a, b;
        draw_text_field(a.fb(), &f);
        draw_text(b.fb(), f.x, f.y, "abcdef", 255, 255, 255, 255);
        draw_char(b.fb(), f.x + f.width - 11, f.y - 1, CLEAR_GLYPH, 128, 128, 128, 255);
        for (int y = f.y - 3; y <= f.y + 8; y++)
            b.at(f.x + 14, y) = 0xFFFFFF;
        EXPECT_EQ(a.px, b.px);
    }
}

TEST(ToggleButton, Looks) {
    Fb off, on, want_off, want_on;
    draw_toggle_button(off.fb(), 226, 194, 157, 0);
    draw_rect(want_off.fb(), 226, 194, 15, 15, 255, 255, 255);
    draw_char(want_off.fb(), 229, 196, 157, 255, 255, 255, 255);
    EXPECT_EQ(off.px, want_off.px);

    draw_toggle_button(on.fb(), 226, 194, 157, 1);
    for (int y = 194; y <= 209; y++)
        for (int x = 226; x <= 241; x++)
            want_on.at(x, y) = 0xFFFFFF;
    draw_char(want_on.fb(), 229, 196, 157, 0, 0, 0, 255);
    EXPECT_EQ(on.px, want_on.px);
    EXPECT_EQ(on.at(242, 194), 0u);
    EXPECT_EQ(on.at(226, 210), 0u);

    // Partly off the Framebuffer: only the visible pixels, nothing wraps.
    Fb edge;
    draw_toggle_button(edge.fb(), 536, 436, 158, 1);
    EXPECT_EQ(edge.at(543, 436), 0xFFFFFFu);
    EXPECT_EQ(edge.at(0, 437), 0u);
}
