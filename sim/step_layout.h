// The tiles of the particle step and their reaches: what one update may touch, whether a particle
// fits its tile's reach, and which tiles' reaches may meet.
#pragma once
#include <algorithm>
#include <cmath>

#include "sim/particle_ops.h"
#include "sim/reactions.h"
#include "sim/step_frame.h"

namespace step {

// Cuts the area into tiles and works out the tables that follow from the tiles and the element
// table; once, before the first frame.
void build_layout();

// Whether a particle of the element is a liquid or may turn into one in its update before it moves
// (and then spreads), from the element's row: its class and turns_liquid.
SpreadRule spread_rule_of(int type);

inline bool rects_meet(const PixelRect& a, const PixelRect& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// The rule for a particle in cell `cell`; gas's own pressure source never lifts a cell past the
// liquifying pressure, so the pressure now decides.
inline bool may_spread(int type, int cell) {
    if ((unsigned)type >= (unsigned)ELEMENT_COUNT) return false;
    SpreadRule r = layout.spread_rules[type];
    return r == SPREAD_ALWAYS ||
           (r == SPREAD_UNDER_PRESSURE && air_pressure[cell] > GAS_LIQUIFY_PRESSURE);
}

// What one update may touch around its start pixel, for a speed bound of m pixels: its path, the
// diagonal tries and the bounce (m + 3), the pressure it adds to the cell and the next ones (up to
// 7 pixels right and down) and, for a particle that spreads, the liquid spread sideways along the
// row it lands on (with its neighbourhood there) and down from where it lands.
constexpr int PRESSURE_SOURCE_REACH = 2 * CELL_SIZE - 1;
inline Reach update_reach(int m, bool spreads) {
    int near = m + 3;
    if (spreads) {
        constexpr int side = LIQUID_SPREAD_RANGE + UPDATE_NEIGHBOURHOOD;
        return {std::max(near, side), std::max(near, side), near, near + LIQUID_SPREAD_RANGE};
    }
    return {near, std::max(near, PRESSURE_SOURCE_REACH), near,
            std::max(near, PRESSURE_SOURCE_REACH)};
}
// A tile planned for liquids holds the spread of a slow one.
static_assert(REACH_SIDE >= LIQUID_SPREAD_RANGE + UPDATE_NEIGHBOURHOOD, "a liquid spreads further");
static_assert(REACH_DOWN > LIQUID_SPREAD_RANGE + 3, "a liquid sinks further");

// Bound of the speed after coupling, drag, gravity and diffusion (all coefficients <= 1), from the
// particle's own speed and the air's, along one axis; at 40 and above no tile can hold the update.
inline float speed_after(float speed, float air) {
    return speed * 1.05f + air * 1.1f + 2.5f;
}
constexpr float MAX_TILE_SPEED = 40.0f;

// True when everything the update of p can touch lies within the region (a tile and its reach).
// In a tile planned for liquids every particle counts as one that spreads. Out of line: the tile
// loop calls it only for the particles the quick test below leaves undecided.
[[gnu::noinline]] inline bool fits_region(const PixelRect& r, bool all_spread, const Particle& p) {
    int px = safe_pixel(p.x), py = safe_pixel(p.y);
    if (!in_area(px, py)) return false;
    Reach need;
    if (paused) {
        need = {2, 2, 2, 2};
    } else {
        int c = cell_index(px, py);
        float bx = speed_after(std::fabs(p.vx), std::fabs(air_vx[c]));
        float by = speed_after(std::fabs(p.vy), std::fabs(air_vy[c]));
        if (!(bx < MAX_TILE_SPEED && by < MAX_TILE_SPEED)) return false;
        need = update_reach((int)std::max(bx, by) + 1, all_spread || may_spread(p.type, c));
    }
    return px - need.left >= r.x0 && px + need.right <= r.x1 && py - need.up >= r.y0 &&
           py + need.down <= r.y1;
}

// A cheaper test that implies fits_region, for the common case of a slow particle in calm air
// well inside the region: the positions from which the update of any particle whose two speed
// bounds stay below `speed` fits, whether it spreads as `spreads` says. As bounds of the position
// plus a half, [x0, x1) x [y0, y1), so that the pixel is taken only for a position inside.
struct QuickFit {
    float x0, y0, x1, y1;
    float speed;
    bool spreads;
};

// The quick test of region r for a tile with pixel rectangle `tile`: the fastest speed bound for
// which the whole tile still fits. A bound below L means a speed bound m of at most L, and
// update_reach grows with m, so the reach of L holds every such update.
inline QuickFit quick_fit_of(const PixelRect& r, const PixelRect& tile, bool spreads) {
    QuickFit q = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, spreads};
    if (paused) return q; // a speed bound is never below 0: the full test decides
    int limit = (int)MAX_TILE_SPEED;
    for (; limit > 1; limit--) {
        const Reach need = update_reach(limit, spreads);
        if (tile.x0 - need.left >= r.x0 && tile.x1 + need.right <= r.x1 &&
            tile.y0 - need.up >= r.y0 && tile.y1 + need.down <= r.y1)
            break;
    }
    const Reach need = update_reach(limit, spreads);
    const int x0 = std::max(0, r.x0 + need.left), x1 = std::min(GRID_WIDTH - 1, r.x1 - need.right);
    const int y0 = std::max(0, r.y0 + need.up), y1 = std::min(GRID_HEIGHT - 1, r.y1 - need.down);
    if (x0 > x1 || y0 > y1) return q;
    q = {(float)x0, (float)y0, (float)(x1 + 1), (float)(y1 + 1), (float)limit, spreads};
    return q;
}

// True only when fits_region(r, all_spread, p) is true, for q = quick_fit_of(r, tile, all_spread).
// A position plus a half within [x0, x1) lies between -1e6 and 1e6 and truncates to a pixel of
// [x0, x1 - 1] inside the area: the pixel of safe_pixel. The speed bounds are worked out as there.
inline bool fits_quickly(const QuickFit& q, const Particle& p) {
    const float fx = p.x + 0.5f, fy = p.y + 0.5f;
    if (!(fx >= q.x0 && fx < q.x1 && fy >= q.y0 && fy < q.y1)) return false;
    // Both pixels are at least 0: the cell of cell_index, by shifts.
    const int c = (int)(((unsigned)fy >> 2) * CELL_COLS + ((unsigned)fx >> 2));
    static_assert(CELL_SIZE == 4, "a cell is four pixels");
    const float bx = speed_after(std::fabs(p.vx), std::fabs(air_vx[c]));
    const float by = speed_after(std::fabs(p.vy), std::fabs(air_vy[c]));
    if (!(bx < q.speed && by < q.speed)) return false;
    return q.spreads || !may_spread(p.type, c);
}

// True when pixel (px, py) lies within tile t's reach.
inline bool in_reach(int t, int px, int py) {
    const PixelRect& r = frame.tile_region[t];
    return px >= r.x0 && px <= r.x1 && py >= r.y0 && py <= r.y1;
}

inline bool reaches_meet(int a, int b) {
    return rects_meet(frame.tile_region[a], frame.tile_region[b]);
}

// True when a cell of tile o lies within the reach of tile t.
inline bool tile_within_reach(int o, int t) {
    const StepTile& to = frame.tiles[o];
    return rects_meet({to.x0, to.y0, to.x1, to.y1}, frame.tile_region[t]);
}

// The reach of tile t for the frame, from its particles and the air of its cells (the inclusive
// cell rectangle [cx0, cx1] x [cy0, cy1]); sets whether the tile is planned for liquids.
Reach plan_reach(int t, int cx0, int cy0, int cx1, int cy1);

} // namespace step
