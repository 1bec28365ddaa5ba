/*
 * Checks the editing tools by making dabs, lines and boxes in the simulation's global world and
 * reading back which pixels, wall cells or fan speeds changed. Element tools and the eraser work
 * on pixels, while wall tools work on cells of 4 by 4 pixels, so expected results are sets of one
 * kind or the other. Because the world is global, the fixture resets it around each test, and
 * loops over cases reset it again; otherwise the marks of one case would count in the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/particle_ops.h"
#include "support/tools_world.h"
#include "tools/edit_ops.h"

namespace {
struct Tools : ::testing::Test {
    void SetUp() override { world_init(); }
    // Leaves an empty world behind, so tests outside this fixture do not start with its particles
    // or walls.
    void TearDown() override { world_init(); }
};

// Predicts a line of round dabs. The result is a set, so a pixel covered by two overlapping discs
// counts once, just as it can show one particle.
Pixels union_of_discs(const std::vector<std::pair<int, int>>& centres, int r) {
    Pixels out;
    for (const auto& c : centres) {
        Pixels d = disc(c.first, c.second, r);
        out.insert(d.begin(), d.end());
    }
    return out;
}

// Integer division maps pixels to cells: (7, 8) gives cell (1, 2), and points in the same cell
// merge. Points must not be negative, since division rounds toward zero and -3 would land in cell
// 0.
Cells cells_of(const std::vector<std::pair<int, int>>& points) {
    Cells out;
    for (const auto& p : points)
        out.insert({p.first / 4, p.second / 4});
    return out;
}
} // namespace

TEST_F(Tools, DabShapes) {
    // The counts are worked out apart from disc(), so an error shared by disc() and brush would
    // still show. Radius 2 has rows of 1, 3, 5, 3 and 1 pixels, which makes 13.
    struct Case {
        int radius;
        std::size_t count;
    } cases[] = {{0, 1}, {1, 5}, {2, 13}, {3, 29}, {6, 113}};
    for (const Case& c : cases) {
        world_init();
        EXPECT_EQ(brush(100, 100, c.radius, DUST), 1);
        Pixels got = occupied_pixels(DUST);
        EXPECT_EQ(got.size(), c.count) << "radius " << c.radius;
        EXPECT_EQ(got, disc(100, 100, c.radius)) << "radius " << c.radius;
    }
}

TEST_F(Tools, DabReportsFailedSpawnsButTriesEveryPixel) {
    ASSERT_GE(spawn_particle(-1, 100, 100, STNE), 0);
    // The stone makes one of five spawns fail. That alone turns the result to 0, yet the four arms
    // must still get water, so a failure may not end the loop.
    EXPECT_EQ(brush(100, 100, 1, WATR), 0);
    Pixels want = disc(100, 100, 1);
    want.erase({100, 100});
    EXPECT_EQ(occupied_pixels(WATR), want);
    EXPECT_EQ(occupied_pixels(STNE), Pixels({{100, 100}}));

    // At the corner the pixels outside the area fail, the inside ones are made.
    world_init();
    EXPECT_EQ(brush(0, 0, 2, OIL), 0);
    // The comparison needs disc() to leave out pixels outside the area. Of the 13 pixels of radius
    // 2, the ones left are (0, 0), (1, 0), (2, 0), (0, 1), (1, 1) and (0, 2).
    EXPECT_EQ(occupied_pixels(OIL), disc(0, 0, 2));
    EXPECT_EQ(occupied_pixels(OIL).size(), 6u);
}

TEST_F(Tools, NegativeRadiusDabsNothing) {
    // No pixel is covered, so no spawn can fail and the result stays 1.
    EXPECT_EQ(brush(100, 100, -1, DUST), 1);
    EXPECT_EQ(brush(100, 100, -1, EMPTY), 1);
    EXPECT_TRUE(occupied_pixels().empty());
}

TEST_F(Tools, SparkConvertsConductorsOnly) {
    int metal = spawn_particle(-1, 50, 50, METL);
    ASSERT_GE(metal, 0);
    EXPECT_EQ(brush(50, 50, 1, SPRK), 0); // the four empty neighbours refuse
    EXPECT_EQ(occupied_pixels(SPRK), Pixels({{50, 50}}));
    EXPECT_EQ(particles[metal].ctype, METL);
}

TEST_F(Tools, EraserRemovesTheDiscOnly) {
    put_wall(27, 25, WALL_SOLID, true); // pixels 108..111, 100..103 carry the marker
    for (int y = 90; y <= 110; y++)
        for (int x = 90; x <= 110; x++)
            spawn_particle(-1, x, y, DUST);
    // Counted after the spawns, so the later difference is just the erased grains, 29 for radius
    // 3.
    int before = free_slot_count();
    EXPECT_EQ(brush(100, 100, 3, EMPTY), 1);
    Pixels gone = disc(100, 100, 3);
    for (int y = 90; y <= 110; y++)
        for (int x = 90; x <= 110; x++) {
            // The spawn loop also runs over marker pixels at x 108..110, so missing dust there
            // says nothing about the eraser.
            if (x >= 108 && y >= 100 && y <= 103) continue;
            EXPECT_EQ(occupied_pixels(DUST).count({x, y}) == 0, gone.count({x, y}) == 1)
                << x << "," << y;
        }
    EXPECT_EQ(free_slot_count(), before + (int)gone.size());
    // Erasing at the edge neither crashes nor touches the wall marker.
    EXPECT_EQ(brush(0, 383, 6, EMPTY), 1);
    EXPECT_EQ(brush(110, 101, 2, EMPTY), 1);
    EXPECT_EQ(particle_grid[pixel_index(110, 101)], WALL_BLOCKED);
}

TEST_F(Tools, WallToolsPaintTheOneCellUnderThePoint) {
    struct Case {
        int tool, code;
    } cases[] = {
        {TOOL_CONDUCTOR, 8}, {TOOL_EWALL, 7},       {TOOL_DETECTOR, 6},    {TOOL_STREAMLINE, 5},
        {TOOL_FAN, 4},       {TOOL_LIQUID_WALL, 3}, {TOOL_ABSORB_WALL, 2}, {TOOL_WALL, 1},
        {TOOL_AIR_WALL, 9},  {TOOL_SOLID_WALL, 10}, {TOOL_FAN_MARK, 255},
    };
    for (const Case& c : cases) {
        world_init();
        // 101 / 4 = 25 and 202 / 4 = 50. A disc of radius 6 would reach cell columns 23 to 26, so
        // one painted cell shows that wall dabs ignore the radius.
        EXPECT_EQ(brush(101, 202, 6, c.tool), 1);
        EXPECT_EQ(cells_with_code(c.code), Cells({{25, 50}})) << "tool " << c.tool;
        EXPECT_TRUE(occupied_pixels().empty());
    }
    // The wall eraser writes 0 into just that cell.
    std::fill(std::begin(wall_grid), std::end(wall_grid), (uint8_t)WALL_SOLID);
    EXPECT_EQ(brush(101, 202, 6, TOOL_WALL_ERASER), 1);
    EXPECT_EQ(cells_with_code(WALL_NONE), Cells({{25, 50}}));
}

TEST_F(Tools, FanDabResetsTheCellVelocity) {
    int c = cell_index(40, 40);
    fan_vx[c] = 1.5f;
    fan_vy[c] = -2.0f;
    // The neighbour gets a speed of its own to show that the reset stops at the dabbed cell.
    fan_vx[c + 1] = 3.0f;
    brush(40, 40, 0, TOOL_FAN);
    EXPECT_EQ(fan_vx[c], 0.0f);
    EXPECT_EQ(fan_vy[c], 0.0f);
    EXPECT_EQ(fan_vx[c + 1], 3.0f);
}

TEST_F(Tools, StreamlineStartsKeepApart) {
    // A start is refused when a neighbouring cell, diagonals included, already holds one; two
    // cells apart is enough. The later cases repeat this at the corners (0, 0) and (135, 95),
    // where part of the neighbourhood lies outside the grid.
    struct Case {
        int ex, ey; // existing streamline cell
        int cx, cy; // cell dabbed
        bool painted;
    } cases[] = {
        {10, 10, 11, 11, false},   {10, 10, 9, 9, false},    {10, 10, 11, 10, false},
        {10, 10, 10, 9, false},    {10, 10, 12, 10, true},   {10, 10, 10, 12, true},
        {1, 1, 0, 0, false},       {0, 1, 0, 0, false},      {134, 94, 135, 95, false},
        {135, 94, 135, 95, false}, {133, 95, 135, 95, true},
    };
    for (const Case& c : cases) {
        world_init();
        put_wall(c.ex, c.ey, WALL_STREAM, false);
        EXPECT_EQ(brush(c.cx * 4 + 1, c.cy * 4 + 2, 0, TOOL_STREAMLINE), 1);
        EXPECT_EQ(wall_grid[c.cy * CELL_COLS + c.cx] == WALL_STREAM, c.painted)
            << c.ex << "," << c.ey << " -> " << c.cx << "," << c.cy;
    }
    // Other wall codes around do not block it.
    world_init();
    put_wall(20, 20, WALL_FAN, false);
    brush(21 * 4, 21 * 4, 0, TOOL_STREAMLINE);
    EXPECT_EQ(wall_grid[21 * CELL_COLS + 21], WALL_STREAM);
}

TEST_F(Tools, SignToolStrayWallDabsAndUnknownIdsChangeNothing) {
    EXPECT_EQ(brush(100, 100, 2, TOOL_SIGN), 1);
    EXPECT_EQ(brush(100, 100, 2, 40), 1);
    EXPECT_EQ(brush(600, 10, 0, TOOL_WALL), 1);
    // The pixel itself has to be checked: -3 / 4 is 0, so a range check made after the division
    // would paint cell row 0.
    EXPECT_EQ(brush(10, -3, 0, TOOL_WALL), 1);
    EXPECT_EQ(brush(10, 384, 0, TOOL_WALL), 1);
    EXPECT_TRUE(occupied_pixels().empty());
    EXPECT_TRUE(cells_with_code(WALL_NONE).size() == (std::size_t)CELL_COUNT);
}

TEST_F(Tools, LineAddsADabAtEachMinorStepForRadiusZero) {
    const std::vector<std::pair<int, int>> main_dabs = {{10, 10}, {11, 10}, {12, 11}, {13, 11},
                                                        {14, 11}, {15, 12}, {16, 12}, {17, 12},
                                                        {18, 12}, {19, 13}, {20, 13}};
    // At slope 0.3 the error reaches 0.5 after x = 11, 14 and 18. The extra dab takes the old x
    // and the new y, so (11, 11) joins (11, 10) to (12, 11), which would otherwise touch only at a
    // corner.
    const std::vector<std::pair<int, int>> extra = {{11, 11}, {14, 12}, {18, 13}};
    Pixels want(main_dabs.begin(), main_dabs.end());
    want.insert(extra.begin(), extra.end());
    ASSERT_EQ(want.size(), 14u);

    // Swapped ends must still be walked by rising x. Starting from (20, 13) would step after x =
    // 19 and put an extra dab on (19, 12), which is not expected.
    struct Case {
        int x1, y1, x2, y2;
        bool transpose;
    } cases[] = {
        {10, 10, 20, 13, false},
        {20, 13, 10, 10, false}, // ends given the other way round
        {10, 10, 13, 20, true},  // steep: the same line with the axes swapped
    };
    for (const Case& c : cases) {
        world_init();
        draw_line(c.x1, c.y1, c.x2, c.y2, 0, DUST);
        Pixels w;
        for (const auto& p : want)
            w.insert(c.transpose ? std::make_pair(p.second, p.first) : p);
        EXPECT_EQ(occupied_pixels(DUST), w) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    }
}

TEST_F(Tools, LineDirectionOfTheMinorStep) {
    // The minor coordinate falls; at slope 1/2 the error reaches 0.5 on the first step, and the
    // step after the last main dab still gets its extra dab.
    draw_line(10, 20, 14, 18, 0, WATR);
    // The error is 0.5 after x = 10, falls to -0.5 with the step, and is back at 0.5 after 12 and
    // 14. The last step puts (14, 17) one row past the end point.
    EXPECT_EQ(
        occupied_pixels(WATR),
        Pixels({{10, 20}, {10, 19}, {11, 19}, {12, 19}, {12, 18}, {13, 18}, {14, 18}, {14, 17}}));
    world_init();
    // Both differences are zero, so there is no slope to divide out; one dab must remain.
    draw_line(30, 30, 30, 30, 0, WATR);
    EXPECT_EQ(occupied_pixels(WATR), Pixels({{30, 30}}));
}

TEST_F(Tools, ThickElementLinesGetNoExtraDab) {
    const std::vector<std::pair<int, int>> main_dabs = {{10, 10}, {11, 10}, {12, 11}, {13, 11},
                                                        {14, 11}, {15, 12}, {16, 12}, {17, 12},
                                                        {18, 12}, {19, 13}, {20, 13}};
    draw_line(10, 10, 20, 13, 1, DUST);
    Pixels want = union_of_discs(main_dabs, 1);
    EXPECT_EQ(occupied_pixels(DUST), want);
    EXPECT_FALSE(want.count({11, 12})); // what the dab at (11, 11) would have added
}

TEST_F(Tools, ThickWallLinesStayEdgeConnected) {
    // A 45-degree line across the first cells: main dabs at (k, k), minor steps after each.
    std::vector<std::pair<int, int>> main_dabs, extra;
    // Main dabs cover cells (0, 0) and (1, 1), which touch at a corner. The extra dab at (3, 4)
    // adds cell (0, 1) between them, and (7, 8) adds (1, 2).
    for (int k = 0; k <= 7; k++) {
        main_dabs.push_back({k, k});
        extra.push_back({k, k + 1});
    }
    std::vector<std::pair<int, int>> all = main_dabs;
    all.insert(all.end(), extra.begin(), extra.end());

    struct Case {
        int tool, code;
        bool extra;
    } cases[] = {
        {TOOL_WALL, WALL_SOLID, true},
        {TOOL_FAN, WALL_FAN, true},
        {TOOL_CONDUCTOR, WALL_CONDUCTOR, true},
    };
    for (const Case& c : cases) {
        world_init();
        draw_line(0, 0, 7, 7, 2, c.tool);
        EXPECT_EQ(cells_with_code(c.code), cells_of(all)) << "tool " << c.tool;
    }
    // The wall eraser with a radius above 0 gets no extra dab.
    world_init();
    std::fill(std::begin(wall_grid), std::end(wall_grid), (uint8_t)WALL_SOLID);
    draw_line(0, 0, 7, 7, 2, TOOL_WALL_ERASER);
    EXPECT_EQ(cells_with_code(WALL_NONE), cells_of(main_dabs));
    EXPECT_EQ(cells_of(main_dabs), Cells({{0, 0}, {1, 1}}));
    // At radius 0 it does.
    draw_line(0, 0, 7, 7, 0, TOOL_WALL_ERASER);
    EXPECT_EQ(cells_with_code(WALL_NONE), cells_of(all));
}

TEST_F(Tools, EraserLineAtRadiusZeroIsEdgeConnected) {
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 30; x++)
            spawn_particle(-1, x, y, DUST);
    draw_line(10, 10, 20, 13, 0, EMPTY);
    EXPECT_FALSE(occupied_pixels(DUST).count({11, 11}));
    EXPECT_EQ(occupied_pixels(DUST).size(), 900u - 14u);
}

TEST_F(Tools, BoxOfPlusDabs) {
    for (int y = 5; y <= 17; y++)
        for (int x = 5; x <= 17; x++)
            spawn_particle(-1, x, y, DUST);
    draw_box(12, 12, 10, 10, EMPTY); // corners in either order
    Pixels left = occupied_pixels(DUST);
    for (int y = 5; y <= 17; y++)
        for (int x = 5; x <= 17; x++) {
            // Dabs centred on 10..12 reach one pixel further along each axis, giving 9..13. The
            // corner (9, 9) is diagonal to the nearest centre, and a plus has no diagonal pixels.
            bool in_block = x >= 9 && x <= 13 && y >= 9 && y <= 13;
            bool corner = (x == 9 || x == 13) && (y == 9 || y == 13);
            EXPECT_EQ(left.count({x, y}) == 0, in_block && !corner) << x << "," << y;
        }

    world_init();
    draw_box(10, 10, 12, 12, WATR);
    EXPECT_EQ(occupied_pixels(WATR).size(), 21u);
}

TEST_F(Tools, WallBoxPaintsTheCellsUnderTheRectangle) {
    // Pixels 2..9 fall in cell columns 0..2 and pixels 2..21 in rows 0..5. Cell (1, 2) touches no
    // side of the rectangle but is expected, so the box is filled, not outlined.
    draw_box(9, 21, 2, 2, TOOL_ABSORB_WALL);
    Cells want;
    for (int cy = 0; cy <= 5; cy++)
        for (int cx = 0; cx <= 2; cx++)
            want.insert({cx, cy});
    EXPECT_EQ(cells_with_code(WALL_ABSORB), want);
}
