/*
 * Draws the brush outline and the zoom window onto canvases in memory and checks the resulting
 * pixels. The outline tests go through outline_of, which compares a canvas before and after one
 * draw, and hold its result against sets listed by hand or built by square_border and mirrored.
 * The zoom tests set the global zoom variables through ZoomFixture::place before they draw, and
 * the fixture switches the zoom off again after each test.
 */
#include <gtest/gtest.h>

#include "render/zoom.h"
#include "sim/world.h"
#include "tools/edit_ops.h"
#include "support/tools_canvas.h"

namespace {

// Returns the pixels that differ after one draw, so a pixel toggled twice would be missing from
// the set.
PixelSet outline_of(int x, int y, int tool, int radius) {
    Canvas before, after;
    draw_brush_outline(after.fb(), x, y, tool, radius);
    for (const auto& p : changed_pixels(before, after))
        EXPECT_EQ(after.at(p.first, p.second), 0xC0C0C0u); // black ground gives the light marker
    return changed_pixels(before, after);
}

// Border of the 4 x 4 cell whose top left pixel is (x0, y0). The loop inserts 16 points, but each
// corner comes up twice and the set keeps it once, which leaves 12.
PixelSet square_border(int x0, int y0) {
    PixelSet s;
    for (int i = 0; i < 4; i++) {
        s.insert({x0 + i, y0});
        s.insert({x0 + i, y0 + 3});
        s.insert({x0, y0 + i});
        s.insert({x0 + 3, y0 + i});
    }
    return s;
}

// Adds the reflection of each point in row cy: with cy = 100, (98, 99) also gives (98, 101).
// Points on row cy reflect onto themselves and add nothing.
PixelSet mirrored(const PixelSet& upper, int cy) {
    PixelSet s = upper;
    for (const auto& p : upper)
        s.insert({p.first, 2 * cy - p.second});
    return s;
}

} // namespace

TEST(BrushOutline, WallToolsOutlineTheCell) {
    struct Case {
        int x, y, tool;
        // The cell's top left pixel: x and y rounded down to a multiple of 4, so 103 becomes 100.
        int x0, y0;
    } cases[] = {
        {101, 102, TOOL_WALL, 100, 100},
        {103, 103, TOOL_FAN, 100, 100},
        {0, 0, TOOL_SIGN, 0, 0},
        {543, 383, TOOL_WALL_ERASER, 540, 380}, // last cell, still fully inside
    };
    for (const Case& c : cases) {
        PixelSet got = outline_of(c.x, c.y, c.tool, 5); // radius plays no part for cells
        EXPECT_EQ(got.size(), 12u);
        EXPECT_EQ(got, square_border(c.x0, c.y0)) << c.x << "," << c.y;
    }
}

TEST(BrushOutline, CellBelowTheAreaDrawsNothing) {
    EXPECT_TRUE(outline_of(100, 390, TOOL_WALL, 0).empty());
    // 384 is the first row below the area, whose last row is 383.
    EXPECT_TRUE(outline_of(100, 384, TOOL_WALL, 0).empty());
}

