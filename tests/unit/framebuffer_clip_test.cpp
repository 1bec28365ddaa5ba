// Every drawing primitive at and beyond each edge of the picture: it writes exactly the pixels
// its rule names that lie inside its clip region, and nothing outside the picture's memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/framebuffer.h"
#include "render/text.h"

namespace {

constexpr size_t GUARD = 4096;
// Its top byte is not zero while the ground's is, so a guard word never looks like an untouched
// pixel.
constexpr uint32_t SENTINEL = 0xA5A5A5A5u;

// A picture with guard words before and after it, and a patterned ground so blends show.
struct GuardedFb {
    // Laid out as GUARD words, the picture, then GUARD words again. The constructor first marks
    // the whole vector and then patterns the middle, so two fresh objects are identical and can be
    // compared after drawing.
    std::vector<uint32_t> words = std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT + 2 * GUARD);
    GuardedFb() {
        std::fill(words.begin(), words.end(), SENTINEL);
        for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; i++)
            fb()[i] = (uint32_t)(i * 2654435761u) & 0x00FFFFFFu;
    }
    // Points at pixel (0, 0), GUARD words into the vector. Slightly negative offsets still land in
    // memory the test owns, where guards_intact can see them.
    Framebuffer fb() { return words.data() + GUARD; }
    bool guards_intact() const {
        // Walks inward from both ends at once: i = 0 looks at the first and last words, i = 4095
        // at the two that touch the picture.
        for (size_t i = 0; i < GUARD; i++)
            if (words[i] != SENTINEL || words[words.size() - 1 - i] != SENTINEL) return false;
        return true;
    }
};

// What w and h mean depends on the user: distance to the far edge for outlines, a pixel count for
// dotted rectangles and images, and the second end point for contrast_line.
struct Rect {
    int x, y, w, h;
};

// Placements at, across and beyond each edge of the screen and of the simulation area.
const Rect rects[] = {
    {0, 0, 20, 10},       {-5, 100, 20, 10},  {-30, 100, 20, 10}, {523, 100, 20, 10},
    {535, 100, 20, 10},   {560, 100, 20, 10}, {100, -5, 20, 10},  {100, -30, 20, 10},
    {100, 433, 20, 10},   {100, 438, 20, 10}, {100, 460, 20, 10}, {100, 378, 20, 10},
    {-10, -10, 600, 500}, {540, 440, 10, 10}, {-8, 436, 12, 12},  {200, 200, -5, 6},
    {200, 200, 6, -5},    {530, 200, 0, 20},  {200, 443, 20, 0},  {-1, -1, 545, 445},
};

bool in_screen(int64_t x, int64_t y) {
    return x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT;
}
// The simulation area has the full screen width but ends at row 383; row 384 still belongs to the
// screen and is closed to the sim primitives.
bool in_sim(int64_t x, int64_t y) {
    return x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < 384;
}

// Applies op to each listed pixel that lies in the clip region, one pixel at a time: the model.
void model(Framebuffer fb, const std::vector<std::pair<int64_t, int64_t>>& pixels, bool sim,
           const std::function<void(uint32_t&)>& op) {
    // Runs op once per list entry, so a pixel listed twice is blended twice. The lists must
    // therefore repeat pixels exactly where the primitive does.
    for (auto [x, y] : pixels)
        if (sim ? in_sim(x, y) : in_screen(x, y)) op(fb[y * SCREEN_WIDTH + x]);
}

std::vector<std::pair<int64_t, int64_t>> outline_pixels(const Rect& r) {
    std::vector<std::pair<int64_t, int64_t>> p;
    // Both ends count: x = 0 with w = 20 gives columns 0 to 20. A negative w gives no horizontal
    // edges, yet the loop below still lists both vertical ones: {200, 200, -5, 6} yields columns
    // 200 and 195 on rows 201 to 205.
    for (int64_t i = r.x; i <= (int64_t)r.x + r.w; i++) {
        p.push_back({i, r.y});
        p.push_back({i, (int64_t)r.y + r.h});
    }
    // Leaves out the corner rows, which the horizontal edges have already listed; a blend would
    // otherwise hit the corners twice. With w = 0 both sides fall on one column, and its pixels
    // are listed twice on purpose.
    for (int64_t j = (int64_t)r.y + 1; j <= (int64_t)r.y + r.h - 1; j++) {
        p.push_back({r.x, j});
        p.push_back({(int64_t)r.x + r.w, j});
    }
    return p;
}

