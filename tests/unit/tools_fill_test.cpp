#include <gtest/gtest.h>

#include <cstdlib>

#include "sim/particle_ops.h"
#include "support/tools_world.h"
#include "tools/edit_ops.h"

namespace {
struct Fill : ::testing::Test {
    void SetUp() override { world_init(); }
    void TearDown() override { world_init(); }
};

// A ring of wall cells around the cells x0..x1, y0..y1 (the ring itself lies one cell outside).
void ring(int x0, int y0, int x1, int y1, int code, bool markers) {
    for (int cx = x0 - 1; cx <= x1 + 1; cx++) {
        put_wall(cx, y0 - 1, code, markers);
        put_wall(cx, y1 + 1, code, markers);
    }
    for (int cy = y0; cy <= y1; cy++) {
        put_wall(x0 - 1, cy, code, markers);
        put_wall(x1 + 1, cy, code, markers);
    }
}

Pixels cell_pixels(int x0, int y0, int x1, int y1) {
    Pixels out;
    for (int y = y0 * 4; y < (y1 + 1) * 4; y++)
        for (int x = x0 * 4; x < (x1 + 1) * 4; x++)
            out.insert({x, y});
    return out;
}

void remove_cell(Pixels& p, int cx, int cy) {
    for (int dy = 0; dy < 4; dy++)
        for (int dx = 0; dx < 4; dx++)
            p.erase({cx * 4 + dx, cy * 4 + dy});
}
} // namespace

TEST_F(Fill, FillsTheEmptyInsideOfARing) {
    ring(10, 10, 20, 15, WALL_SOLID, true);
    put_wall(12, 12, WALL_FAN, false); // other walls inside are borders too
    put_wall(18, 14, WALL_STREAM, false);
    ASSERT_GE(spawn_particle(-1, 60, 50, STNE), 0);
    EXPECT_EQ(flood_fill(70, 50, WATR, -1, -1), 1);

    Pixels want = cell_pixels(10, 10, 20, 15);
    remove_cell(want, 12, 12);
    remove_cell(want, 18, 14);
    want.erase({60, 50});
    EXPECT_EQ(occupied_pixels(WATR), want);
    EXPECT_EQ(occupied_pixels(STNE), Pixels({{60, 50}}));
}

TEST_F(Fill, WallToolFillsCellsInsideARing) {
    ring(10, 10, 20, 15, WALL_SOLID, true);
    put_wall(12, 12, WALL_FAN, false);
    EXPECT_EQ(flood_fill(70, 50, TOOL_DETECTOR, -1, -1), 1);
    Cells want;
    for (int cy = 10; cy <= 15; cy++)
        for (int cx = 10; cx <= 20; cx++)
            want.insert({cx, cy});
    want.erase({12, 12});
    EXPECT_EQ(cells_with_code(WALL_DETECTOR), want);
    EXPECT_EQ(cells_with_code(WALL_FAN), Cells({{12, 12}}));
}

TEST_F(Fill, EmptyWorldStopsAtTheFillLimits) {
    EXPECT_EQ(flood_fill(100, 200, DUST, -1, -1), 1);
    Pixels got = occupied_pixels(DUST);
    EXPECT_EQ(got.size(), (std::size_t)(540 - 3 + 1) * (379 - 4 + 1));
    EXPECT_EQ(*got.begin(), std::make_pair(3, 4));
    EXPECT_EQ(*got.rbegin(), std::make_pair(540, 379));

    // Wall fills step a cell row at a time and go up only from rows below 8: from row 200 they
    // reach rows 4..376, from row 201 rows 5..377; either way cell rows 1..94.
    Cells want;
    for (int cy = 1; cy <= 94; cy++)
        for (int cx = 0; cx < CELL_COLS; cx++)
            want.insert({cx, cy});
    for (int start_y : {200, 201}) {
        world_init();
        EXPECT_EQ(flood_fill(100, start_y, TOOL_WALL, -1, -1), 1);
        EXPECT_EQ(cells_with_code(WALL_SOLID), want) << "start row " << start_y;
    }
}

