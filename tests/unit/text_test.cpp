#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "render/text.h"

namespace {
struct Fb {
    std::vector<uint32_t> px = std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0);
    uint32_t& at(int x, int y) { return px[y * SCREEN_WIDTH + x]; }
    Framebuffer fb() { return px.data(); }
    // Columns x0.. that hold any non-black pixel in rows y0 .. y0 + 9.
    int inked(int x0, int x1, int y0) {
        int n = 0;
        for (int y = y0; y < y0 + FONT_HEIGHT; y++)
            for (int x = x0; x < x1; x++)
                n += at(x, y) != 0;
        return n;
    }
};

// Coverage value of pixel k of a glyph record's stream.
int coverage(int code, int row, int col) {
    const uint8_t* rec = font_glyphs + font_offsets[code];
    int i = row * (int8_t)rec[0] + col;
    return (rec[1 + i / 4] >> (2 * (i % 4))) & 3;
}

// The source tree: from the environment, else from where this file was compiled.
std::string source_dir() {
    if (const char* d = std::getenv("GRANULON_SOURCE_DIR")) return d;
    std::string f = __FILE__;
    size_t at = f.rfind("/tests/unit/");
    return at == std::string::npos ? "." : f.substr(0, at);
}
} // namespace

TEST(Font, WidthsByCharacter) {
    struct {
        int width;
        const char* chars;
    } rows[] = {
        {2, "|"},
        {3, "!'.:r`"},
        {4, "(),;I[]^fijlt{}"},
        {5, " \"-1\\abcdeghknopqsuvxyz"},
        {6, "#$&*+/023456789<=>?ABCDEFGHJLPRSTVY_mw~"},
        {7, "%KNOQUXZ"},
        {8, "MW@"},
    };
    int seen = 0;
    for (auto& r : rows)
        for (const char* c = r.chars; *c; c++, seen++)
            EXPECT_EQ(char_width((unsigned char)*c), r.width) << "'" << *c << "'";
    EXPECT_EQ(seen, 95); // every printable character is listed once
}

TEST(Font, IconWidths) {
    const int icons[62] = {4,  8,  12, 12, 10, 12, 10, 10, 10, 10, 10, 10, 10, 12, 6, 10,
                           10, 10, 10, 8,  11, 11, 12, 12, 9,  9,  9,  9,  9,  9,  9, 9,
                           9,  9,  9,  10, 11, 11, 8,  10, 10, 10, 10, 9,  4,  3,  3, 5,
                           5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  4,  3,  3,  5};
    for (int i = 0; i < 62; i++)
        EXPECT_EQ(char_width(127 + i), icons[i]) << 127 + i;
}

TEST(Font, SharedRecordsAndBlockSize) {
    for (int c = 0; c <= 32; c++)
        EXPECT_EQ(font_offsets[c], 0) << c;
    EXPECT_EQ(font_glyphs[0], 5);
    for (int i = 1; i <= 13; i++)
        EXPECT_EQ(font_glyphs[i], 0) << "the first record is blank";
    // Codes the font lacks share the placeholder, the last record: a visible hollow box.
    const int placeholder = FONT_GLYPHS_SIZE - 16;
    for (int c = 189; c < 256; c++) {
        EXPECT_EQ(font_offsets[c], placeholder) << c;
        EXPECT_EQ(char_width(c), 6);
    }
    // Records follow each other without gaps, each ceil(10 w / 4) data bytes long.
    for (int c = 33; c <= 188; c++) {
        int w = char_width(c - 1);
        EXPECT_EQ(font_offsets[c], font_offsets[c - 1] + 1 + (10 * w + 3) / 4) << c;
    }
    EXPECT_EQ(font_offsets[188] + 1 + (10 * char_width(188) + 3) / 4, placeholder);
}

