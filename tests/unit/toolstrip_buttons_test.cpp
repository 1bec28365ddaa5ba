/*
 * Draws tool buttons into an in-memory screen and compares the pixels with expected patterns, next
 * to checks of the hit test, colours and tooltip texts. The drawing tests share one path: a Strip
 * supplies the canvas, draw_tool_button paints into it, and the pixels are read back relative to
 * the button's own origin. The expectations therefore lean on tool_button_x and tool_button_y: if
 * these disagreed with the drawing code, the pattern tests would look at the wrong pixels.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/app_state.h"
#include "render/text.h"
#include "render/tool_strip.h"
#include "sim/world.h"

namespace {
struct Strip {
    // The canvas starts black, so an expected 0 also holds for a pixel that was never painted.
    std::vector<uint32_t> px = std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0);
    uint32_t at(int x, int y) const { return px[y * SCREEN_WIDTH + x]; }
    // Face pixel (c, k) of a button, c 1..26, k 1..14.
    uint32_t face(int id, int c, int k) const {
        return at(tool_button_x(id) + c, tool_button_y(id) + k);
    }
};

// Dots sit on odd rows only and shift by one column between them: rows 1, 5, 9 and 13 use odd
// columns, rows 3, 7 and 11 even ones. So (3, 1) and (2, 3) are dots, but (2, 1) is not.
bool is_dot(int c, int k) {
    if (k % 2 == 0) return false;
    int s = (k % 4 == 1) ? 1 : 2;
    return c >= s && (c - s) % 2 == 0;
}

// Expected face colour of the pattern buttons, as a predicate on (c, k).
struct FaceCase {
    int id;
    std::function<bool(int, int)> coloured; // true: colour, false: black (or grey for 22)
};
} // namespace

TEST(ToolStrip, ButtonGeometryAndHitTestAgree) {
    for (int id = 0; id < TOOL_COUNT; id++) {
        int x0 = tool_button_x(id), y0 = tool_button_y(id);
        // Two opposite corners of the face are probed, so a hit area that is shifted or too small
        // fails for that id.
        EXPECT_EQ(tool_at(x0 + 1, y0 + 1), id);
        EXPECT_EQ(tool_at(x0 + 26, y0 + 14), id);
    }
    EXPECT_EQ(tool_button_x(33), 514);
    EXPECT_EQ(tool_button_y(33), 406);
    // The strip takes rows 384 to 423, and the rows just outside hit nothing. The hit area is
    // larger than the face: (543, 423) still belongs to button 33, whose face ends at (540, 420).
    EXPECT_EQ(tool_at(100, 383), -1);
    EXPECT_EQ(tool_at(100, 424), -1);
    EXPECT_EQ(tool_at(0, 384), 0);
    EXPECT_EQ(tool_at(543, 423), 33);
}

TEST(ToolStrip, PatternFaces) {
    const uint32_t col = 0x123456;
    FaceCase cases[] = {
        {31, [](int, int) { return true; }},
        {24, is_dot},
        {27, is_dot},
        {29, is_dot},
        {32, is_dot},
        {33, is_dot},
        {28, [](int c, int k) { return c % 2 == 0 && k % 2 == 0; }},
        {23,
         [](int c, int k) {
             // Even rows are solid up to column k + 5, so row 2 is coloured in columns 1 to 7. Odd
             // rows colour even columns up to that edge and odd columns beyond it: row 1 has 2, 4,
             // 6 and then 7, 9, up to 25.
             if (k % 2 == 0) return c <= k + 5;
             return (c % 2 == 0 && c <= k + 5) || (c % 2 == 1 && c >= k + 6 && c <= 25);
         }},
    };
    for (const FaceCase& fc : cases) {
        Strip s;
        // -1 matches no button id, so neither the left nor the right selection falls on this
        // button.
        draw_tool_button(s.px.data(), fc.id, -1, -1, col);
        for (int k = 1; k <= 14; k++)
            for (int c = 1; c <= 26; c++)
                ASSERT_EQ(s.face(fc.id, c, k), fc.coloured(c, k) ? col : 0u)
                    << "id " << fc.id << " c " << c << " k " << k;
    }
}

TEST(ToolStrip, ConductiveWallGridAndWallEraserFace) {
    Strip s;
    draw_tool_button(s.px.data(), 22, -1, -1, 0xC0C0C0);
    for (int k = 1; k <= 14; k++)
        for (int c = 1; c <= 26; c++)
            ASSERT_EQ(s.face(22, c, k), (c % 2 == 0 && k % 2 == 0) ? 0xC0C0C0u : 0x808080u);
    draw_tool_button(s.px.data(), 30, -1, -1, 0x808080);
    // Two diagonals, each two pixels wide, cross in rows 4 to 11. Row 4 (t = 0) has columns 10,
    // 11, 17 and 18; row 7 (t = 3) has 13, 14 and 15, because both strokes share column 14.
    auto cross = [](int c, int k) {
        int t = k - 4;
        return t >= 0 && t <= 7 && (c == 10 + t || c == 11 + t || c == 17 - t || c == 18 - t);
    };
    for (int k = 1; k <= 14; k++)
        for (int c = 1; c <= 26; c++) {
            // The cross is tested first because it covers columns 10 to 18 and so overlaps both
            // halves. Column 13 separates the dotted left half from the solid right half and is
            // black wherever the cross does not reach it.
            uint32_t want = cross(c, k)                 ? 0xFF0000u
                            : c >= 14                   ? 0x808080u
                            : (c <= 12 && is_dot(c, k)) ? 0x808080u
                                                        : 0u;
            ASSERT_EQ(s.face(30, c, k), want) << c << "," << k;
        }
}

TEST(ToolStrip, EraserIsBlackWithARedCross) {
    Strip s;
    draw_tool_button(s.px.data(), 0, -1, -1, 0);
    // Eight rows of four pixels would give 32, but the strokes share one pixel in each of rows 7
    // and 8, which leaves 30.
    int red = 0;
    for (int k = 1; k <= 14; k++)
        for (int c = 1; c <= 26; c++) {
            uint32_t p = s.face(0, c, k);
            EXPECT_TRUE(p == 0 || p == 0xFF0000u);
            red += p == 0xFF0000u;
        }
    EXPECT_EQ(red, 30); // two 2-pixel diagonals of 8 rows, meeting in the middle rows
    EXPECT_EQ(s.face(0, 10, 4), 0xFF0000u);
    EXPECT_EQ(s.face(0, 18, 4), 0xFF0000u);
    EXPECT_EQ(s.face(0, 17, 11), 0xFF0000u);
}

TEST(ToolStrip, StreamlineFrameAndWave) {
    Strip s;
    draw_tool_button(s.px.data(), 25, -1, -1, 0x808080);
    for (int c = 1; c <= 26; c++) {
        EXPECT_EQ(s.face(25, c, 1), 0xA0A0A0u);
        EXPECT_EQ(s.face(25, c, 14), 0xA0A0A0u);
    }
    // Row of the wave for columns 9 to 26: it starts flat at row 5, sinks to row 11 in columns 19
    // to 23 and climbs back to row 8 at the right edge.
    const int rows[] = {5, 5, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11, 11, 11, 11, 10, 9, 8};
    for (int i = 9; i <= 26; i++)
        EXPECT_EQ(s.face(25, i, rows[i - 9]), 0xFFFFFFu) << i;
    // Left of the wave, below the glyph, the inside is black.
    EXPECT_EQ(s.face(25, 3, 12), 0u);
    EXPECT_EQ(s.face(25, 1, 7), 0xA0A0A0u);
    EXPECT_EQ(s.face(25, 26, 7), 0xA0A0A0u);
}

TEST(ToolStrip, SignFaceHasTheFrame) {
    Strip s;
    draw_tool_button(s.px.data(), 26, -1, -1, 0x808080);
    for (int k = 1; k <= 14; k++) {
        EXPECT_EQ(s.face(26, 1, k), 0xA0A0A0u);
        EXPECT_EQ(s.face(26, 26, k), 0xA0A0A0u);
    }
    EXPECT_EQ(s.face(26, 2, 2), 0u);
}

TEST(ToolStrip, SelectionMarks) {
    struct {
        int left, right;
        uint32_t dust, watr;
    } cases[] = {
        {1, 1, 0xFF00FF, 0},        // both tools on DUST: magenta, nothing else
        {1, 2, 0xFF0000, 0x0000FF}, // left red, right blue
        {2, 0, 0, 0xFF0000},
    };
    for (auto& c : cases) {
        Strip s;
        // The whole strip is drawn before anything is checked, so a button that painted over a
        // neighbour's outline would be noticed.
        for (int id = 0; id < TOOL_COUNT; id++)
            draw_tool_button(s.px.data(), id, c.left, c.right, tool_colour(id));
        for (int id = 0; id < TOOL_COUNT; id++) {
            uint32_t want = id == 1 ? c.dust : id == 2 ? c.watr : 0;
            // The table only holds colours for ids 1 and 2. This covers a right tool on another
            // button, as in the last case, where button 0 gets the blue outline.
            if (id == c.right && id != 1 && id != 2) want = 0x0000FF;
            int x0 = tool_button_x(id), y0 = tool_button_y(id);
            // The outline runs from (x0 - 1, y0 - 1) to (x0 + 28, y0 + 16)...
            EXPECT_EQ(s.at(x0 - 1, y0 - 1), want) << id;
            EXPECT_EQ(s.at(x0 + 28, y0 + 16), want) << id;
            EXPECT_EQ(s.at(x0 + 13, y0 - 1), want) << id;
            EXPECT_EQ(s.at(x0 - 1, y0 + 8), want) << id;
            // ...one black pixel clear of the face.
            EXPECT_EQ(s.at(x0, y0 + 8), 0u) << id;
            EXPECT_EQ(s.at(x0 + 27, y0 + 8), 0u) << id;
        }
    }
}

TEST(ToolStrip, ColoursAndNameShade) {
    // Indexed from id 22, so the last entry belongs to id 33.
    const uint32_t walls[] = {0xC0C0C0, 0x808080, 0xFF8080, 0x808080, 0x808080, 0x8080FF,
                              0xC0C0C0, 0x808080, 0x808080, 0x808080, 0x3C3C3C, 0x575757};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(tool_colour(22 + i), walls[i]);
    EXPECT_EQ(tool_colour(WATR), ElementTable[WATR].colour);
    EXPECT_TRUE(name_is_black(ElementTable[NEUT].colour));  // 991
    EXPECT_FALSE(name_is_black(ElementTable[WATR].colour)); // 416
    // The brightness is 2 * red + 3 * green + blue, and black starts at 544. These two colours lie
    // on either side of that limit.
    EXPECT_TRUE(name_is_black(rgb(1, 96, 254)));            // 2 + 288 + 254 = 544: black
    EXPECT_FALSE(name_is_black(rgb(0, 96, 255)));           // 543: white
}

TEST(ToolStrip, TooltipTexts) {
    EXPECT_STREQ(tooltip_text(WATR), ElementTable[WATR].description);
    EXPECT_STREQ(tooltip_text(27),
                 "Fan. Accelerates air. Use line tool to set direction and strength.");
    EXPECT_STREQ(tooltip_text(33), "Wall. Indestructible. Blocks liquids, allows solids");
    EXPECT_STREQ(tooltip_text(TIP_OPEN), "Find & open a simulation");
    // The escape ends at the p, which is no hex digit, so the text holds the single byte A5 there.
    EXPECT_STREQ(tooltip_text(TIP_ADMIN), "Annuit C\xA5ptis");
    EXPECT_STREQ(tooltip_text(TIP_SELECT_STAMP),
                 "Click-and-drag to specify a rectangle to copy (right click = cancel).");
    // An id without a text gives an empty string, not a null pointer.
    EXPECT_STREQ(tooltip_text(34), "");
    EXPECT_STREQ(tooltip_text(TIP_SIGN_OUT), "Sign out of the Simulation Server.");
    EXPECT_STREQ(tooltip_text(271), "");
}

TEST(ToolStrip, ElementNameCentredInItsShade) {
    struct {
        int id;
        bool black;
    } cases[] = {{DUST, true}, {WATR, false}, {NEUT, true}, {C4, true}, {METL, false}};
    for (auto& c : cases) {
        Strip s;
        uint32_t colour = tool_colour(c.id);
        draw_tool_button(s.px.data(), c.id, -1, -1, colour);
        const int x0 = tool_button_x(c.id), y0 = tool_button_y(c.id);
        // The name is centred on x0 + 14. A width of 20 would put its left edge at x0 + 4.
        const int w = text_width(ElementTable[c.id].name), left = x0 + 14 - w / 2;
        int strong = 0;
        for (int k = 1; k <= 14; k++)
            for (int col = 1; col <= 26; col++) {
                uint32_t p = s.face(c.id, col, k);
                // Anything that differs from the face colour counts as ink and must stay inside
                // the text box, including blended edge pixels.
                if (p == colour) continue;
                int x = x0 + col, y = y0 + k;
                EXPECT_TRUE(x >= left && x <= left + w + 1 && y >= y0 + 4 && y < y0 + 14)
                    << c.id << " at " << x << "," << y;
                // Blended pixels may have any shade between text and face, so only nearly black or
                // nearly white ones count as proof of the name's shade.
                int r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
                if (c.black ? (r < 0x40 && g < 0x40 && b < 0x40)
                            : (r > 0xE0 && g > 0xE0 && b > 0xE0))
                    strong++;
            }
        EXPECT_GT(strong, 5) << c.id;
    }
}
