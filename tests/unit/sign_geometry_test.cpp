/*
 * Checks where a sign's box lies, what drawing puts on the canvas, and which slot a point or a new
 * sign gets. Tests fill slots of the global sign table directly, then compare the results with
 * figures worked out from the anchor. The box runs from left to left + width and from top to top +
 * height with both ends included, so drawing and hit testing cover one more column and row than
 * the sizes say.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render/text.h"
#include "support/tools_canvas.h"
#include "tools/signs.h"

namespace {

struct Signs : ::testing::Test {
    void SetUp() override { clear_signs(); }
    void TearDown() override { clear_signs(); }
    // strncpy fills the rest of the text with zeros, so a slot can be written again without
    // clearing and keeps nothing of a longer text before it.
    static Sign& put(int slot, int x, int y, int just, const char* text) {
        Sign& s = signs[slot];
        s.x = x;
        s.y = y;
        s.justification = just;
        std::strncpy(s.text, text, sizeof s.text - 1);
        return s;
    }
};

// The summed glyph widths the box is sized by.
int summed_width(const char* text) {
    return text_width(text) + 1;
}

} // namespace

// With "AB" the sum is 12 and the box 16 wide. Above the anchor, top is y - 18, so 50 gives 32 and
// 19 gives 1. At 18 the outline would fall on row 0, so from there upwards the box hangs below at
// y + 4, and 18 gives 22.
TEST_F(Signs, BoxGeometry) {
    const int w = summed_width("AB");
    struct Case {
        int x, y, just;
        int left, top;
    } cases[] = {
        {100, 50, SIGN_CENTRE, 100 - (w + 4) / 2, 32}, // above the anchor
        {100, 10, SIGN_CENTRE, 100 - (w + 4) / 2, 14}, // near the top it hangs below
        {100, 18, SIGN_LEFT, 100, 22},
        {100, 19, SIGN_LEFT, 100, 1},
        {100, 50, SIGN_RIGHT, 100 - w - 4, 32},
    };
    for (const Case& c : cases) {
        SignBox b = sign_box(put(0, c.x, c.y, c.just, "AB"));
        EXPECT_EQ(b.left, c.left) << c.x << "," << c.y << " j" << c.just;
        EXPECT_EQ(b.top, c.top) << c.x << "," << c.y << " j" << c.just;
        EXPECT_EQ(b.width, w + 4);
        EXPECT_EQ(b.height, 14);
    }
}

TEST_F(Signs, CentredBoxTruncatesHalfTheWidth) {
    // Odd box widths round the half towards zero; find a text that gives one.
    std::string text;
    // Glyph widths come from the font, so the loop looks for a fitting text. A sum of 7 would give
    // a box of 11, whose half is 5: left is then 95, not 94.
    for (const char* t : {"a", "K", "AK", "!", "A!", "r", "Ar"}) {
        if ((summed_width(t) + 4) % 2 == 1) {
            text = t;
            break;
        }
    }
    ASSERT_FALSE(text.empty()) << "no text of odd box width";
    const int w = summed_width(text.c_str());
    EXPECT_EQ(sign_box(put(0, 100, 50, SIGN_CENTRE, text.c_str())).left, 100 - (w + 4) / 2);
}

TEST_F(Signs, DrawsBoxTextAndPointer) {
    // The pointer runs towards the box and slants inwards for left and right signs, so its end
    // stays within the box's columns: from 300, 5 it reaches 297, 8, just above the top at 9.
    struct Case {
        int x, y, just;
        int dx, dy;
    } cases[] = {
        {100, 50, SIGN_CENTRE, 0, -1},
        {100, 10, SIGN_CENTRE, 0, 1},
        {200, 100, SIGN_LEFT, 1, -1},
        {300, 5, SIGN_RIGHT, -1, 1},
    };
    for (const Case& c : cases) {
        clear_signs();
        Sign& s = put(3, c.x, c.y, c.just, "AB");
        SignBox b = sign_box(s);
        Canvas cv(0x336699);
        draw_signs(cv.fb());
        // Outline grey, on both the rows and the columns of the draw_rect convention.
        for (int x = b.left; x <= b.left + b.width; x++) {
            EXPECT_EQ(cv.at(x, b.top), 0xC0C0C0u);
            EXPECT_EQ(cv.at(x, b.top + b.height), 0xC0C0C0u);
        }
        for (int y = b.top; y <= b.top + b.height; y++) {
            EXPECT_EQ(cv.at(b.left, y), 0xC0C0C0u);
            EXPECT_EQ(cv.at(b.left + b.width, y), 0xC0C0C0u);
        }
        // Inside: the text in white at (left + 3, top + 3) on black; the old picture is gone.
        Canvas text;
        draw_text(text.fb(), b.left + 3, b.top + 3, "AB", 255, 255, 255, 255);
        for (int y = b.top + 1; y < b.top + b.height; y++)
            for (int x = b.left + 1; x < b.left + b.width; x++)
                ASSERT_EQ(cv.at(x, y), text.at(x, y)) << x << "," << y;
        // Pointer: four light grey pixels from the anchor.
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(cv.at(c.x + i * c.dx, c.y + i * c.dy), 0xC0C0C0u) << "pointer " << i;
        // Just outside the box the picture is untouched.
        EXPECT_EQ(cv.at(b.left - 1, b.top + 5), 0x336699u);
        EXPECT_EQ(cv.at(b.left + b.width + 1, b.top + 5), 0x336699u);
    }
}

TEST_F(Signs, WorkedCentredSign) {
    ASSERT_EQ(summed_width("AB"), 12);
    SignBox b = sign_box(put(0, 100, 50, SIGN_CENTRE, "AB"));
    EXPECT_EQ(b.left, 92);
    EXPECT_EQ(b.top, 32);
    EXPECT_EQ(b.left + b.width, 108);
    EXPECT_EQ(b.top + b.height, 46);
    Canvas cv;
    draw_signs(cv.fb());
    for (int y = 47; y <= 50; y++)
        EXPECT_EQ(cv.at(100, y), 0xC0C0C0u);
    EXPECT_EQ(cv.at(100, 51), 0u);
    EXPECT_EQ(cv.at(100, 46), 0xC0C0C0u); // the bottom of the box outline
}

TEST_F(Signs, OffScreenPartIsClippedWithoutWrapping) {
    std::string longtext(60, 'W');
    Sign& s = put(0, 5, 100, SIGN_RIGHT, longtext.c_str());
    SignBox b = sign_box(s);
    ASSERT_LT(b.left, 0);
    Canvas before(0x336699), after(0x336699);
    draw_signs(after.fb());
    // Columns left of 0 that wrapped would turn up at the right end of a row, beyond column 5,
    // which is both the anchor and the box's right edge.
    for (const auto& p : changed_pixels(before, after)) {
        EXPECT_LE(p.first, 5 + 0);
        EXPECT_GE(p.second, b.top);
        EXPECT_LE(p.second, 100);
    }
    EXPECT_EQ(after.at(0, b.top), 0xC0C0C0u);
    // The pointer runs left from the anchor.
    EXPECT_EQ(after.at(2, 97), 0xC0C0C0u);
}

TEST_F(Signs, FreeSlotsAreNotDrawn) {
    // Position and justification are set, but the empty text alone marks the slot free.
    put(0, 100, 100, SIGN_LEFT, "");
    Canvas before, after;
    draw_signs(after.fb());
    EXPECT_TRUE(changed_pixels(before, after).empty());
}

TEST_F(Signs, UnterminatedTextStopsAtTheSlotEnd) {
    Sign& s = put(0, 100, 100, SIGN_LEFT, "x");
    std::memset(s.text, 'i', sizeof s.text);
    Canvas cv;
    draw_signs(cv.fb()); // must not read past the slot
    // Drawing stores the terminator in the slot itself.
    EXPECT_EQ(s.text[SIGN_TEXT_SIZE - 1], 0);
}

TEST_F(Signs, HitTestIncludesTheOutline) {
    Sign& s = put(2, 200, 100, SIGN_CENTRE, "Hello");
    SignBox b = sign_box(s);
    struct Case {
        int x, y, want;
    } cases[] = {
        {b.left, b.top, 2},
        {b.left + b.width, b.top + b.height, 2},
        {b.left + 3, b.top + 7, 2},
        {b.left - 1, b.top, -1},
        {b.left + b.width + 1, b.top, -1},
        {b.left, b.top - 1, -1},
        {b.left, b.top + b.height + 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sign_at(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST_F(Signs, FirstSlotInOrderWinsAndFreeSlotsAreReused) {
    put(4, 200, 100, SIGN_CENTRE, "B");
    // Slot 4 was filled first, so an answer of 1 shows that slot order decides, not the order of
    // placing.
    put(1, 200, 100, SIGN_CENTRE, "A");
    EXPECT_EQ(sign_at(200, 90), 1);
    EXPECT_EQ(free_sign_slot(), 0);
    for (int i = 0; i < MAX_SIGNS; i++)
        if (!signs[i].text[0]) put(i, 10, 10 + i, SIGN_LEFT, "z");
    EXPECT_EQ(free_sign_slot(), -1);
    // Clearing the first character is enough to free a slot.
    signs[7].text[0] = 0;
    EXPECT_EQ(free_sign_slot(), 7);
}