// All discs are centred on (100, 100). Radius 0 marks the centre itself, while larger ones leave
// it untouched. For radius 3 only rows 97 to 100 are listed, and mirrored supplies rows 101 to
// 103.
TEST(BrushOutline, DiscEdges) {
    struct Case {
        int radius;
        PixelSet want;
    } cases[] = {
        {0, {{100, 100}}},
        {1, {{101, 100}, {99, 100}, {100, 101}, {100, 99}}},
        {2,
         {{100, 98},
          {100, 102},
          {98, 100},
          {102, 100},
          {99, 99},
          {101, 99},
          {99, 101},
          {101, 101}}},
        {3, mirrored({{100, 97},
                      {98, 98},
                      {99, 98},
                      {101, 98},
                      {102, 98},
                      {98, 99},
                      {102, 99},
                      {97, 100},
                      {103, 100}},
                     100)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outline_of(100, 100, 5, c.radius), c.want) << "radius " << c.radius;
}

TEST(BrushOutline, EveryPixelToggledOnce) {
    // A pixel drawn twice would toggle back and vanish from the outline.
    for (int r = 1; r <= 6; r++) {
        // On light ground the marker comes out dark, so the number of dark pixels has to equal the
        // size of the outline found on black ground.
        Canvas c(0xC0C0C0);
        draw_brush_outline(c.fb(), 200, 200, WATR, r);
        int dark = 0;
        for (uint32_t p : c.px)
            dark += p == 0x404040u;
        EXPECT_EQ((std::size_t)dark, outline_of(200, 200, WATR, r).size());
        EXPECT_GT(dark, 0);
    }
}

TEST(BrushOutline, CutOffAtTheBottomOfTheArea) {
    // A disc of radius 3 around row 382 would reach down to row 385, so its last two rows must be
    // left out.
    PixelSet got = outline_of(100, 382, DUST, 3);
    EXPECT_FALSE(got.empty());
    for (const auto& p : got)
        EXPECT_LE(p.second, 383);
    EXPECT_TRUE(got.count({100, 379})); // the top of the disc is still there
}

namespace {
struct ZoomFixture : ::testing::Test {
    void place(int sx, int sy, int wx, int wy) {
        zoom_state = 1;
        zoom_src_x = sx;
        zoom_src_y = sy;
        zoom_win_x = wx;
        zoom_win_y = wy;
    }
    void TearDown() override { zoom_state = 0; }
};
} // namespace

TEST_F(ZoomFixture, MagnifiesEachSourcePixelIntoASevenBySevenBlock) {
    // 16 source pixels at 8 screen pixels each make the window 128 wide, so from column 416 it
    // ends exactly at 543, the last column of the area.
    const int sx = 100, sy = 200, wx = 416, wy = 0;
    place(sx, sy, wx, wy);
    Canvas c;
    fill_pattern(c);
    draw_zoom_window(c.fb());
    for (int i = 0; i < 16; i++) {
        for (int j = 0; j < 16; j++) {
            uint32_t v = pattern_at(sx + j, sy + i);
            for (int by = 0; by < 8; by++) {
                for (int bx = 0; bx < 8; bx++) {
                    uint32_t want =
                        (bx < 7 && by < 7) ? v : 0u; // the eighth row and column are grid
                    ASSERT_EQ(c.at(wx + 8 * j + bx, wy + 8 * i + by), want)
                        << "block " << j << "," << i << " at " << bx << "," << by;
                }
            }
        }
    }
    // The worked case: source (sx + 3, sy + 5) fills x wx+24..wx+30, y wy+40..wy+46.
    EXPECT_EQ(c.at(wx + 24, wy + 40), pattern_at(sx + 3, sy + 5));
    EXPECT_EQ(c.at(wx + 30, wy + 46), pattern_at(sx + 3, sy + 5));
    // Offset 31 is 8 * 3 + 7, the grid column that closes the block of source column sx + 3.
    EXPECT_EQ(c.at(wx + 31, wy + 46), 0u);
}

TEST_F(ZoomFixture, FrameAndBorder) {
    const int wx = 0, wy = 0;
    // In the top left corner the left and top sides of the frame fall outside the picture, so only
    // the right and bottom sides can be checked.
    place(300, 100, wx, wy);
    Canvas c;
    fill_pattern(c);
    draw_zoom_window(c.fb());
    // Black border at offset -1 and 127; grey frame at -2 and 128 (only the visible part here).
    for (int k = 0; k <= 127; k++) {
        EXPECT_EQ(c.at(wx + 127, wy + k), 0u);
        EXPECT_EQ(c.at(wx + k, wy + 127), 0u);
    }
    for (int k = 0; k <= 128; k++) {
        EXPECT_EQ(c.at(wx + 128, wy + k), 0xC0C0C0u);
        EXPECT_EQ(c.at(wx + k, wy + 128), 0xC0C0C0u);
    }
    // Offset 129 is the first pixel beyond the frame and must keep the pattern.
    EXPECT_EQ(c.at(wx + 129, wy + 10), pattern_at(wx + 129, wy + 10));
    EXPECT_EQ(c.at(wx + 10, wy + 129), pattern_at(wx + 10, wy + 129));

    // With the window at the right edge the left side can be checked instead: border at 415, frame
    // at 414, untouched pattern at 413.
    place(300, 100, 416, 0);
    Canvas d;
    fill_pattern(d);
    draw_zoom_window(d.fb());
    EXPECT_EQ(d.at(414, 50), 0xC0C0C0u);
    EXPECT_EQ(d.at(415, 50), 0u);
    EXPECT_EQ(d.at(413, 50), pattern_at(413, 50));
    EXPECT_EQ(d.at(543, 126), 0u); // the grid column after the last block
}

TEST_F(ZoomFixture, OutlinesTheSourceSquareAfterMagnifying) {
    const int sx = 100, sy = 200;
    place(sx, sy, 416, 0);
    Canvas before(0x000000), after(0x000000);
    draw_zoom_window(after.fb());
    // The window and its frame start at column 414, so keeping columns below 400 leaves the source
    // outline alone.
    PixelSet outline;
    for (const auto& p : changed_pixels(before, after))
        if (p.first < 400) outline.insert(p);
    // The outline lies one pixel outside the 16 x 16 source square: columns 99 to 116 and rows 199
    // to 216. The horizontal sides include the corners, so the vertical ones run only from sy to
    // sy + 15.
    PixelSet want;
    for (int x = sx - 1; x <= sx + 16; x++) {
        want.insert({x, sy - 1});
        want.insert({x, sy + 16});
    }
    for (int y = sy; y <= sy + 15; y++) {
        want.insert({sx - 1, y});
        want.insert({sx + 16, y});
    }
    EXPECT_EQ(outline, want);
    for (const auto& p : outline)
        EXPECT_EQ(after.at(p.first, p.second), 0xC0C0C0u); // drawn once
    // The magnified picture shows the black ground, not the outline drawn afterwards.
    for (int k = 0; k < 7; k++)
        EXPECT_EQ(after.at(416 + k, k), 0u);
}

TEST_F(ZoomFixture, SourceAtTheCornerLosesItsLeftAndTopOutline) {
    place(0, 0, 416, 0);
    Canvas before, after;
    draw_zoom_window(after.fb());
    PixelSet outline;
    for (const auto& p : changed_pixels(before, after))
        if (p.first < 400) outline.insert(p);
    // The left and top sides would lie at column and row -1. What remains is row 16 and column 16,
    // which meet at (16, 16): 17 + 16 = 33 pixels.
    PixelSet want;
    for (int x = 0; x <= 16; x++)
        want.insert({x, 16});
    for (int y = 0; y <= 15; y++)
        want.insert({16, y});
    EXPECT_EQ(outline, want);
    EXPECT_EQ(after.at(543, 383), 0u); // nothing wrapped to the far end of a row
}

TEST_F(ZoomFixture, HiddenWhileZoomStateIsZero) {
    place(100, 100, 416, 0);
    // place switched the zoom on; setting the state back leaves a valid position behind, so the
    // state alone must hide the window.
    zoom_state = 0;
    Canvas before, after;
    fill_pattern(before);
    fill_pattern(after);
    draw_zoom_window(after.fb());
    EXPECT_TRUE(changed_pixels(before, after).empty());
}