std::vector<std::pair<int64_t, int64_t>> inside_pixels(const Rect& r) {
    std::vector<std::pair<int64_t, int64_t>> p;
    // Strictly between the outline's edges: {0, 0, 20, 10} gives columns 1 to 19 and rows 1 to 9.
    // A width or height of 1 or less gives nothing.
    for (int64_t j = (int64_t)r.y + 1; j <= (int64_t)r.y + r.h - 1; j++)
        for (int64_t i = (int64_t)r.x + 1; i <= (int64_t)r.x + r.w - 1; i++)
            p.push_back({i, j});
    return p;
}

std::vector<std::pair<int64_t, int64_t>> dotted_rect_pixels(const Rect& r) {
    std::vector<std::pair<int64_t, int64_t>> p;
    // Here w and h are counts, so the far edges lie at w - 1 and h - 1. {0, 0, 20, 10} gives
    // columns 0, 2 up to 18 on rows 0 and 9.
    for (int64_t i = 0; i < r.w; i += 2) {
        p.push_back({r.x + i, r.y});
        p.push_back({r.x + i, (int64_t)r.y + r.h - 1});
    }
    // Starts at 2 because row 0 is already listed: rows 2, 4, 6 and 8 at columns 0 and 19 in the
    // same example.
    for (int64_t j = 2; j < r.h; j += 2) {
        p.push_back({r.x, r.y + j});
        p.push_back({(int64_t)r.x + r.w - 1, r.y + j});
    }
    return p;
}

auto blend_op(int r, int g, int b, int a) {
    // Captures the colour by value, as the function outlives this call. It uses the renderer's own
    // blend_word, so these tests check which pixels are written and how often, not the blend
    // arithmetic.
    return [=](uint32_t& p) { p = blend_word(p, r, g, b, a); };
}

void expect_same(const char* what, const Rect& r, GuardedFb& got, GuardedFb& want) {
    // A fatal failure leaves this helper but not the calling loop, so the remaining shapes are
    // still tried.
    ASSERT_TRUE(got.guards_intact())
        << what << " at " << r.x << "," << r.y << " " << r.w << "x" << r.h;
    int diffs = 0;
    // Counts the differences first, so a misplaced shape gives one message instead of thousands.
    for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; i++)
        diffs += got.fb()[i] != want.fb()[i];
    EXPECT_EQ(diffs, 0) << what << " at " << r.x << "," << r.y << " " << r.w << "x" << r.h;
}

} // namespace

