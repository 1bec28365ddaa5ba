/*
 * Plays the sign editor a prepared list of mouse reads and keys, then checks the global sign
 * table, the number of reads used and the drawn canvas. A test may first put signs in the table,
 * queues its script with the fixture's helpers, and only then calls run, which starts playback and
 * the editor. The entry read counts in the step totals. Table and script outlive a run, so a
 * second run in one test needs at least a new script.
 */
#include "platform/window.h"
#include <gtest/gtest.h>

#include <cstring>

#include "support/input_script.h"
#include "support/tools_canvas.h"
#include "tools/signs.h"

namespace {

struct Editor : ::testing::Test {
    Canvas canvas{0xFFFFFF};
    static void SetUpTestSuite() { input_open_window(); }
    // Tests also call this between cases, for an empty table and a fresh script; the canvas keeps
    // its last picture.
    void SetUp() override {
        clear_signs();
        new_script();
    }
    static void new_script() {
        input_reset();
        // The entry wait reads the mouse once and sees no button held.
        input_step(0, 0, 0);
    }
    void TearDown() override { clear_signs(); }
    // strncpy leaves the slot's last byte alone, so a text that fills the slot ends only if that
    // byte is already zero.
    static Sign& put(int slot, int x, int y, int just, const char* text) {
        Sign& s = signs[slot];
        s.x = x;
        s.y = y;
        s.justification = just;
        std::strncpy(s.text, text, sizeof s.text - 1);
        return s;
    }
    // Every character takes one mouse read of its own. A capital is sent as the lower-case key
    // with the capital as its character: 'H' becomes key 'h', character 'H'.
    static void type(const char* text) {
        for (const char* p = text; *p; p++) {
            input_step(0, 0, 0);
            input_key(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p, *p);
        }
    }
    static void key(int sym) {
        input_step(0, 0, 0);
        input_key(sym);
    }
    // The first read shows the button up, so the second is a fresh press; tests that end on the
    // press leave the release unread.
    static void click(int x, int y) {
        input_step(x, y, 0);
        input_step(x, y, 1);
        input_step(x, y, 0);
    }
    void run(int mx, int my) {
        input_start();
        sign_editor(canvas.fb(), mx, my);
    }
};

int used_slots() {
    int n = 0;
    for (const Sign& s : signs)
        n += s.text[0] != 0;
    return n;
}

} // namespace

TEST_F(Editor, TypingAndReturnCreatesACentredSign) {
    type("Hi there");
    key(KEY_RETURN);
    run(120, 80);
    EXPECT_EQ(input_overruns(), 0);
    EXPECT_STREQ(signs[0].text, "Hi there");
    EXPECT_EQ(signs[0].x, 120);
    EXPECT_EQ(signs[0].y, 80);
    EXPECT_EQ(signs[0].justification, SIGN_CENTRE);
    EXPECT_EQ(used_slots(), 1);
}

TEST_F(Editor, EscapeFirstUnfocusesThenLeaves) {
    key(KEY_ESCAPE);
    type("a"); // the field no longer takes keys
    key(KEY_ESCAPE);
    input_step(0, 0, 0); // never read: the editor has left
    run(120, 80);
    EXPECT_EQ(input_steps_used(), 4);
    EXPECT_EQ(used_slots(), 0);
}

TEST_F(Editor, EscapeLeavesAnExistingSignUnchanged) {
    Sign& s = put(5, 200, 100, SIGN_LEFT, "keep");
    // The backspace changes the edited text only; leaving by Escape must not carry it into the
    // slot.
    key(KEY_BACKSPACE);
    key(KEY_ESCAPE);
    key(KEY_ESCAPE);
    run(s.x + 2, s.y - 10);
    EXPECT_STREQ(s.text, "keep");
    EXPECT_EQ(s.justification, SIGN_LEFT);
    EXPECT_EQ(used_slots(), 1);
}

// The click is on the box, not on the anchor, yet the sign must keep its anchor at 200, 100
// instead of moving to the mouse.
TEST_F(Editor, ClickOnAnExistingBoxEditsThatSign) {
    Sign& s = put(3, 200, 100, SIGN_RIGHT, "abc");
    SignBox b = sign_box(s);
    key(KEY_BACKSPACE);
    type("Z");
    key(KEY_RETURN);
    run(b.left, b.top + b.height); // a corner of the outline
    EXPECT_STREQ(s.text, "abZ");
    EXPECT_EQ(s.x, 200);
    EXPECT_EQ(s.y, 100);
    EXPECT_EQ(s.justification, SIGN_RIGHT);
    EXPECT_EQ(used_slots(), 1);
}

// The buttons lie side by side, 18 pixels wide: x 226 to 243, 244 to 261 and 262 to 279, on rows
// 194 to 211. A new sign starts centred, so a miss reads as centre.
TEST_F(Editor, JustificationButtons) {
    struct Case {
        int x, y, want;
    } cases[] = {
        {226, 194, SIGN_LEFT},   {243, 211, SIGN_LEFT},   {244, 200, SIGN_CENTRE},
        {261, 200, SIGN_CENTRE}, {262, 200, SIGN_RIGHT},  {279, 211, SIGN_RIGHT},
        {280, 200, SIGN_CENTRE}, {230, 212, SIGN_CENTRE}, // just outside: unchanged
    };
    for (const Case& c : cases) {
        SetUp();
        type("x");
        click(c.x, c.y);
        key(KEY_RETURN);
        run(300, 300);
        EXPECT_EQ(signs[0].justification, c.want) << c.x << "," << c.y;
        EXPECT_STREQ(signs[0].text, "x");
    }
}