TEST_F(Fill, StartThatDoesNotMatch) {
    ASSERT_GE(spawn_particle(-1, 100, 100, OIL), 0);
    EXPECT_EQ(flood_fill(100, 100, WATR, -1, -1), 1); // occupied: nothing to fill
    put_wall(5, 5, WALL_SOLID, false);
    EXPECT_EQ(flood_fill(21, 21, WATR, -1, -1), 1); // a wall cell
    EXPECT_EQ(occupied_pixels().size(), 1u);
    // Outside the area nothing is read or written.
    EXPECT_EQ(flood_fill(-5, 10, WATR, -1, -1), 1);
    EXPECT_EQ(flood_fill(10, 400, EMPTY, -1, -1), 0);
    EXPECT_EQ(flood_fill(600, 10, TOOL_WALL_ERASER, -1, -1), 0);
    EXPECT_EQ(occupied_pixels().size(), 1u);
}

TEST_F(Fill, EraserTakesTheConnectedBodyOfOneElement) {
    EXPECT_EQ(flood_fill(100, 100, EMPTY, -1, -1), 0); // nothing to erase

    for (int y = 100; y < 110; y++)
        for (int x = 100; x < 120; x++)
            spawn_particle(-1, x, y, WATR);
    for (int x = 100; x < 120; x++)
        spawn_particle(-1, x, 110, OIL); // touching, other element
    for (int x = 100; x < 120; x++)
        spawn_particle(-1, x, 112, WATR); // water, not connected
    spawn_particle(-1, 121, 105, WATR);   // diagonal gap: not connected
    int free_before = free_slot_count();
    EXPECT_EQ(flood_fill(110, 105, EMPTY, -1, -1), 1);
    EXPECT_EQ(occupied_pixels(WATR).size(), 21u);
    EXPECT_EQ(occupied_pixels(OIL).size(), 20u);
    EXPECT_EQ(free_slot_count(), free_before + 200);
}

TEST_F(Fill, WallEraserTakesConnectedCellsOfTheStartCode) {
    // Connected code-1 cells with their markers, a code-8 neighbour and a separate code-1 group.
    for (int cx = 10; cx <= 14; cx++)
        put_wall(cx, 20, WALL_SOLID, true);
    put_wall(14, 21, WALL_SOLID, true);
    put_wall(15, 20, WALL_CONDUCTOR, true);
    put_wall(30, 20, WALL_SOLID, true);
    EXPECT_EQ(flood_fill(41, 81, TOOL_WALL_ERASER, -1, -1), 1);
    EXPECT_EQ(cells_with_code(WALL_SOLID), Cells({{30, 20}}));
    EXPECT_EQ(cells_with_code(WALL_CONDUCTOR), Cells({{15, 20}}));

    // Walls without markers: fans.
    world_init();
    for (int cx = 10; cx <= 14; cx++)
        put_wall(cx, 20, WALL_FAN, false);
    put_wall(16, 20, WALL_FAN, false);
    EXPECT_EQ(flood_fill(45, 82, TOOL_WALL_ERASER, -1, -1), 1);
    EXPECT_EQ(cells_with_code(WALL_FAN), Cells({{16, 20}}));

    EXPECT_EQ(flood_fill(200, 200, TOOL_WALL_ERASER, -1, -1), 0); // no wall at the start
}

TEST_F(Fill, WallEraserAlsoTakesMarkedConductors) {
    for (int cx = 10; cx <= 12; cx++)
        put_wall(cx, 20, WALL_CONDUCTOR, true);
    put_wall(20, 20, WALL_CONDUCTOR, true);
    EXPECT_EQ(flood_fill(41, 81, TOOL_WALL_ERASER, -1, -1), 1);
    EXPECT_EQ(cells_with_code(WALL_CONDUCTOR), Cells({{20, 20}}));
}

TEST_F(Fill, RunningOutOfSlotsStops) {
    limit_free_slots(50);
    EXPECT_EQ(flood_fill(100, 100, GAS, -1, -1), 0);
    EXPECT_EQ(occupied_pixels(GAS).size(), 50u);
    EXPECT_EQ(free_list_head, -1);
    // With no slot at all the first dab fails.
    world_init();
    limit_free_slots(0);
    EXPECT_EQ(flood_fill(100, 100, GAS, -1, -1), 0);
    EXPECT_TRUE(occupied_pixels().empty());
}

TEST_F(Fill, ExplicitMatchValues) {
    // A fill of water pixels (match 2) with oil cannot place oil on them: the first dab fails.
    spawn_particle(-1, 100, 100, WATR);
    EXPECT_EQ(flood_fill(100, 100, OIL, WATR, 0), 0);
    // Erase only the stone inside a cell of wall code 3.
    put_wall(30, 30, WALL_LIQUID, false);
    for (int y = 120; y < 124; y++)
        for (int x = 120; x < 128; x++)
            spawn_particle(-1, x, y, STNE);
    EXPECT_EQ(flood_fill(121, 121, EMPTY, STNE, WALL_LIQUID), 1);
    Pixels left = occupied_pixels(STNE);
    EXPECT_EQ(left.size(), 16u);
    EXPECT_TRUE(left.count({124, 120}));
}