TEST(Clipping, ShapesWriteExactlyTheirClippedPixels) {
    // Pairs a call of the real primitive with the model of its rule. The bool passed to model
    // picks the clip region: false for the screen, true for the simulation area.
    struct Primitive {
        const char* name;
        std::function<void(Framebuffer, const Rect&)> draw;
        std::function<void(Framebuffer, const Rect&)> expect;
    } primitives[] = {
        {"draw_rect",
         [](Framebuffer fb, const Rect& r) { draw_rect(fb, r.x, r.y, r.w, r.h, 1, 2, 3); },
         [](Framebuffer fb, const Rect& r) {
             model(fb, outline_pixels(r), false, [](uint32_t& p) { p = 0x010203; });
         }},
        {"draw_rect_blend",
         [](Framebuffer fb, const Rect& r) {
             draw_rect_blend(fb, r.x, r.y, r.w, r.h, 9, 99, 199, 77);
         },
         [](Framebuffer fb, const Rect& r) {
             model(fb, outline_pixels(r), false, blend_op(9, 99, 199, 77));
         }},
        {"fill_rect_blend",
         [](Framebuffer fb, const Rect& r) {
             fill_rect_blend(fb, r.x, r.y, r.w, r.h, 200, 10, 10, 128);
         },
         [](Framebuffer fb, const Rect& r) {
             model(fb, inside_pixels(r), false, blend_op(200, 10, 10, 128));
         }},
        {"clear_rect_inside",
         [](Framebuffer fb, const Rect& r) { clear_rect_inside(fb, r.x, r.y, r.w, r.h); },
         [](Framebuffer fb, const Rect& r) {
             model(fb, inside_pixels(r), false, [](uint32_t& p) { p = 0; });
         }},
        {"draw_dotted_vline",
         [](Framebuffer fb, const Rect& r) {
             draw_dotted_vline(fb, r.x, r.y, r.h, 50, 60, 70, 200);
         },
         [](Framebuffer fb, const Rect& r) {
             std::vector<std::pair<int64_t, int64_t>> p;
             // The end is included: h = 10 gives the six offsets 0 to 10, h = 0 gives one pixel
             // and a negative h none.
             for (int64_t j = 0; j <= r.h; j += 2)
                 p.push_back({r.x, r.y + j});
             model(fb, p, false, blend_op(50, 60, 70, 200));
         }},
        {"contrast_dotted_rect",
         [](Framebuffer fb, const Rect& r) { contrast_dotted_rect(fb, r.x, r.y, r.w, r.h); },
         [](Framebuffer fb, const Rect& r) {
             model(fb, dotted_rect_pixels(r), true, [](uint32_t& p) { p = contrast_word(p); });
         }},
        {"blend_pixel",
         [](Framebuffer fb, const Rect& r) { blend_pixel(fb, r.x, r.y, 1, 2, 3, 100); },
         [](Framebuffer fb, const Rect& r) {
             model(fb, {{r.x, r.y}}, false, blend_op(1, 2, 3, 100));
         }},
        {"sim_blend_pixel",
         [](Framebuffer fb, const Rect& r) { sim_blend_pixel(fb, r.x, r.y + r.h, 1, 2, 3, 100); },
         [](Framebuffer fb, const Rect& r) {
             // Using the bottom edge takes single pixels across more borders: {100, 378, 20, 10}
             // lands on row 388, below the simulation area although its top is inside.
             model(fb, {{r.x, (int64_t)r.y + r.h}}, true, blend_op(1, 2, 3, 100));
         }},
        {"sim_add_pixel",
         [](Framebuffer fb, const Rect& r) {
             sim_add_pixel(fb, r.x + r.w, r.y + r.h, 90, 80, 70, 60);
         },
         [](Framebuffer fb, const Rect& r) {
             model(fb, {{(int64_t)r.x + r.w, (int64_t)r.y + r.h}}, true,
                   [](uint32_t& p) { p = add_word(p, 90, 80, 70, 60); });
         }},
        {"contrast_pixel",
         [](Framebuffer fb, const Rect& r) { contrast_pixel(fb, r.x + r.w, r.y); },
         [](Framebuffer fb, const Rect& r) {
             model(fb, {{(int64_t)r.x + r.w, r.y}}, true,
                   [](uint32_t& p) { p = contrast_word(p); });
         }},
    };
    for (const Primitive& prim : primitives)
        for (const Rect& r : rects) {
            // Fresh pictures for each pairing, so that an earlier shape cannot cover up a wrong
            // pixel.
            GuardedFb got, want;
            prim.draw(got.fb(), r);
            prim.expect(want.fb(), r);
            expect_same(prim.name, r, got, want);
        }
}