TEST(Font, CharactersOutsideTheFontDrawAVisibleBox) {
    std::vector<uint32_t> fb(SCREEN_WIDTH * SCREEN_HEIGHT, 0);
    for (int code : {189, 200, 0xE9, 255}) {
        std::fill(fb.begin(), fb.end(), 0);
        EXPECT_EQ(draw_char(fb.data(), 10, 10, code, 255, 255, 255, 255), 16);
        // The box's corners and sides are lit, its middle is not.
        EXPECT_EQ(fb[10 * SCREEN_WIDTH + 10], 0xFFFFFFu) << code;
        EXPECT_EQ(fb[16 * SCREEN_WIDTH + 14], 0xFFFFFFu) << code;
        EXPECT_EQ(fb[13 * SCREEN_WIDTH + 12], 0u) << code;
    }
    const char title[] = {'a', (char)0xE9, (char)0xFF, 'b', 0};
    EXPECT_EQ(text_width(title), 5 + 6 + 6 + 5 - 1);
}

TEST(Font, RecordOfA) {
    const uint8_t want[16] = {6,    0x74, 0xD0, 0x1D, 0x47, 0x33, 0x30, 0xFF,
                              0x33, 0x30, 0x03, 0x03, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(font_glyphs + font_offsets['A'], want, 16), 0);
    const char* rows[10] = {".131..", "13131.", "31.13.", "3...3.", "33333.",
                            "3...3.", "3...3.", "......", "......", "......"};
    for (int r = 0; r < 10; r++)
        for (int k = 0; k < 6; k++) {
            int v = rows[r][k] == '.' ? 0 : rows[r][k] - '0';
            EXPECT_EQ(coverage('A', r, k), v) << r << "," << k;
        }
}

// The committed records must be exactly what the art file packs to (the art is the source).
TEST(Font, DataMatchesArt) {
    std::ifstream in(source_dir() + "/render/font_art.txt");
    ASSERT_TRUE(in) << "render/font_art.txt not found";
    std::map<int, std::vector<std::string>> art;
    std::string line;
    int code = -1;
    while (std::getline(in, line)) {
        if (line.rfind("@ ", 0) == 0) {
            code = std::atoi(line.c_str() + 2);
            art[code];
        } else if (code >= 0 && !line.empty()) {
            art[code].push_back(line);
        }
    }
    ASSERT_EQ(art.size(), 158u); // codes 32 to 188 and the placeholder, 189
    const std::string levels = ".:+#";
    for (auto& [c, rows] : art) {
        int w = char_width(c);
        for (int r = 0; r < 10; r++)
            for (int k = 0; k < w; k++) {
                int v = r < (int)rows.size() ? (int)levels.find(rows[r][k]) : 0;
                ASSERT_EQ(coverage(c, r, k), v) << "glyph " << c << " row " << r << " col " << k;
            }
    }
}

TEST(Font, GlyphsUseTheirCellAndAntialias) {
    int partial = 0;
    for (int c = 33; c <= 188; c++) {
        int w = char_width(c), ink = 0;
        for (int r = 0; r < 10; r++)
            for (int k = 0; k < w; k++) {
                int v = coverage(c, r, k);
                ink += v != 0;
                partial += v == 1 || v == 2;
            }
        EXPECT_GT(ink, 0) << "glyph " << c << " is blank";
    }
    EXPECT_GT(partial, 300); // letters and icons are smoothed, not just on/off
}

TEST(TextMeasure, Widths) {
    EXPECT_EQ(text_width(""), -1);
    EXPECT_EQ(text_width("a"), 4);
    EXPECT_EQ(text_width("ab"), 9);
    EXPECT_EQ(text_width("\xbd\xff"), 11); // codes above 188 measure as the placeholder
    EXPECT_EQ(text_width("\n\b"), 9);      // only draw_text interprets these
    EXPECT_EQ(text_width_n("abc", 2), 9);
    EXPECT_EQ(text_width_n("abc", 10), text_width("abc"));
    EXPECT_EQ(text_width("abc"), 14);
    EXPECT_EQ(text_width_n("", 3), -1);
    EXPECT_EQ(text_width_n("abc", 0), -1);
    EXPECT_EQ(text_advance(""), 0);
    EXPECT_EQ(text_advance("M|"), 10);
}

