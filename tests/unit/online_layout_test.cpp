#include <gtest/gtest.h>

#include <string>

#include "app/online_browser.h"
#include "render/text.h"

// A title of exactly the given inked width built from narrow and wide glyphs.
static std::string title_of_width(int target) {
    // Widths are measured, so this works with whatever font is linked.
    std::string s;
    while (text_width((s + "i").c_str()) <= target)
        s += "i";
    for (char c : std::string("abcdefghijklmnopqrstuvwxyz!.:'")) {
        std::string t = s.substr(0, s.size() - 1) + c;
        if (!s.empty() && text_width(t.c_str()) == target) return t;
    }
    return s;
}

TEST(BrowserLayout, GridCells) {
    struct Case {
        int index;
        bool front;
        int column, row, X, T;
    } cases[] = {
        {0, false, 0, 0, 95, 33},    {4, false, 4, 0, 527, 33}, {5, false, 0, 1, 95, 132},
        {19, false, 4, 3, 527, 330}, {0, true, 0, 1, 95, 132},  {14, true, 4, 3, 527, 330},
    };
    for (const Case& c : cases) {
        SaveCell s = save_cell(c.index, c.front);
        EXPECT_EQ(s.column, c.column) << c.index;
        EXPECT_EQ(s.row, c.row) << c.index;
        EXPECT_EQ(s.X, c.X) << c.index;
        EXPECT_EQ(s.T, c.T) << c.index;
    }
}

TEST(BrowserLayout, TitleIsCutPast99Pixels) {
    std::string t99 = title_of_width(99);
    ASSERT_EQ(text_width(t99.c_str()), 99);
    EXPECT_EQ(shown_title(t99), t99);
    std::string t100 = title_of_width(100);
    ASSERT_EQ(text_width(t100.c_str()), 100);
    std::string cut = shown_title(t100);
    ASSERT_GE(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    // Cut before the first character whose middle lies past 92 pixels.
    std::string kept = cut.substr(0, cut.size() - 3);
    EXPECT_EQ(t100.compare(0, kept.size(), kept), 0);
    int run = text_width(kept.c_str()) + 1;
    int next = char_width((unsigned char)t100[kept.size()]);
    EXPECT_GT(run + next / 2, 92);
    if (!kept.empty()) {
        int before = text_width(kept.substr(0, kept.size() - 1).c_str()) + 1;
        EXPECT_LE(before + char_width((unsigned char)kept.back()) / 2, 92);
    }
}

TEST(BrowserLayout, TagBrightness) {
    struct Case {
        int count, first, b;
    } cases[] = {{10, 10, 255}, {5, 10, 191},  {0, 10, 127},
                 {3, 0, 192},   {40, 10, 255}, {1, 3, 169}};
    for (const Case& c : cases)
        EXPECT_EQ(tag_brightness(c.count, c.first), c.b) << c.count;
}

TEST(BrowserLayout, TagCells) {
    EXPECT_EQ(tag_text_x(0, 9), 49);
    EXPECT_EQ(tag_text_x(2, 200), 216 + 2);
    struct Case {
        int x, y, cell;
    } cases[] = {{0, 46, 0},   {107, 59, 0}, {108, 46, 1},  {539, 60, 9}, {0, 45, -1},
                 {0, 129, 25}, {0, 130, -1}, {540, 50, -1}, {-1, 50, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(tag_cell_at(c.x, c.y), c.cell) << c.x << "," << c.y;
}

TEST(BrowserLayout, HoverRegions) {
    SaveCell c = save_cell(0, false); // X 95, T 33
    std::string author = "bob";
    AuthorSpan a = author_span(c, author);
    EXPECT_EQ(a.width, text_width("bob"));
    EXPECT_EQ(a.x, 95 - 41 - a.width / 2);
    struct Case {
        int x, y;
        bool del_shown;
        bool box, author, del;
    } cases[] = {
        {7, 37, false, true, false, false},    // top-left corner of the box
        {102, 133, false, true, false, false}, // bottom-right corner
        {6, 37, false, false, false, false},
        {103, 60, false, false, false, false},
        {95, 33, true, false, false, true},  // on the delete button: the save is not hovered
        {95, 40, false, true, false, false}, // the same spot without a delete button
        {105, 43, true, false, false, true},
        {a.x, 121, false, true, true, false},
        {a.x + a.width, 134, false, false, true, false}, // author reaches one row below the box
        {a.x, 120, false, true, false, false},
    };
    for (const Case& k : cases) {
        SaveHover h = save_hover(c, author, k.del_shown, k.x, k.y);
        EXPECT_EQ(h.box, k.box) << k.x << "," << k.y;
        EXPECT_EQ(h.author, k.author) << k.x << "," << k.y;
        EXPECT_EQ(h.del, k.del) << k.x << "," << k.y;
    }
}

TEST(BrowserLayout, PopupPlacement) {
    struct Case {
        int w, column, row;
        int x0, y0, inner, ww;
        bool wide;
    } cases[] = {
        {50, 2, 1, 216 + 54 - 90, 91, 182, 181, false},
        {50, 0, 0, 2, 32, 182, 181, false}, // raised to the left and top limits
        {50, 4, 3, 541 - 181, 283, 182, 181, false},
        {180, 1, 2, 108 + 54 - 90, 190, 182, 181, false},
        {181, 1, 2, 108 + 54 - 90, 190, 182, 181, true}, // the same box, measured from its title
        {300, 0, 1, 2, 91, 301, 300, true},
        {300, 4, 1, 241, 91, 301, 300, true},
        {200, 2, 1, 270 - 100, 91, 201, 200, true},
        // Wider than the screen allows: the widest popup, from the left edge to the right.
        {539, 2, 1, 2, 91, 540, 539, true},
        {540, 2, 1, 2, 91, 540, 539, true},
        {20000, 4, 3, 2, 283, 540, 539, true},
        {2000000000, 0, 0, 2, 32, 540, 539, true},
    };
    for (const Case& c : cases) {
        PopupGeometry p = popup_geometry(c.w, c.column, c.row);
        EXPECT_EQ(p.x0, c.x0) << c.w << " " << c.column;
        EXPECT_EQ(p.y0, c.y0) << c.w << " " << c.row;
        EXPECT_EQ(p.inner_width, c.inner);
        EXPECT_EQ(p.w, c.ww);
        EXPECT_EQ(p.wide, c.wide);
        EXPECT_EQ(p.cut, c.w > POPUP_MAX_W);
        // The frame (x0 - 2 .. x0 - 2 + inner + 3) always lies on the screen.
        EXPECT_GE(p.x0 - 2, 0) << c.w;
        EXPECT_LE(p.x0 - 2 + p.inner_width + 3, SCREEN_WIDTH - 1) << c.w;
    }
}

TEST(BrowserLayout, VoteBadgeEndsAtXPlus3) {
    SaveCell c = save_cell(0, false);
    for (int votes : {0, 7, 42, 12345}) {
        int digits = (int)std::to_string(votes).size();
        int w = char_width(0xBB) + digits * char_width(0xBC) + char_width(0xB9) + char_width(0xBA);
        EXPECT_EQ(vote_badge_x(c, votes) + w, c.X + 3) << votes;
    }
}
