// Each tile of the particle step writes only within its reach for the frame, which is what lets
// tiles whose reaches do not meet run at the same time. Checked tile by tile on one worker, by
// comparing the world before and after each tile's run.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "sim/particle_ops.h"
#include "sim/step.h"
#include "sim/step_layout.h"
#include "sim/world.h"
#include "support/sim_world.h"
#include "support/step_scenes.h"

namespace {

struct Snapshot {
    std::vector<Particle> records;
    std::vector<uint32_t> grid, pixels;
    std::vector<float> pressure, air_x, air_y;
    std::vector<uint8_t> glow_red, glow_green, glow_blue;
};

Snapshot before;
uint32_t* audited_fb = nullptr;
std::vector<std::string> faults;
int tiles_checked = 0;

template <typename T> void copy_of(std::vector<T>& to, const T* from, size_t n) {
    to.assign(from, from + n);
}

void take(Snapshot& s) {
    copy_of(s.records, particles, MAX_PARTICLES);
    copy_of(s.grid, particle_grid, (size_t)GRID_WIDTH * GRID_HEIGHT);
    copy_of(s.pixels, audited_fb, (size_t)SCREEN_WIDTH * SCREEN_HEIGHT);
    copy_of(s.pressure, air_pressure, CELL_COUNT);
    copy_of(s.air_x, air_vx, CELL_COUNT);
    copy_of(s.air_y, air_vy, CELL_COUNT);
    copy_of(s.glow_red, glow_r, CELL_COUNT);
    copy_of(s.glow_green, glow_g, CELL_COUNT);
    copy_of(s.glow_blue, glow_b, CELL_COUNT);
}

bool inside(const PixelRect& r, int x, int y) {
    return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
}

void fault(int t, const char* what, int x, int y) {
    if (faults.size() < 10)
        faults.push_back("tile " + std::to_string(t) + " wrote " + what + " at " +
                         std::to_string(x) + "," + std::to_string(y));
}

template <typename T>
void check_cells(int t, const PixelRect& r, const char* what, const std::vector<T>& old,
                 const T* now) {
    for (int c = 0; c < CELL_COUNT; c++)
        if (std::memcmp(&old[c], &now[c], sizeof(T)) != 0) {
            int x = c % CELL_COLS * CELL_SIZE, y = c / CELL_COLS * CELL_SIZE;
            // A reach is whole cells: the cell's first pixel stands for all of it.
            if (!inside(r, x, y)) fault(t, what, x, y);
        }
}

void check_tile(int t, bool finished) {
    if (!finished) {
        take(before);
        return;
    }
    tiles_checked++;
    const PixelRect r = step_tile_reach(t);
    for (int i = 0; i < GRID_WIDTH * GRID_HEIGHT; i++)
        if (before.grid[i] != particle_grid[i] && !inside(r, i % GRID_WIDTH, i / GRID_WIDTH))
            fault(t, "the map", i % GRID_WIDTH, i / GRID_WIDTH);
    for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; i++)
        if (before.pixels[i] != audited_fb[i] && !inside(r, i % SCREEN_WIDTH, i / SCREEN_WIDTH))
            fault(t, "a pixel", i % SCREEN_WIDTH, i / SCREEN_WIDTH);
    for (int i = 0; i < MAX_PARTICLES; i++) {
        const Particle &was = before.records[i], &is = particles[i];
        if (std::memcmp(&was, &is, sizeof(Particle)) == 0) continue;
        // A record changes only where the tile may reach: where it stood, or where it now
        // stands (a slot that was free stood nowhere; a freed one stays where it died).
        if (was.type != 0 && !inside(r, safe_pixel(was.x), safe_pixel(was.y)))
            fault(t, "a record standing", safe_pixel(was.x), safe_pixel(was.y));
        if (is.type != 0 && !inside(r, safe_pixel(is.x), safe_pixel(is.y)))
            fault(t, "a record now standing", safe_pixel(is.x), safe_pixel(is.y));
    }
    check_cells(t, r, "pressure", before.pressure, air_pressure);
    check_cells(t, r, "air", before.air_x, air_vx);
    check_cells(t, r, "air", before.air_y, air_vy);
    check_cells(t, r, "glow", before.glow_red, glow_r);
    check_cells(t, r, "glow", before.glow_green, glow_g);
    check_cells(t, r, "glow", before.glow_blue, glow_b);
}

struct Case {
    const char* name;
    void (*build)();
    int display;
};