TEST_F(Editor, JustificationButtonsKeepTheTypingFocus) {
    // Held over a button for a few reads, then typing goes on into the text.
    type("ab");
    input_step(262, 200, 0);
    input_step(262, 200, 1);
    input_step(262, 200, 1);
    // The mouse button is still down as it reaches the left justification, and right stays chosen:
    // only a fresh press selects.
    input_step(226, 200, 1);
    input_step(262, 200, 0);
    type("cd");
    key(KEY_RETURN);
    run(300, 300);
    EXPECT_STREQ(signs[0].text, "abcd");
    EXPECT_EQ(signs[0].justification, SIGN_RIGHT);
    // An unfocused field stays unfocused: the keys after the click are not typed.
    SetUp();
    type("ab");
    key(KEY_ESCAPE);
    click(244, 200);
    type("cd");
    key(KEY_RETURN);
    run(300, 300);
    EXPECT_STREQ(signs[0].text, "ab");
}

TEST_F(Editor, IconAndOkButtonAccept) {
    const int points[][2] = {{185, 174}, {198, 187}, {176, 216}, {367, 232}, {300, 225}};
    for (const auto& p : points) {
        SetUp();
        type("go");
        click(p[0], p[1]);
        input_step(0, 0, 0); // never read
        run(300, 300);
        EXPECT_STREQ(signs[0].text, "go") << p[0] << "," << p[1];
        EXPECT_EQ(input_steps_used(), 5) << p[0] << "," << p[1]; // accepted on the press
    }
}

TEST_F(Editor, DeleteEmptiesTheSlotAndTheNextSignTakesIt) {
    put(0, 100, 300, SIGN_LEFT, "first");
    Sign& s = put(1, 200, 100, SIGN_CENTRE, "second");
    click(320, 200);
    run(200, 90);
    EXPECT_EQ(s.text[0], 0);
    EXPECT_EQ(input_steps_used(), 3); // left at once on the press

    // Only the script is renewed, since SetUp would also empty slot 0 and the new sign would land
    // there instead of in slot 1.
    new_script();
    type("third");
    key(KEY_RETURN);
    run(400, 200);
    EXPECT_STREQ(signs[1].text, "third");
    EXPECT_EQ(signs[1].x, 400);
    EXPECT_STREQ(signs[0].text, "first");
}

TEST_F(Editor, NewSignHasNoDeleteButton) {
    type("n");
    click(320, 200);
    key(KEY_RETURN);
    run(300, 300);
    EXPECT_STREQ(signs[0].text, "n");
}

TEST_F(Editor, AcceptingAnEmptyTextDeletes) {
    Sign& s = put(2, 200, 100, SIGN_CENTRE, "gone");
    click(352, 180); // the field's clear button
    key(KEY_RETURN);
    run(200, 90);
    EXPECT_EQ(s.text[0], 0);
}

TEST_F(Editor, QuitRequestAccepts) {
    type("Q");
    input_step(0, 0, 0);
    input_quit();
    run(50, 60);
    EXPECT_STREQ(signs[0].text, "Q");
    EXPECT_EQ(signs[0].x, 50);
}

TEST_F(Editor, QuitDuringTheEntryWaitOnlyEndsTheWait) {
    // Drops the button-up read that SetUp queued, so that the script opens with the button held.
    input_reset();
    input_step(250, 180, 1); // button still held from the click that opened the editor
    input_quit();
    input_step(250, 180, 0);
    input_key(KEY_X, 'x');
    key(KEY_RETURN);
    run(50, 60);
    EXPECT_STREQ(signs[0].text, "x");
}

TEST_F(Editor, FullTableIgnoresClicksAwayFromSigns) {
    for (int i = 0; i < MAX_SIGNS; i++)
        put(i, 20 + 30 * i, 200, SIGN_LEFT, "s");
    type("new");
    key(KEY_RETURN);
    run(300, 350);
    // With no slot to fill, the editor returns before even the entry wait.
    EXPECT_EQ(input_steps_used(), 0);
    for (const Sign& s : signs)
        EXPECT_STREQ(s.text, "s");
}

TEST_F(Editor, DrawsOverTheDimmedPicture) {
    put(0, 200, 100, SIGN_LEFT, "old");
    key(KEY_ESCAPE);
    key(KEY_ESCAPE);
    run(201, 90);
    // A second dimming would give 62 * 63 >> 8 = 15, or 0x0F0F0F.
    EXPECT_EQ(canvas.at(10, 10), 0x3E3E3Eu); // 255 * 63 >> 8, dimmed once only
    EXPECT_EQ(canvas.at(176, 152), 0xC0C0C0u);
    EXPECT_EQ(canvas.at(368, 232), 0xC0C0C0u);
    EXPECT_EQ(canvas.at(300, 160), 0u);        // inside the box is cleared
    EXPECT_EQ(canvas.at(310, 194), 0xFFFFFFu); // delete button of an existing sign
    EXPECT_EQ(canvas.at(227, 195), 0xFFFFFFu); // left justification selected: a filled block
    EXPECT_EQ(canvas.at(245, 195), 0u);        // centre not selected: only its outline
    EXPECT_EQ(canvas.at(244, 194), 0xFFFFFFu);
}

TEST_F(Editor, NewSignShowsNoDeleteButtonAndCentreSelected) {
    key(KEY_ESCAPE);
    key(KEY_ESCAPE);
    run(300, 300);
    EXPECT_EQ(canvas.at(310, 194), 0u);
    EXPECT_EQ(canvas.at(245, 195), 0xFFFFFFu);
    EXPECT_EQ(canvas.at(227, 195), 0u);
}