TEST(Clipping, BlitImageAtEveryEdge) {
    for (const Rect& r : rects) {
        // An image needs positive sizes: 6 by -5 would turn into an enormous size_t in the
        // allocation below.
        if (r.w <= 0 || r.h <= 0) continue;
        std::vector<uint32_t> image((size_t)r.w * r.h);
        for (size_t i = 0; i < image.size(); i++)
            image[i] = (uint32_t)(i * 40503u) & 0xFFFFFF;
        // The two alphas take different paths: 255 copies the image word as it is, 100 blends it
        // with the ground.
        for (int a : {255, 100}) {
            GuardedFb got, want;
            blit_image(got.fb(), image.data(), r.x, r.y, r.w, r.h, a);
            for (int j = 0; j < r.h; j++)
                for (int i = 0; i < r.w; i++) {
                    int64_t x = (int64_t)r.x + i, y = (int64_t)r.y + j;
                    if (!in_screen(x, y)) continue;
                    // The source index comes from the unclipped i and j. With r.x = -5, screen
                    // column 0 must show image column 5, not column 0.
                    uint32_t c = image[(size_t)j * r.w + i];
                    uint32_t& p = want.fb()[y * SCREEN_WIDTH + x];
                    p = a == 255 ? c : blend_word(p, c >> 16, (c >> 8) & 255, c & 255, a);
                }
            expect_same("blit_image", r, got, want);
        }
    }
}

TEST(Clipping, ContrastLineStopsAtTheSimulationArea) {
    // In these entries w and h hold the second end point, not a size.
    const Rect lines[] = {{-20, -10, 600, 500}, {-50, 380, 700, 390},  {10, 10, 10, 10},
                          {543, 0, -600, 383},  {270, -100, 270, 600}, {0, 383, 543, 384}};
    for (const Rect& l : lines) {
        GuardedFb got, want;
        contrast_line(got.fb(), l.x, l.y, l.w, l.h);
        // The line's rule followed pixel by pixel, each pixel tested against the area.
        int dx = l.w - l.x, dy = l.h - l.y;
        // The line advances one pixel at a time along its longer axis, the major one; an exact
        // diagonal counts as not steep.
        bool steep = std::abs(dx) < std::abs(dy);
        int ma1 = steep ? l.y : l.x, mi1 = steep ? l.x : l.y, ma2 = steep ? l.h : l.w,
            mi2 = steep ? l.w : l.h;
        // Major and minor ends are swapped together, so the walk always runs upward and the
        // drawing direction does not change which pixels are hit.
        if (ma2 < ma1) std::swap(ma1, ma2), std::swap(mi1, mi2);
        // The single point {10, 10, 10, 10} has no length, and the test for equal ends avoids 0 /
        // 0.
        float slope = ma2 == ma1 ? 0.0f : (float)std::abs(mi2 - mi1) / (float)(ma2 - ma1);
        int step = mi1 < mi2 ? 1 : -1, minor = mi1;
        float err = 0.0f;
        for (int m = ma1; m <= ma2; m++) {
            int x = steep ? minor : m, y = steep ? m : minor;
            if (in_sim(x, y)) {
                uint32_t& p = want.fb()[y * SCREEN_WIDTH + x];
                p = contrast_word(p);
            }
            // The error builds up outside the area too, so the line enters at the right place. For
            // {0, 383, 543, 384} the slope is 1/543; after 272 columns the sum passes 0.5, so
            // columns 0 to 271 lie on row 383 and the rest on row 384, where nothing may be drawn.
            err += slope;
            if (err >= 0.5f) err -= 1.0f, minor += step;
        }
        expect_same("contrast_line", l, got, want);
    }
}

