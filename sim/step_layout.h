// The tiles of the particle step and their reaches: what one update may touch, whether a particle
// fits its tile's reach, and which tiles' reaches may meet.
#pragma once
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
constexpr float SPEED_GROWTH = 1.05f, AIR_GROWTH = 1.1f, SPEED_MARGIN = 2.5f;
inline float speed_after(float speed, float air) {
    return speed * SPEED_GROWTH + air * AIR_GROWTH + SPEED_MARGIN;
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
// well inside the region: the pixels from which the update of any particle whose two speed bounds
// stay below `speed` fits, whether it spreads as `spreads` says, as the first pixel and the number
// of pixels from it along each axis (none: the full test decides).
struct QuickFit {
    int x0, y0;
    unsigned width, height;
    float speed;
    bool spreads;
};

// The quick test of region r for a tile with pixel rectangle `tile`: the fastest speed bound for
// which the whole tile still fits. A bound below L means a speed bound m of at most L, and
// update_reach grows with m, so the reach of L holds every such update.
inline QuickFit quick_fit_of(const PixelRect& r, const PixelRect& tile, bool spreads) {
    QuickFit q = {0, 0, 0, 0, 0.0f, spreads};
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
    q = {x0, y0, (unsigned)(x1 - x0 + 1), (unsigned)(y1 - y0 + 1), (float)limit, spreads};
    return q;
}

// The pixel of pixel_of for a position plus a half, truncated; INT_MIN where it has none in the
// int range (not a number, or too far out), as the processor's conversion gives.
inline int truncated_pixel(float v) {
#if defined(__SSE2__)
    return _mm_cvtt_ss2si(_mm_set_ss(v));
#else
    return v > -2.0e9f && v < 2.0e9f ? (int)v : INT_MIN;
#endif
}

// True only when fits_region(r, all_spread, p) is true, for q = quick_fit_of(r, tile, all_spread).
// A position whose truncated pixel lies inside the area lay between -1e6 and 1e6: the pixel is
// the one of safe_pixel. The two speed bounds are worked out side by side, each with the
// operations of speed_after in its order.
inline bool fits_quickly(const QuickFit& q, const Particle& p) {
    const int px = truncated_pixel(p.x + 0.5f), py = truncated_pixel(p.y + 0.5f);
    if (!((unsigned)px - (unsigned)q.x0 < q.width && (unsigned)py - (unsigned)q.y0 < q.height))
        return false;
    // Both pixels are at least 0: the cell of cell_index, by shifts.
    const int c = (py >> 2) * CELL_COLS + (px >> 2);
    static_assert(CELL_SIZE == 4, "a cell is four pixels");
#if defined(__SSE2__)
    static_assert(offsetof(Particle, vy) == offsetof(Particle, vx) + sizeof(float), "vx, vy");
    // The lanes' constants as whole vectors: loaded as operands, not built lane by lane.
    alignas(16) static constexpr float growth[4] = {SPEED_GROWTH, SPEED_GROWTH, 0.0f, 0.0f};
    alignas(16) static constexpr float air_growth[4] = {AIR_GROWTH, AIR_GROWTH, 0.0f, 0.0f};
    alignas(16) static constexpr float margin[4] = {SPEED_MARGIN, SPEED_MARGIN, 0.0f, 0.0f};
    alignas(16) static constexpr uint32_t magnitude[4] = {0x7FFFFFFF, 0x7FFFFFFF, 0, 0};
    const __m128 m = _mm_load_ps(reinterpret_cast<const float*>(magnitude));
    const __m128 v = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p.vx)));
    const __m128 air = _mm_unpacklo_ps(_mm_load_ss(&air_vx[c]), _mm_load_ss(&air_vy[c]));
    const __m128 bound =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_and_ps(v, m), _mm_load_ps(growth)),
                              _mm_mul_ps(_mm_and_ps(air, m), _mm_load_ps(air_growth))),
                   _mm_load_ps(margin));
    if ((_mm_movemask_ps(_mm_cmplt_ps(bound, _mm_set1_ps(q.speed))) & 3) != 3) return false;
#else
    const float bx = speed_after(std::fabs(p.vx), std::fabs(air_vx[c]));
    const float by = speed_after(std::fabs(p.vy), std::fabs(air_vy[c]));
    if (!(bx < q.speed && by < q.speed)) return false;
#endif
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