TEST(TextMeasure, IndexAt) {
    struct {
        const char* text;
        int px, want;
    } cases[] = {
        {"ab", 2, 0}, {"ab", 3, 1}, {"ab", 100, 2}, {"ab", -5, 0}, {"", 7, 0},    {"ab", 7, 1},
        {"ab", 8, 2}, {"Mi", 4, 0}, {"Mi", 5, 1},   {"Mi", 10, 1}, {"Mi", 11, 2},
    };
    for (auto& c : cases)
        EXPECT_EQ(text_index_at(c.text, c.px), c.want) << c.text << " " << c.px;
}

TEST(TextDraw, CharAlphaRule) {
    Fb f;
    // '|' is full coverage in column 0 of rows 0..8 and blank in column 1.
    for (int y = 0; y < 10; y++)
        f.at(41, 10 + y) = 0xFFFFFF;
    EXPECT_EQ(draw_char(f.fb(), 40, 10, '|', 255, 0, 0, 255), 42);
    EXPECT_EQ(f.at(40, 10), 0xFF0000u);
    EXPECT_EQ(f.at(41, 10), 0xFEFEFEu); // a blank cell still blends with alpha 0
    EXPECT_EQ(f.at(40, 19), 0u);
    f.at(50, 10) = 0;
    draw_char(f.fb(), 50, 10, '|', 255, 255, 255, 128);
    EXPECT_EQ(f.at(50, 10), 0x7F7F7Fu); // alpha 128 * 3 / 3, blended
    // Coverage 1 of the A's apex row: alpha 255 * 1 / 3 = 85.
    draw_char(f.fb(), 100, 100, 'A', 255, 255, 255, 255);
    EXPECT_EQ(f.at(101, 100), 0x545454u);
    EXPECT_EQ(f.at(102, 100), 0xFFFFFFu);
}

TEST(TextDraw, ClipsAndPlaceholder) {
    Fb f;
    EXPECT_EQ(draw_char(f.fb(), -3, -4, 'W', 255, 255, 255, 255), 5);
    EXPECT_EQ(draw_char(f.fb(), 540, 440, 'W', 255, 255, 255, 255), 548);
    Fb g;
    EXPECT_EQ(draw_char(g.fb(), 10, 10, 200, 255, 255, 255, 255), 16);
    EXPECT_EQ(draw_char(g.fb(), 10, 30, 0x1FF, 255, 255, 255, 255), 16); // byte value 255
    EXPECT_GT(g.inked(10, 16, 10), 0);
    EXPECT_EQ(g.inked(10, 16, 10), g.inked(10, 16, 30));
    EXPECT_EQ(f.inked(0, 10, 0), f.inked(0, 5, 0));
    EXPECT_GT(f.inked(0, 5, 0), 0);
    EXPECT_GT(f.inked(540, 544, 434), 0);
}

TEST(TextDraw, NewlinesAndEscapes) {
    Fb f, g;
    const int x = 30, y = 40;
    EXPECT_EQ(draw_text(f.fb(), x, y, "ab\ncd", 255, 255, 255, 255), x + 10);
    draw_char(g.fb(), x, y, 'a', 255, 255, 255, 255);
    draw_char(g.fb(), x + 5, y, 'b', 255, 255, 255, 255);
    draw_char(g.fb(), x, y + 12, 'c', 255, 255, 255, 255);
    draw_char(g.fb(), x + 5, y + 12, 'd', 255, 255, 255, 255);
    EXPECT_EQ(f.px, g.px);

    struct {
        const char* text;
        uint32_t colour; // of the glyph's full-coverage pixels
        int advance;
    } cases[] = {
        {"\bra", 0xFF0000, 5}, {"\bba", 0x0000FF, 5}, {"\bga", 0xC0C0C0, 5}, {"\boa", 0xFFD820, 5},
        {"\bwa", 0xFFFFFF, 5}, {"\bxa", 0x102030, 5}, {"a\b", 0x102030, 5},  {"\b", 0, 0},
    };
    for (auto& c : cases) {
        Fb h;
        EXPECT_EQ(draw_text(h.fb(), 0, 0, c.text, 0x10, 0x20, 0x30, 255), c.advance) << c.text;
        if (c.advance) {
            EXPECT_EQ(h.at(1, 2), c.colour) << c.text; // row 2 of the a is .###.
        }
    }
    // An escape changes the colour only: alpha stays.
    Fb h;
    draw_text(h.fb(), 0, 0, "\bwa", 0, 0, 0, 128);
    EXPECT_EQ(h.at(1, 2), 0x7F7F7Fu);
}