TEST_F(Fill, FillsThatCannotChangeTheirPixelsEnd) {
    // A stray blocking marker in an open cell (neutrons carry them about) cannot be erased.
    for (int x = 100; x < 140; x++)
        particle_grid[pixel_index(x, 100)] = WALL_BLOCKED;
    EXPECT_EQ(flood_fill(110, 100, EMPTY, -1, -1), 1);
    EXPECT_EQ(particle_grid[pixel_index(110, 100)], WALL_BLOCKED);
    // Streamline starts refuse to sit side by side, so most cells of a fill stay open.
    world_init();
    ring(10, 10, 14, 14, WALL_SOLID, true);
    EXPECT_EQ(flood_fill(50, 50, TOOL_STREAMLINE, -1, -1), 1);
    Cells starts = cells_with_code(WALL_STREAM);
    EXPECT_FALSE(starts.empty());
    for (const auto& a : starts)
        for (const auto& b : starts)
            if (a != b) {
                EXPECT_TRUE(std::abs(a.first - b.first) > 1 || std::abs(a.second - b.second) > 1);
            }
}

TEST_F(Fill, MazeDoesNotExhaustTheStack) {
    // A serpentine corridor one pixel wide nests a span per turn.
    for (int y = 4; y <= 379; y++)
        for (int x = 3; x <= 540; x++) {
            bool open = (y % 2 == 0) || (y % 4 == 1 && x == 540) || (y % 4 == 3 && x == 3);
            if (!open) spawn_particle(-1, x, y, STNE);
        }
    int free_before = free_slot_count();
    EXPECT_EQ(flood_fill(3, 4, WATR, -1, -1), 1);
    EXPECT_EQ(free_before - free_slot_count(), (int)occupied_pixels(WATR).size());
    EXPECT_EQ(occupied_pixels(WATR).size(), (std::size_t)(538 * 188 + 188));
}

TEST_F(Fill, FanDirectionSetsTheConnectedGroup) {
    for (int cx = 10; cx <= 13; cx++)
        put_wall(cx, 20, WALL_FAN, false);
    put_wall(13, 21, WALL_FAN, false);
    put_wall(14, 22, WALL_FAN, false); // touches only at a corner
    put_wall(30, 30, WALL_FAN, false);
    int other = 30 * CELL_COLS + 30, corner = 22 * CELL_COLS + 14;
    fan_vx[other] = 0.25f;
    fan_vx[corner] = -0.5f;

    EXPECT_EQ(set_fan_direction(41, 81, 100, -40), 1);
    for (int cx = 10; cx <= 13; cx++) {
        EXPECT_FLOAT_EQ(fan_vx[20 * CELL_COLS + cx], 0.5f);
        EXPECT_FLOAT_EQ(fan_vy[20 * CELL_COLS + cx], -0.2f);
    }
    EXPECT_FLOAT_EQ(fan_vx[21 * CELL_COLS + 13], 0.5f);
    EXPECT_EQ(fan_vx[other], 0.25f);
    EXPECT_EQ(fan_vx[corner], -0.5f);
    EXPECT_EQ(cells_with_code(WALL_FAN).size(), 7u); // the marker is gone again
    EXPECT_TRUE(cells_with_code(WALL_FAN_MARK).empty());

    EXPECT_EQ(set_fan_direction(300, 300, 10, 10), 0); // not on a fan
    EXPECT_EQ(set_fan_direction(-1, 300, 10, 10), 0);
    EXPECT_EQ(fan_vx[other], 0.25f);
}

TEST_F(Fill, FanMarkerFillMarksOnlyFanCellsWithEmptyPixels) {
    for (int cx = 10; cx <= 12; cx++)
        put_wall(cx, 20, WALL_FAN, false);
    put_wall(13, 20, WALL_SOLID, false);
    put_wall(14, 20, WALL_FAN, false);
    EXPECT_EQ(flood_fill(41, 81, TOOL_FAN_MARK, -1, WALL_FAN), 1);
    EXPECT_EQ(cells_with_code(WALL_FAN_MARK), Cells({{10, 20}, {11, 20}, {12, 20}}));
    EXPECT_EQ(cells_with_code(WALL_FAN), Cells({{14, 20}}));
}