TEST(StepReach, EveryTileWritesOnlyWithinItsReach) {
    const Case cases[] = {
        {"busy scene", busy_scene, 0},
        {"busy scene, fire display", busy_scene, 3},
        {"every element", mixed_scene, 3},
    };
    for (const Case& c : cases) {
        c.build();
        step_worker_count = 1;
        audited_fb = sim_framebuffer();
        sim_frames(15, audited_fb); // under way: falling, flowing, burning, blown by the fan
        display_mode = c.display;
        faults.clear();
        tiles_checked = 0;
        int narrow = 0;
        step_tile_probe = check_tile;
        for (int f = 0; f < 6; f++) {
            sim_frames(1, audited_fb);
            narrow += last_step_stats.narrow_tiles;
        }
        step_tile_probe = nullptr;
        display_mode = 0;
        step_worker_count = 3;
        EXPECT_GT(tiles_checked, 6 * 10) << c.name;
        EXPECT_GT(narrow, 0) << c.name << ": no tile ran with a narrow reach";
        for (const std::string& f : faults)
            ADD_FAILURE() << c.name << ": " << f;
    }
}

// A tile's reach follows the fastest air and the highest pressure of its cells, wherever in the
// tile's rows the cell lies; a value that is not a number counts for nothing.
TEST(StepReach, EveryCellOfATileCountsForItsReach) {
    using step::Reach;
    const int t = 33;
    auto reach_of = [&](int x0, int x1, uint8_t spread_bits) {
        step::frame.tile_filed[t] = 1;
        step::frame.tile_spread_bits[t] = spread_bits;
        return step::plan_reach(t, x0, 5, x1, 8);
    };
    auto same = [](const Reach& a, const Reach& b) {
        return a.left == b.left && a.right == b.right && a.up == b.up && a.down == b.down;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const uint8_t under_pressure = 1u << step::SPREAD_UNDER_PRESSURE;
    struct Span {
        int x0, x1;
    } spans[] = {{10, 12}, {10, 22}, {10, 23}, {7, 14}};
    for (const Span& span : spans) {
        sim_reset();
        const Reach calm = reach_of(span.x0, span.x1, under_pressure);
        ASSERT_FALSE(step::frame.tile_spreads[t]);
        for (int cy = 5; cy <= 8; cy += 3)
            for (int cx = span.x0; cx <= span.x1; cx++) {
                const int c = cy * CELL_COLS + cx;
                const std::string at = "cell " + std::to_string(cx) + "," + std::to_string(cy);
                air_vx[c] = nan;
                air_vy[c] = nan;
                air_pressure[c] = nan;
                EXPECT_TRUE(same(reach_of(span.x0, span.x1, under_pressure), calm)) << at;
                air_vx[c] = 0.0f;
                air_vy[c] = -20.0f;
                const Reach windy = reach_of(span.x0, span.x1, under_pressure);
                EXPECT_GT(windy.left, calm.left) << at;
                EXPECT_GT(windy.down, calm.down) << at;
                air_vy[c] = 0.0f;
                air_pressure[c] = GAS_LIQUIFY_PRESSURE - 0.1f;
                reach_of(span.x0, span.x1, 0);
                EXPECT_FALSE(step::frame.tile_spreads[t]) << at;
                reach_of(span.x0, span.x1, under_pressure);
                EXPECT_TRUE(step::frame.tile_spreads[t]) << at;
                air_pressure[c] = 0.0f;
            }
        // Beyond the cells, nothing counts.
        air_vx[5 * CELL_COLS + span.x1 + 1] = 30.0f;
        air_pressure[5 * CELL_COLS + span.x0 - 1] = GAS_LIQUIFY_PRESSURE + 1.0f;
        EXPECT_TRUE(same(reach_of(span.x0, span.x1, under_pressure), calm));
    }
    sim_reset();
}

// The quick fit test never lets through a particle the full test would defer: swept over
// positions and speeds on both sides of every bound, for narrow and full reaches, regions cut
// by the area's edges, liquids, gas on both sides of the liquifying pressure, damaged records
// and values that are not numbers; and it does let through the slow particle well inside.
TEST(StepReach, QuickFitOnlyPassesWhatFits) {
    sim_reset();
    if (!step::layout.ready) step::build_layout();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Region {
        const char* name;
        int tile;
        step::Reach reach;
        bool spreads;
    } regions[] = {
        {"narrow", 33, {16, 16, 16, 16}, false},
        {"windy", 33, {28, 28, 28, 28}, false},
        {"full", 44, step::FULL_REACH, true},
        {"corner, narrow", 0, {16, 16, 16, 16}, false},
        {"corner, full", 0, step::FULL_REACH, true},
        {"last, full", step::TILE_COUNT - 1, step::FULL_REACH, true},
    };
    const float positions[] = {-1.5f, -0.51f, -0.5f, -0.49f, 0.0f, 0.49f, 0.5f, 0.51f, 1.0f};
    const float speeds[] = {0.0f, -0.5f, 3.0f, -8.0f, 9.5f, 9.6f, 11.0f, -12.5f, 30.0f, nan, inf};
    const int types[] = {DUST, WATR, GAS, STNE, 300, 258, -1};
    const int x_offsets[] = {-60, -53, -52, -30, -17, -16, -15, -2, 0, 1, 10, 25};
    for (const Region& g : regions) {
        const StepTile& tile = step::frame.tiles[g.tile];
        const PixelRect r = {tile.x0 - g.reach.left, tile.y0 - g.reach.up, tile.x1 + g.reach.right,
                             tile.y1 + g.reach.down};
        const step::QuickFit q =
            step::quick_fit_of(r, {tile.x0, tile.y0, tile.x1, tile.y1}, g.spreads);
        long passed = 0;
        for (int side = 0; side < 4; side++)
            for (int off : x_offsets)
                for (float frac : positions) {
                    // Along each edge of the tile, from beyond the region into the tile.
                    float x = (float)((tile.x0 + tile.x1) / 2),
                          y = (float)((tile.y0 + tile.y1) / 2);
                    if (side == 0) x = (float)(tile.x0 + off) + frac;
                    if (side == 1) x = (float)(tile.x1 - off) + frac;
                    if (side == 2) y = (float)(tile.y0 + off) + frac;
                    if (side == 3) y = (float)(tile.y1 - off) + frac;
                    for (float vx : speeds)
                        for (float vy : speeds)
                            for (float air : {0.0f, 1.5f, -3.0f, nan})
                                for (float pressure : {0.0f, GAS_LIQUIFY_PRESSURE + 0.5f})
                                    for (int type : types) {
                                        Particle p{};
                                        p.type = type;
                                        p.x = x;
                                        p.y = y;
                                        p.vx = vx;
                                        p.vy = vy;
                                        const int px = safe_pixel(x), py = safe_pixel(y);
                                        const int c = in_area(px, py) ? cell_index(px, py) : 0;
                                        air_vx[c] = air;
                                        air_vy[c] = -air;
                                        air_pressure[c] = pressure;
                                        if (!step::fits_quickly(q, p)) continue;
                                        passed++;
                                        ASSERT_TRUE(step::fits_region(r, g.spreads, p))
                                            << g.name << " x " << x << " y " << y << " vx " << vx
                                            << " vy " << vy << " air " << air << " pressure "
                                            << pressure << " type " << type;
                                        air_vx[c] = air_vy[c] = air_pressure[c] = 0.0f;
                                    }
                }
        EXPECT_GT(passed, 1000) << g.name;
        // Positions with no pixel in the int range, or none at all, while the other stays inside.
        for (float far : {1.0e6f, -1.0e6f, 3.0e9f, -3.0e9f, 1.0e20f, -1.0e20f, inf, -inf, nan})
            for (int axis = 0; axis < 2; axis++) {
                Particle p{};
                p.type = DUST;
                p.x = axis == 0 ? far : (float)tile.x0;
                p.y = axis == 1 ? far : (float)tile.y0;
                EXPECT_FALSE(step::fits_quickly(q, p)) << g.name << " at " << far;
                EXPECT_FALSE(step::fits_region(r, g.spreads, p)) << g.name << " at " << far;
            }
        Particle calm{};
        calm.type = g.spreads ? WATR : DUST;
        calm.x = (float)tile.x0;
        calm.y = (float)tile.y1;
        calm.vy = 3.0f;
        EXPECT_TRUE(step::fits_quickly(q, calm)) << g.name;
    }
    paused = 1;
    const StepTile& tile = step::frame.tiles[33];
    const step::QuickFit q =
        step::quick_fit_of({tile.x0 - 16, tile.y0 - 16, tile.x1 + 16, tile.y1 + 16},
                           {tile.x0, tile.y0, tile.x1, tile.y1}, false);
    paused = 0;
    Particle still{};
    still.type = DUST;
    still.x = (float)(tile.x0 + 20);
    still.y = (float)(tile.y0 + 20);
    EXPECT_FALSE(step::fits_quickly(q, still)) << "paused: the full test decides";
    sim_reset();
}

} // namespace