TEST(TextDraw, EllipsisBoundary) {
    const char* text = "abcdefgh"; // summed widths 5 * 6 + 4 + 5 = 39 ("f" is 4)
    int sum = text_advance(text);
    ASSERT_EQ(sum, 39);
    Fb whole, fits;
    EXPECT_EQ(draw_text_ellipsis(fits.fb(), 10, 10, sum, text, 255, 255, 255, 255), 10 + sum);
    draw_text(whole.fb(), 10, 10, text, 255, 255, 255, 255);
    EXPECT_EQ(fits.px, whole.px);

    // One pixel less: the tail gives way to three dots at pen, pen + 3, pen + 6.
    Fb cut, want;
    int end = draw_text_ellipsis(cut.fb(), 10, 10, sum - 1, text, 255, 255, 255, 255);
    int pen = 10;
    // Characters are drawn while they end before limit = x + max_width - 5.
    for (const char* s = text; *s; s++) {
        int w = char_width(*s);
        if (pen + w >= 10 + sum - 1 - 5) break;
        pen = draw_char(want.fb(), pen, 10, *s, 255, 255, 255, 255);
    }
    for (int i = 0; i < 3; i++)
        draw_char(want.fb(), pen + 3 * i, 10, '.', 255, 255, 255, 255);
    EXPECT_EQ(end, pen);
    EXPECT_EQ(cut.px, want.px);
    EXPECT_LT(pen, 10 + sum);

    // Newlines are not interpreted: they draw as 5-pixel blanks on the same row.
    Fb nl;
    EXPECT_EQ(draw_text_ellipsis(nl.fb(), 0, 0, 100, "a\nb", 255, 255, 255, 255), 15);
    EXPECT_EQ(nl.inked(0, 544, 12), 0);
}

TEST(TextDraw, BusyMessageGeometry) {
    struct {
        const char* text;
    } cases[] = {{""}, {"Loading..."}};
    for (auto& c : cases) {
        Fb f;
        for (uint32_t& p : f.px)
            p = 0x123456;
        show_busy_message(f.fb(), c.text);
        int w = text_advance(c.text);
        int bx = (544 - (w + 15)) / 2;
        if (!*c.text) {
            EXPECT_EQ(bx, 264);
        }
        // Outline from (bx, 180) to (bx + w + 15, 204): a (w + 16) by 25 pixel box.
        EXPECT_EQ(f.at(bx, 180), 0xC0C0C0u);
        EXPECT_EQ(f.at(bx + w + 15, 204), 0xC0C0C0u);
        EXPECT_EQ(f.at(bx, 204), 0xC0C0C0u);
        EXPECT_EQ(f.at(bx + w + 16, 180), 0u); // cleared, not outlined
        EXPECT_EQ(f.at(bx - 1, 179), 0u);
        EXPECT_EQ(f.at(bx + w + 16, 205), 0u);
        EXPECT_EQ(f.at(bx - 2, 190), 0x123456u);
        EXPECT_EQ(f.at(bx + w + 17, 190), 0x123456u);
        EXPECT_EQ(f.at(bx + 3, 178), 0x123456u);
        EXPECT_EQ(f.at(bx + 3, 206), 0x123456u);
    }
    // A message wider than the Framebuffer is clipped at both edges instead of writing past them.
    Fb wide;
    std::string long_text(120, 'W');
    for (uint32_t& p : wide.px)
        p = 0x123456;
    show_busy_message(wide.fb(), long_text.c_str());
    EXPECT_EQ(wide.at(0, 179), 0u);
    EXPECT_EQ(wide.at(543, 179), 0u);
    EXPECT_EQ(wide.at(0, 178), 0x123456u);
    EXPECT_EQ(wide.at(543, 206), 0x123456u);
    // The text sits at (bx + 8, 188) in light blue-grey.
    Fb f;
    show_busy_message(f.fb(), "|");
    int bx = (544 - 17) / 2;
    EXPECT_EQ(f.at(bx + 8, 188), 0xC0C0F0u);
}