TEST(Clipping, TextAtEveryEdgeMatchesTheSameTextDrawnInside) {
    const char* texts[] = {"Clipped text WM@", "\x80\x85\x86\x95\x96", "caf\xC3\xA9"};
    const Rect places[] = {{-3, 100, 0, 0},   {-40, 100, 0, 0},   {520, 100, 0, 0},
                           {540, 100, 0, 0},  {100, -4, 0, 0},    {100, -9, 0, 0},
                           {100, 438, 0, 0},  {100, 443, 0, 0},   {-10, -5, 0, 0},
                           {530, 439, 0, 0},  {-100000, 5, 0, 0}, {100000, 5, 0, 0},
                           {5, 100000, 0, 0}, {5, -100000, 0, 0}};
    for (const char* t : texts) {
        GuardedFb inside_fb;
        std::fill(inside_fb.fb(), inside_fb.fb() + SCREEN_WIDTH * SCREEN_HEIGHT, 0x102030u);
        const int ix = 100, iy = 200;
        // The reference copy is drawn away from the edges, and its end gives the advance that each
        // clipped copy must match.
        int end = draw_text(inside_fb.fb(), ix, iy, t, 255, 200, 100, 255);
        int advance = end - ix;
        for (const Rect& at : places) {
            GuardedFb got;
            std::fill(got.fb(), got.fb() + SCREEN_WIDTH * SCREEN_HEIGHT, 0x102030u);
            // Clipping must not shorten the advance: text at x = -100000 still returns -100000 +
            // advance, though none of it shows.
            EXPECT_EQ(draw_text(got.fb(), at.x, at.y, t, 255, 200, 100, 255), at.x + advance);
            ASSERT_TRUE(got.guards_intact()) << t << " at " << at.x << "," << at.y;
            int diffs = 0;
            for (int y = 0; y < SCREEN_HEIGHT; y++)
                for (int x = 0; x < SCREEN_WIDTH; x++) {
                    // Maps a screen pixel back to the reference copy. For text at x = -3, screen
                    // column 0 corresponds to reference column 103, the fourth column of the text.
                    int64_t sx = (int64_t)x - at.x + ix, sy = (int64_t)y - at.y + iy;
                    bool in_text =
                        sx >= ix && sx < ix + advance && sy >= iy && sy < iy + FONT_HEIGHT;
                    // Outside the box of advance by FONT_HEIGHT the plain ground is expected, so a
                    // glyph that spills over its box also counts as a difference.
                    uint32_t want = in_text ? inside_fb.fb()[sy * SCREEN_WIDTH + sx] : 0x102030u;
                    diffs += got.fb()[y * SCREEN_WIDTH + x] != want;
                }
            EXPECT_EQ(diffs, 0) << t << " at " << at.x << "," << at.y;
        }
    }
}

TEST(Clipping, ExtremeCoordinatesStayInsideThePicture) {
    // Sizes near the integer limits: no overflow, no write outside, and only the screen's
    // pixels are visited (this would take minutes otherwise).
    const Rect extremes[] = {{INT_MIN / 2, INT_MIN / 2, INT_MAX, INT_MAX},
                             {-1000000000, -1000000000, 2000000000, 2000000000},
                             {INT_MAX - 5, INT_MAX - 5, INT_MAX, INT_MAX},
                             {INT_MIN + 5, 10, INT_MAX, 5},
                             {10, INT_MIN + 5, 5, INT_MAX}};
    for (const Rect& r : extremes) {
        // One picture serves all the calls, because only the guards are checked here and not the
        // pixels.
        GuardedFb f;
        draw_rect(f.fb(), r.x, r.y, r.w, r.h, 1, 1, 1);
        draw_rect_blend(f.fb(), r.x, r.y, r.w, r.h, 1, 1, 1, 9);
        fill_rect_blend(f.fb(), r.x, r.y, r.w, r.h, 1, 1, 1, 9);
        clear_rect_inside(f.fb(), r.x, r.y, r.w, r.h);
        // The column stays at 20, so the long run of rows is clipped on a visible column even
        // where r.x is far off the screen.
        draw_dotted_vline(f.fb(), 20, r.y, r.h, 1, 1, 1, 9);
        draw_text(f.fb(), r.x, r.y, "edge", 255, 255, 255, 255);
        EXPECT_TRUE(f.guards_intact()) << r.x << "," << r.y;
    }
    // A box covering everything clears all of it.
    GuardedFb f;
    // The far edges lie at -1000000000 + 2000000000 = 1000000000, so the whole screen is strictly
    // inside the box and no outline pixel is left uncleared.
    clear_rect_inside(f.fb(), -1000000000, -1000000000, 2000000000, 2000000000);
    for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; i++)
        ASSERT_EQ(f.fb()[i], 0u) << i;
}
