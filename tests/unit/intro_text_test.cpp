/*
 * Draws the intro text and the short info message into pixel buffers in memory and checks wording,
 * widths and colours. Both draw calls take a countdown owned by the test: a call lowers it by one,
 * fades by the lowered value and does nothing once it is at zero. Expected pictures come from
 * draw_text called directly, so the comparison covers position, colour and alpha.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/intro_text.h"
#include "render/text.h"

namespace {
struct Fb {
    std::vector<uint32_t> px = std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0);
    uint32_t& at(int x, int y) { return px[y * SCREEN_WIDTH + x]; }
    Framebuffer fb() { return px.data(); }
};

// getline adds no empty entry after a final newline, so the count is the same with or without one.
std::vector<std::string> lines(const char* text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line))
        out.push_back(line);
    return out;
}
} // namespace

TEST(IntroText, Lines) {
    std::vector<std::string> l = lines(intro_text());
    const char* want[14] = {
        "\brThe Granulon",
        nullptr, // the rule
        "\bwMaterials on the bottom right are walls, materials on the bottom left are particles.",
        "",
        "\bgPick your material from the bottom bar using mouse left/right buttons.",
        "Draw freeform lines by dragging your mouse left/right button across the drawing area.",
        "Shift+drag will create straight lines of particles.",
        "Ctrl+drag will result in filled rectangles.",
        "Ctrl+Shift+click will flood-fill a closed area.",
        "",
        "\boUse 'Z' for a zoom tool. Click to make the drawable zoom window stay around.",
        "Use 'S' to save parts of the window as 'stamps'.",
        "'L' will load the most recent stamp, 'K' shows a library of stamps you saved.",
        "",
    };
    // Fatal, because the checks below index up to l[21].
    ASSERT_EQ(l.size(), 22u);
    for (int i = 0; i < 14; i++)
        if (want[i]) {
            EXPECT_EQ(l[i], want[i]) << "line " << i + 1;
        }
    // The rule: glyph 0x7F, enough of them to reach the title's last inked column, no more.
    const std::string& rule = l[1];
    EXPECT_EQ(rule.find_first_not_of('\x7f'), std::string::npos);
    int covered = (int)rule.size() * char_width(0x7f);
    // Together the two bounds allow just one glyph count. With a glyph 6 wide and a target of 71,
    // 12 glyphs pass (72 covers it, 66 does not) and 13 fail.
    EXPECT_GE(covered, text_width("The Granulon") + 1);
    EXPECT_LT(covered - char_width(0x7f), text_width("The Granulon") + 1);
    // Contact and credits: r, b, empty, g, empty, then three lines in the grey that goes on.
    EXPECT_EQ(l[14].substr(0, 2), "\br");
    EXPECT_EQ(l[15].substr(0, 2), "\bb");
    EXPECT_EQ(l[16], "");
    EXPECT_EQ(l[17].substr(0, 2), "\bg");
    EXPECT_EQ(l[18], "");
    for (int i = 19; i < 22; i++) {
        EXPECT_FALSE(l[i].empty());
        // rfind from position 0 is a starts-with test: a line has no escape at all or begins with
        // the grey one.
        EXPECT_TRUE(l[i].find('\b') == std::string::npos || l[i].rfind("\bg", 0) == 0) << l[i];
    }
    // Everything fits the 544-pixel Framebuffer from x 16.
    for (std::string s : l) {
        // The escape and its colour letter take no room on screen, so both go before measuring.
        if (s.rfind("\b", 0) == 0) s = s.substr(2);
        EXPECT_LT(16 + text_width(s.c_str()), SCREEN_WIDTH) << s;
    }
}

TEST(IntroText, FadeTimeline) {
    // 2047 frames: opaque for 1996, then alpha 250 down to 0 over 51; nothing after.
    int timer = INTRO_FRAMES, opaque = 0, fading = 0, drawn = 0, last_alpha = 255;
    // The bound lies above the 2047 expected frames, so a countdown that never ends fails the
    // count instead of hanging.
    for (int frame = 0; frame < 2100; frame++) {
        if (timer <= 0) break;
        Fb f;
        draw_intro_text(f.fb(), &timer);
        drawn++;
        // Read after the draw, since the frame used the lowered timer. Values 2046 to 51 are
        // opaque (1996 frames); 50 to 0 give 5 * timer, from 250 down to 0 (51 frames).
        int a = fade_alpha(timer);
        if (a == 255) {
            opaque++;
        } else {
            fading++;
            EXPECT_EQ(a, last_alpha - 5);
        }
        last_alpha = a;
    }
    EXPECT_EQ(drawn, 2047);
    EXPECT_EQ(opaque, 1996);
    EXPECT_EQ(fading, 51);
    EXPECT_EQ(last_alpha, 0);
    Fb f;
    draw_intro_text(f.fb(), &timer);
    EXPECT_EQ(timer, 0);
    for (uint32_t p : f.px)
        ASSERT_EQ(p, 0u);
}

TEST(IntroText, DrawnAtItsPlaceWithEscapes) {
    Fb f, want;
    int timer = 50; // limited by an action: fades from the next frame on
    draw_intro_text(f.fb(), &timer);
    EXPECT_EQ(timer, 49);
    draw_text(want.fb(), 16, 20, intro_text(), 255, 255, 255, 245);
    EXPECT_EQ(f.px, want.px);
    // The title is red: its T's top bar at full alpha.
    Fb g;
    timer = 1000;
    draw_intro_text(g.fb(), &timer);
    EXPECT_EQ(g.at(16, 20), 0xFF0000u);
}

TEST(InfoMessage, CentredAndFading) {
    // Timers are the values before the call: 52 draws with 51 left at full alpha, 51 draws with 50
    // left at 250. The halving rounds down, so zero width gives 545 / 2 = 272.
    struct Case {
        const char* text;
        int timer;
        int x;
        int alpha;
    } cases[] = {
        {"", 100, 272, 255},
        {"Velocity display", 100, (545 - text_advance("Velocity display")) / 2, 255},
        {"|", 52, 271, 255},
        {"|", 51, 271, 250},
        {"|", 1, 271, 0},
    };
    for (const Case& c : cases) {
        Fb f, want;
        int timer = c.timer;
        draw_info_message(f.fb(), c.text, &timer);
        EXPECT_EQ(timer, c.timer - 1);
        draw_text(want.fb(), c.x, 182, c.text, 255, 255, 255, c.alpha);
        EXPECT_EQ(f.px, want.px) << c.text << " " << c.timer;
    }
    Fb f;
    int timer = 0;
    draw_info_message(f.fb(), "x", &timer);
    EXPECT_EQ(timer, 0);
    for (uint32_t p : f.px)
        ASSERT_EQ(p, 0u);
}