// Renders every glyph 32..188 white on black into <build>/font_specimen.ppm for a person to
// look at (enlarged three times).
TEST(Font, Specimen) {
    Fb f;
    int x = 4, y = 4;
    for (int c = 32; c <= 188; c++) {
        if (x + char_width(c) + 3 > 260 || c == 127) {
            x = 4;
            y += 16;
        }
        x = draw_char(f.fb(), x, y, c, 255, 255, 255, 255) + 3;
    }
    draw_text(f.fb(), 4, y + 20, "The quick brown fox jumps over the lazy dog. 0123456789", 255,
              255, 255, 255);
    draw_text(f.fb(), 4, y + 32, "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG! (a+b)*c=[d]", 255,
              255, 255, 255);
    draw_text(f.fb(), 4, y + 44, "\brred \bggrey \boorange \bbblue \bwwhite #$%&'@~^_`{|}<>?/\\\"",
              255, 255, 255, 255);
    // Icons drawn the way the menus layer them: a coloured fill first, the white outline over it.
    struct Layer {
        int code, r, g, b;
    };
    const std::vector<std::vector<Layer>> stacks = {
        {{134, 160, 48, 32}, {133, 255, 255, 255}},
        {{134, 32, 144, 32}, {137, 255, 255, 255}},
        {{136, 32, 144, 32}, {135, 255, 255, 255}},
        {{136, 144, 48, 32}, {162, 255, 255, 255}},
        {{139, 32, 64, 128}, {138, 255, 255, 255}},
        {{140, 160, 144, 32}, {132, 255, 255, 255}},
        {{142, 192, 160, 32}, {143, 255, 255, 255}},
        {{148, 192, 160, 32}, {147, 255, 255, 255}},
        {{161, 32, 64, 128}, {160, 255, 255, 255}},
        {{155, 255, 0, 0}, {156, 255, 255, 64}},
        {{164, 0, 32, 0}, {163, 0, 255, 127}},
        {{151, 0, 230, 153}},
        {{169, 144, 48, 32}, {168, 32, 144, 32}, {167, 255, 255, 255}},
    };
    int sx = 4;
    for (auto& stack : stacks) {
        int end = sx;
        for (auto& l : stack)
            end = draw_char(f.fb(), sx, y + 56, l.code, l.r, l.g, l.b, 255);
        sx = end + 4;
    }
    // A vote badge: fills, outlines 14 codes lower, small digits from x + 3.
    draw_text(f.fb(), sx, y + 56, "\xbb\xbc\xbc\xb9\xba", 16, 72, 16, 255);
    draw_text(f.fb(), sx, y + 56, "\xad\xae\xae\xab\xac", 192, 192, 192, 255);
    draw_text(f.fb(), sx + 3, y + 56, "\xb1\xb7", 255, 255, 255, 255);
    const int w = 320, h = y + 70, s = 3;
    const char* dir = std::getenv("GRANULON_BINARY_DIR");
    std::string path = std::string(dir ? dir : ".") + "/font_specimen.ppm";
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fprintf(out, "P6\n%d %d\n255\n", w * s, h * s);
    for (int yy = 0; yy < h * s; yy++)
        for (int xx = 0; xx < w * s; xx++) {
            uint32_t p = f.at(xx / s, yy / s);
            unsigned char rgb[3] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8),
                                    (unsigned char)p};
            std::fwrite(rgb, 1, 3, out);
        }
    EXPECT_EQ(std::fclose(out), 0);
}
