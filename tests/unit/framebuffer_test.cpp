/*
 * Runs the pixel, rectangle, line, image and icon drawing calls on memory buffers and checks the
 * exact results. Apart from the icon test, each test builds its own zeroed Fb, hands its raw pixel
 * pointer to the call under test, then compares chosen pixels and often the number of non-black
 * ones. That count catches stray writes which the chosen pixels would miss. Colours are 0xRRGGBB,
 * and the expected values pin the integer rounding as well as the clipping.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/framebuffer.h"

namespace {
// at() checks no bounds, so x and y must be on the screen. The count sees non-black pixels only:
// black written over black goes unnoticed.
struct Fb {
    std::vector<uint32_t> px = std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0);
    uint32_t& at(int x, int y) { return px[y * SCREEN_WIDTH + x]; }
    int count_nonzero() const {
        int n = 0;
        for (uint32_t p : px) n += p != 0;
        return n;
    }
};
} // namespace

TEST(Blend, Cases) {
    struct Case {
        uint32_t old;
        int r, g, b, a;
        // The values fit (new * a + old * (255 - a)) >> 8 per channel: black at 128 over 255 gives
        // 255 * 127 = 32385, and 32385 >> 8 = 126 = 0x7E. Opaque cannot follow that formula, since
        // 10 * 255 >> 8 is 9, not 10.
        uint32_t want;
    } cases[] = {
        {0x123456, 10, 20, 30, 255, 0x0A141E}, // opaque writes the colour exactly
        {0xFFFFFF, 255, 255, 255, 0, 0xFEFEFE}, // a = 0 still darkens by 255/256
        {0xFFFFFF, 0, 0, 0, 128, 0x7E7E7E},     // black at half over white
    };
    for (const Case& c : cases) {
        Fb fb;
        fb.at(5, 5) = c.old;
        blend_pixel(fb.px.data(), 5, 5, c.r, c.g, c.b, c.a);
        EXPECT_EQ(fb.at(5, 5), c.want);
    }
}

TEST(Blend, ClipRegions) {
    Fb fb;
    blend_pixel(fb.px.data(), 10, 400, 255, 255, 255, 255);
    EXPECT_EQ(fb.at(10, 400), 0xFFFFFFu);
    sim_blend_pixel(fb.px.data(), 10, 401, 255, 255, 255, 255);
    EXPECT_EQ(fb.at(10, 401), 0u);
    blend_pixel(fb.px.data(), -1, 0, 255, 255, 255, 255);
    blend_pixel(fb.px.data(), 544, 0, 255, 255, 255, 255);
    blend_pixel(fb.px.data(), 0, 444, 255, 255, 255, 255);
    // Only (10, 400) may be set. With rows 544 pixels long, an unclipped x = 544 in row 0 would
    // land on (0, 1) and raise this count.
    EXPECT_EQ(fb.count_nonzero(), 1);
}

TEST(Additive, ScalesThenSaturates) {
    Fb fb;
    sim_add_pixel(fb.px.data(), 1, 1, 255, 255, 255, 255);
    // 255 * 255 >> 8 is 254, so full strength adds 0xFE to black. Over white, 255 + 254 must stop
    // at 255 instead of carrying into the next channel.
    EXPECT_EQ(fb.at(1, 1), 0xFEFEFEu);
    fb.at(2, 2) = 0xFFFFFF;
    sim_add_pixel(fb.px.data(), 2, 2, 255, 255, 255, 255);
    EXPECT_EQ(fb.at(2, 2), 0xFFFFFFu);
    sim_add_pixel(fb.px.data(), 2, 390, 255, 255, 255, 255);
    EXPECT_EQ(fb.at(2, 390), 0u);
}

TEST(Contrast, AlternatesBetweenGreys) {
    Fb fb;
    fb.at(3, 3) = 0xC0C0C0;
    contrast_pixel(fb.px.data(), 3, 3);
    EXPECT_EQ(fb.at(3, 3), 0x404040u);
    contrast_pixel(fb.px.data(), 3, 3);
    EXPECT_EQ(fb.at(3, 3), 0xC0C0C0u);
    contrast_pixel(fb.px.data(), 4, 4); // black ground gives light grey
    EXPECT_EQ(fb.at(4, 4), 0xC0C0C0u);
    // Row 384 is already outside the region this call may change.
    contrast_pixel(fb.px.data(), 4, 384);
    EXPECT_EQ(fb.at(4, 384), 0u);
}

TEST(DrawRect, DegenerateSizes) {
    {
        Fb fb; // w = 0: a vertical line of h + 1 pixels
        draw_rect(fb.px.data(), 10, 10, 0, 5, 255, 0, 0);
        EXPECT_EQ(fb.count_nonzero(), 6);
        for (int y = 10; y <= 15; y++) EXPECT_EQ(fb.at(10, y), 0xFF0000u);
    }
    {
        Fb fb; // h = 0: one row, no sides
        draw_rect(fb.px.data(), 10, 10, 4, 0, 255, 0, 0);
        EXPECT_EQ(fb.count_nonzero(), 5);
    }
    {
        Fb fb; // w < 0: only the sides
        draw_rect(fb.px.data(), 10, 10, -3, 4, 255, 0, 0);
        // The rows would have to run from x = 10 up to x = 7 and so draw nothing. The sides skip
        // the corner rows, which leaves y 11 to 13 in two columns.
        EXPECT_EQ(fb.count_nonzero(), 6);
        for (int y = 11; y <= 13; y++) {
            EXPECT_EQ(fb.at(10, y), 0xFF0000u);
            EXPECT_EQ(fb.at(7, y), 0xFF0000u);
        }
    }
    {
        Fb fb; // an ordinary outline covers (w + 1) x (h + 1)
        draw_rect(fb.px.data(), 0, 0, 3, 2, 1, 1, 1);
        // 4 x 3 = 12 pixels less the 2 inside.
        EXPECT_EQ(fb.count_nonzero(), 10);
    }
}

TEST(DrawRect, PartlyOffScreenAndInToolStrip) {
    Fb fb;
    draw_rect(fb.px.data(), 540, 440, 10, 10, 255, 255, 255);
    EXPECT_EQ(fb.at(543, 440), 0xFFFFFFu);
    EXPECT_EQ(fb.at(540, 443), 0xFFFFFFu);
    // What remains is x 540 to 543 of the top row and y 441 to 443 of the left side.
    EXPECT_EQ(fb.count_nonzero(), 4 + 3);
    Fb fb2;
    contrast_dotted_rect(fb2.px.data(), 0, 380, 10, 10);
    for (int y = 384; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++) EXPECT_EQ(fb2.at(x, y), 0u);
}

TEST(FillAndClear, InsideOfOutline) {
    Fb fb;
    fill_rect_blend(fb.px.data(), 0, 0, 4, 3, 255, 255, 255, 255);
    // The outline's own pixels are left out: x 1 to 3 and y 1 to 2 are filled.
    EXPECT_EQ(fb.count_nonzero(), 3 * 2);
    EXPECT_EQ(fb.at(1, 1), 0xFFFFFFu);
    EXPECT_EQ(fb.at(0, 0), 0u);
    EXPECT_EQ(fb.at(4, 3), 0u);
    for (auto& p : fb.px) p = 0x111111;
    clear_rect_inside(fb.px.data(), 10, 10, 4, 3);
    EXPECT_EQ(fb.at(11, 11), 0u);
    EXPECT_EQ(fb.at(13, 12), 0u);
    EXPECT_EQ(fb.at(14, 12), 0x111111u);
    EXPECT_EQ(fb.at(10, 11), 0x111111u);
}

TEST(DottedLines, VlineAndRect) {
    Fb fb;
    draw_dotted_vline(fb.px.data(), 5, 0, 4, 255, 255, 255, 255);
    EXPECT_EQ(fb.at(5, 0), 0xFFFFFFu);
    EXPECT_EQ(fb.at(5, 1), 0u);
    EXPECT_EQ(fb.at(5, 4), 0xFFFFFFu);
    // Both ends count, so y runs 0, 2, 4.
    EXPECT_EQ(fb.count_nonzero(), 3);
    Fb r;
    contrast_dotted_rect(r.px.data(), 10, 10, 5, 5);
    // rows 10 and 14 at x 10, 12, 14; columns 10 and 14 at y 12
    EXPECT_EQ(r.count_nonzero(), 3 + 3 + 2);
    EXPECT_NE(r.at(14, 14), 0u);
    EXPECT_EQ(r.at(11, 10), 0u);
}

TEST(ContrastLine, XMajorHalfSlope) {
    Fb fb;
    contrast_line(fb.px.data(), 0, 0, 10, 5);
    const int want[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3},
                           {6, 3}, {7, 4}, {8, 4}, {9, 5}, {10, 5}};
    // On black, a pixel inverted twice would read 0x404040, so the exact grey also shows that no
    // pixel was visited twice.
    for (auto& p : want) EXPECT_EQ(fb.at(p[0], p[1]), 0xC0C0C0u) << p[0] << "," << p[1];
    EXPECT_EQ(fb.count_nonzero(), 11);
    Fb rev; // the same line drawn from the other end
    contrast_line(rev.px.data(), 10, 5, 0, 0);
    // Halves must round the same way from both ends, or the pixels at odd x would shift by one
    // row.
    EXPECT_EQ(rev.px, fb.px);
}

TEST(ContrastLine, PointAndSteep) {
    Fb fb;
    contrast_line(fb.px.data(), 7, 7, 7, 7);
    EXPECT_EQ(fb.count_nonzero(), 1);
    Fb s;
    contrast_line(s.px.data(), 0, 0, 2, 6);
    EXPECT_EQ(s.count_nonzero(), 7);
    for (int y = 0; y <= 6; y++) {
        int n = 0;
        // A steep line has one pixel in each row, so 7 rows give 7 pixels.
        for (int x = 0; x < 4; x++) n += s.at(x, y) != 0;
        EXPECT_EQ(n, 1);
    }
}

TEST(Blit, CopyAndBlend) {
    Fb fb;
    uint32_t img[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x101010, 0x202020};
    blit_image(fb.px.data(), img, 542, 0, 3, 2, 255);
    EXPECT_EQ(fb.at(542, 0), 0xFF0000u);
    // The clipped third column must still be stepped over in the source: row 1 starts at img[3],
    // so x = 543 shows img[4].
    EXPECT_EQ(fb.at(543, 1), 0x101010u);
    EXPECT_EQ(fb.count_nonzero(), 4);
    Fb b;
    for (auto& p : b.px) p = 0xFFFFFF;
    uint32_t black = 0;
    blit_image(b.px.data(), &black, 0, 0, 1, 1, 128);
    EXPECT_EQ(b.at(0, 0), 0x7E7E7Eu);
}

TEST(Icon, FlameOnBlack) {
    uint8_t icon[32 * 32 * 3];
    build_window_icon(icon);
    auto px = [&](int x, int y) { return icon + (y * 32 + x) * 3; };
    EXPECT_EQ(px(0, 0)[0] + px(0, 0)[1] + px(0, 0)[2], 0); // black corner
    int bright = 0, red = 0;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            uint8_t* p = px(x, y);
            // Loose thresholds and counts let the flame's shape change while still asking for a
            // bright core and red parts.
            if (p[0] > 240 && p[1] > 240) bright++;
            if (p[0] > 100 && p[1] < 40) red++;
        }
    EXPECT_GT(bright, 5);
    EXPECT_GT(red, 5);
}
