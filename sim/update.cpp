#include "sim/update.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sim/draw_particle.h"
#include "sim/step_context.h"
#include "sim/water_rules.h"

uint16_t* update_count_probe = nullptr;

void kill_own(UpdateCtx& ctx) {
    release_particle(ctx.i, ctx.map_x, ctx.map_y);
    ctx.died = true;
}

void queue_electric_fill(UpdateCtx&, int cx, int cy) {
    if (StepTile* tile = current_step_tile()) {
        tile->fills.push_back(cx);
        tile->fills.push_back(cy);
    } else if (step_in_progress) {
        serial_fills.push_back(cx);
        serial_fills.push_back(cy);
    } else {
        electric_fill(cx, cy);
    }
}

// The update is compiled once for each of the elements most scenes are made of, with the
// element E and its table row as constants, and once for the rest (E = ANY_ELEMENT), which reads
// the element from ctx.t at every step, as a rule may change it.
constexpr int ANY_ELEMENT = -1;
template <int E> static inline int element_of(const UpdateCtx& ctx) {
    if constexpr (E == ANY_ELEMENT)
        return ctx.t;
    else
        return E;
}
template <int E> static inline const ElementRow& row_of(const UpdateCtx& ctx) {
    return ElementTable[element_of<E>(ctx)];
}

static inline bool open_cell_at(int px, int py) {
    uint8_t w = wall_grid[cell_index(px, py)];
    return w == WALL_NONE || w == WALL_STREAM;
}

// entry_is_particle by one unsigned compare: an entry other than empty and the wall marker.
[[gnu::always_inline]] static inline bool holds_particle(uint32_t e) {
    return e - 1u < ((uint32_t)MAX_PARTICLES << 8) - 1u;
}

// A particle entry's element by its low byte, told only while the map does not lag the slots'
// elements (map_elements_lag): true when entry e holds a particle that a mover whose displacement
// mask is `mask` (not a neutron's) may not push aside. Without a branch.
[[gnu::always_inline]] static inline bool byte_refuses(uint32_t mask, uint32_t e) {
    const uint32_t o = e & 0xFF;
    const bool accepts = (bool)((mask >> (o & 31)) & 1u) & (o < 32);
    return holds_particle(e) & !accepts;
}

// An element that displaces nothing (gas) is refused by every particle at a target.
template <int E> constexpr bool displaces_nothing() {
    if constexpr (E == ANY_ELEMENT || E == NEUT)
        return false;
    else
        return ElementTable[E].displaces == 0;
}

// Life countdown; returns false when the particle dies.
template <int E> static bool count_down(UpdateCtx& ctx, Particle& p) {
    if (p.life == 0) return true;
    p.life--;
    if (p.life > 0) return true;
    switch (element_of<E>(ctx)) {
    case METL:
    case WATR:
    case LAVA:
        return true;
    case SPRK: {
        int back = p.ctype;
        if (back <= 0 || back >= ELEMENT_COUNT) back = METL;
        ctx.t = back;
        set_particle_type(ctx.i, back);
        p.life = back == WATR ? 64 : 4;
        return true;
    }
    default:
        return false;
    }
}

// Wall rules of the particle's own cell; returns false when the particle dies.
template <int E> static bool own_cell_allows(const UpdateCtx& ctx) {
    const uint8_t w = wall_grid[ctx.c];
    if (w == WALL_NONE) return true; // most cells: one test
    switch (w) {
    case WALL_SOLID:
    case WALL_ABSORB:
    case WALL_CONDUCTOR:
    case WALL_AIRONLY:
        return false;
    case WALL_LIQUID:
        return row_of<E>(ctx).falldown == 2;
    case WALL_SOLIDONLY:
        return row_of<E>(ctx).falldown == 1;
    case WALL_DETECTOR:
        return element_of<E>(ctx) != METL && element_of<E>(ctx) != SPRK;
    case WALL_EWALL:
        return wall_charge[ctx.c] != 0;
    default:
        return true;
    }
}

template <bool IS_GAS> static inline void add_pressure(int cell, float hot_air) {
    if (IS_GAS) {
        float p = air_pressure[cell];
        if (p < 3.5f) air_pressure[cell] = p + (3.5f - p) * hot_air;
    } else {
        air_pressure[cell] += hot_air;
    }
}

// The pressure source: the particle heats or cools the 2 x 2 cells at its pixel. Out of line, with
// its four cells inline in it: most particles have none.
template <bool IS_GAS>
[[gnu::always_inline]] static inline void pressure_source_cells(const UpdateCtx& ctx,
                                                                float hot_air) {
    bool below = ctx.y <= 379, right = ctx.x <= 539;
#if defined(__SSE2__)
    if (IS_GAS && below && right) {
        // The four cells at once, as two pairs of neighbours: each lane takes the scalar steps,
        // and a cell whose pressure is not below 3.5 (NaN included) gets its own bits back.
        float* top = &air_pressure[ctx.c];
        float* bottom = top + CELL_COLS;
        const __m128 p =
            _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), (const __m64*)top), (const __m64*)bottom);
        const __m128 limit = _mm_set1_ps(3.5f);
        const __m128 raised = _mm_add_ps(p, _mm_mul_ps(_mm_sub_ps(limit, p), _mm_set1_ps(hot_air)));
        const __m128 below_limit = _mm_cmplt_ps(p, limit);
        const __m128 out =
            _mm_or_ps(_mm_and_ps(below_limit, raised), _mm_andnot_ps(below_limit, p));
        _mm_storel_pi((__m64*)top, out);
        _mm_storeh_pi((__m64*)bottom, out);
        return;
    }
#endif
    add_pressure<IS_GAS>(ctx.c, hot_air);
    if (below) add_pressure<IS_GAS>(ctx.c + CELL_COLS, hot_air);
    if (right) add_pressure<IS_GAS>(ctx.c + 1, hot_air);
    if (below && right) add_pressure<IS_GAS>(ctx.c + CELL_COLS + 1, hot_air);
}
template <bool IS_GAS> [[gnu::noinline]] static void pressure_source_at(const UpdateCtx& ctx) {
    pressure_source_cells<IS_GAS>(ctx, ElementTable[ctx.t].hot_air);
}

// Every gas particle is a source: in the update compiled for gas, its cells are inline.
template <int E> static inline void pressure_source(const UpdateCtx& ctx) {
    if constexpr (E == GAS)
        pressure_source_cells<true>(ctx, ElementTable[GAS].hot_air);
    else if (element_of<E>(ctx) == GAS)
        pressure_source_at<true>(ctx);
    else if (row_of<E>(ctx).hot_air != 0.0f)
        pressure_source_at<false>(ctx);
}

// True when a path sampled at (fx, fy) ends there: outside the area, on a particle or a wall.
[[gnu::always_inline]] static inline bool path_stops_at(float fx, float fy) {
    const int px = safe_pixel(fx), py = safe_pixel(fy);
    return !in_area(px, py) || particle_grid[pixel_index(px, py)] != 0 || !open_cell_at(px, py);
}

// Integration along a velocity of m >= 2 pixels a frame, sampling fast paths every 2 pixels.
[[gnu::noinline]] static void integrate_along(Particle& p, float x0f, float y0f, float m) {
    float dx = 2.0f * p.vx / m, dy = 2.0f * p.vy / m;
    float fx = x0f, fy = y0f, left = m;
    for (;;) {
        left -= 2.0f;
        if (left <= 0.0f) {
            p.x = x0f + p.vx;
            p.y = y0f + p.vy;
            return;
        }
        fx += dx;
        fy += dy;
        if (path_stops_at(fx, fy)) {
            p.x = fx;
            p.y = fy;
            return;
        }
    }
}

// Integration along the velocity. Inline: most particles move less than 2 pixels a frame.
[[gnu::always_inline]] static inline void integrate(Particle& p, float x0f, float y0f) {
    float m = std::max(std::fabs(p.vx), std::fabs(p.vy));
    if (!(m < 1.0e30f)) { // a non-finite velocity (damaged input) would never end the sampling
        p.vx = p.vy = 0.0f;
        return;
    }
    if (m < 2.0f) {
        p.x += p.vx;
        p.y += p.vy;
        return;
    }
    // Below 4 pixels a frame the path has at most one sample, halfway (none at exactly 2): as
    // integrate_along works it out, inline.
    if (m < 4.0f) {
        if (m > 2.0f) {
            const float fx = x0f + 2.0f * p.vx / m, fy = y0f + 2.0f * p.vy / m;
            if (path_stops_at(fx, fy)) {
                p.x = fx;
                p.y = fy;
                return;
            }
        }
        p.x = x0f + p.vx;
        p.y = y0f + p.vy;
        return;
    }
    integrate_along(p, x0f, y0f, m);
}

static inline bool open_code(uint8_t w) {
    return w == WALL_NONE || w == WALL_STREAM;
}

[[gnu::always_inline]] static inline void flags_around(UpdateCtx& ctx, int element) {
    bool empty = false, other = false;
    const uint32_t t = (uint32_t)element;
    const int x = ctx.x, y = ctx.y;
    if (x >= 1 && x <= GRID_WIDTH - 2 && y >= 1 && y <= GRID_HEIGHT - 2) {
        int c0 = (x - 1) / CELL_SIZE, c1 = (x + 1) / CELL_SIZE;
        int r0 = (y - 1) / CELL_SIZE, r1 = (y + 1) / CELL_SIZE;
        if (open_code(wall_grid[r0 * CELL_COLS + c0]) &&
            open_code(wall_grid[r0 * CELL_COLS + c1]) &&
            open_code(wall_grid[r1 * CELL_COLS + c0]) &&
            open_code(wall_grid[r1 * CELL_COLS + c1])) {
            // The whole block is inside the area and in open cells.
            const uint32_t* r0 = &particle_grid[(y - 1) * GRID_WIDTH + x - 1];
            const uint32_t* r1 = r0 + GRID_WIDTH;
            const uint32_t* r2 = r1 + GRID_WIDTH;
            // Written out: a loop over the nine costs several times as much in this hot path.
            uint32_t n0 = r0[0], n1 = r0[1], n2 = r0[2];
            uint32_t n3 = r1[0], n4 = r1[1], n5 = r1[2];
            uint32_t n6 = r2[0], n7 = r2[1], n8 = r2[2];
            uint32_t lowest = std::min(std::min(std::min(n0, n1), std::min(n2, n3)),
                                       std::min(std::min(n4, n5), std::min(std::min(n6, n7), n8)));
            uint32_t differ = (n0 ^ t) | (n1 ^ t) | (n2 ^ t) | (n3 ^ t) | (n4 ^ t) | (n5 ^ t) |
                              (n6 ^ t) | (n7 ^ t) | (n8 ^ t);
            ctx.empty_near = lowest == 0;
            ctx.other_near = (differ & 0xFF) != 0;
            return;
        }
    }
    for (int yy = y - 1; yy <= y + 1; yy++) {
        for (int xx = x - 1; xx <= x + 1; xx++) {
            if (!in_area(xx, yy) || !open_cell_at(xx, yy)) continue;
            uint32_t e = particle_grid[pixel_index(xx, yy)];
            if (e == 0) empty = true;
            if ((e & 0xFF) != t) other = true;
        }
    }
    ctx.empty_near = empty;
    ctx.other_near = other;
}

void neighbourhood_flags(UpdateCtx& ctx, int element) {
    flags_around(ctx, element);
}
// The flags as the update's element reads them, for the updates that read them at once.
static void own_neighbourhood_flags(UpdateCtx& ctx) {
    flags_around(ctx, ctx.t);
}

static inline void scale_velocity(Particle& p, float k) {
    p.vx *= k;
    p.vy *= k;
}

// While the map tells the elements: how many of the n columns after x along way s (+1 or -1) hold
// the liquid's own kind t in an open cell, over a particle in the row below, both of them refused
// by the liquid (which pushes aside the elements of `mask`). Those columns' tries are all refused
// and the row goes on past them. A row without a row below passes itself as `below`.
[[gnu::always_inline]] static inline int own_kind_run(const uint32_t* row, const uint32_t* below,
                                                      const uint8_t* walls, int x, int s, int n,
                                                      uint32_t t, uint32_t mask) {
    // Whether the liquid refuses its own kind is told once, not per column.
    if (t >= 32 || ((mask >> t) & 1u)) return 0;
    int k = 0;
    for (int xx = x + s; k < n; k++, xx += s) {
        const uint32_t e = row[xx];
        const uint8_t w = walls[(unsigned)xx / CELL_SIZE];
        // Of an entry whose byte is t (not empty's, nor the wall marker's), only the slot may
        // be out of range.
        const bool own = ((e & 0xFF) == t) & (e < ((uint32_t)MAX_PARTICLES << 8));
        const bool open = (w == WALL_NONE) | (w == WALL_STREAM);
        if (!(own & open & byte_refuses(mask, below[xx]))) break;
    }
    return k;
}

// Liquid falling faster than it slides: spread sideways along its own kind, then sink.
template <int E>
[[gnu::noinline]] static void liquid_spread(UpdateCtx& ctx, Particle& p, uint32_t old_flags, int s,
                                            int ny) {
    const int i = ctx.i, x = ctx.x, y = ctx.y, t = element_of<E>(ctx);
    const float col = row_of<E>(ctx).collision;
    // The range is the short one after a blocked frame with only the liquid's own kind around.
    // Water's update leaves its flags to their readers: here they are worked out only once the
    // range decides something, before the first attempt (the refused tries until then, and those
    // before the spread, left the map around the start pixel as it was) or where the short range
    // ends. Most spreads of a settled pool end earlier, on another element.
    const bool blocked_before = (old_flags & BLOCKED) != 0;
    bool range_known = E != WATR || !blocked_before;
    int R = (!ctx.other_near && blocked_before) ? SETTLED_SPREAD_RANGE : LIQUID_SPREAD_RANGE;
    if (!range_known) R = SETTLED_SPREAD_RANGE;
    // The start pixel lies in the area: going right, only the area's edge and x + R end the
    // row; going left, only the edge and x - R. Both are worked out and one is picked without a
    // branch: the way is a random draw.
    auto steps_of = [x, s](int range) {
        const int right = std::min(GRID_WIDTH - 1, x + range - 1) - x;
        const int left = x - std::max(0, x - range);
        const int pick_right = -(int)(s > 0);
        return (right & pick_right) | (left & ~pick_right);
    };
    int steps = steps_of(R);
    auto know_range = [&] {
        neighbourhood_flags(ctx, WATR);
        R = ctx.other_near ? LIQUID_SPREAD_RANGE : SETTLED_SPREAD_RANGE;
        steps = steps_of(R);
        range_known = true;
    };
    int fx = 0, fy = 0;
    bool found = false;
    // Most tries along a pool meet a particle the liquid may not push aside: that refusal is told
    // from the occupant's element alone, without the rest of a move attempt. (The mover is this
    // liquid, never a neutron, and no target is its own pixel.) A refused try writes nothing, so
    // both rows' entries are read once per column.
    const uint32_t mask = E == ANY_ELEMENT ? displace_masks[t] : row_of<E>(ctx).displaces;
    // While the map does not lag, the entry's own low byte is the occupant's element, or its
    // slot was freed: a freed slot's element (empty) is refused, and a try the byte lets through
    // goes to the attempt, which reads the slot's element.
    const bool map_exact =
        slot_element_current && !map_elements_lag.load(std::memory_order_relaxed) && !(mask & 1u);
    const bool below_in_area = ny >= 0 && ny < GRID_HEIGHT;
    const uint32_t* row = &particle_grid[y * GRID_WIDTH];
    const uint32_t* row_below = below_in_area ? &particle_grid[ny * GRID_WIDTH] : row;
    const uint8_t* walls = &wall_grid[(y / CELL_SIZE) * CELL_COLS];
    // A try of column tx in the row below or the own row, whose occupant the liquid may push
    // aside or which is empty or a wall.
    auto try_at = [&](int tx, bool below) __attribute__((always_inline)) {
        if (!range_known) know_range();
        const int ty = below ? ny : y;
        if (!attempt_move_as(i, t, x, y, tx, ty)) return false;
        p.x += (float)(tx - x);
        if (below) p.y += (float)(ny - y);
        fx = tx;
        fy = ty;
        found = true;
        return true;
    };
    auto sideways = [&](auto exact) __attribute__((always_inline)) {
        auto refused = [mask](uint32_t e) __attribute__((always_inline)) {
            // Empty or a wall (one unsigned test for both): the attempt decides.
            if (!holds_particle(e)) return false;
            uint32_t o;
            if constexpr (decltype(exact)::value)
                o = e & 0xFF;
            else
                o = slot_element_current ? (uint32_t)slot_element[e >> 8]
                                         : ((uint32_t)particles[e >> 8].type & 0xFF);
            return o >= (uint32_t)ELEMENT_COUNT || !((mask >> o) & 1u);
        };
        int xx = x, k = 0;
        for (;;) {
            if constexpr (decltype(exact)::value) {
                const int run =
                    own_kind_run(row, row_below, walls, xx, s, steps - k, (uint32_t)t, mask);
                k += run;
                xx += s * run;
            }
            if (k == steps) {
                if (range_known || steps_of(LIQUID_SPREAD_RANGE) == steps) return;
                know_range();
                if (k == steps) return;
                continue;
            }
            k++;
            xx += s;
            if (below_in_area && !refused(row_below[xx]) && try_at(xx, true)) return;
            const uint32_t e = row[xx];
            if (!refused(e) && try_at(xx, false)) return;
            if ((int)(e & 0xFF) == t && open_code(walls[(unsigned)xx / CELL_SIZE])) continue;
            return;
        }
    };
    if (map_exact)
        sideways(std::true_type{});
    else
        sideways(std::false_type{});
    if (!found) {
        p.flags |= BLOCKED;
        scale_velocity(p, col);
        return;
    }
    ctx.map_x = fx;
    ctx.map_y = fy;
    int dy = p.vy > 0.0f ? 1 : -1;
    for (int yy = fy + dy; yy >= 0 && yy <= GRID_HEIGHT - 1 && yy >= fy - R && yy < fy + R;
         yy += dy) {
        if (attempt_move_as(i, t, fx, fy, fx, yy)) {
            p.y += (float)(yy - fy);
            scale_velocity(p, col);
            ctx.map_y = yy;
            return;
        }
        uint32_t e = particle_grid[pixel_index(fx, yy)];
        if ((int)(e & 0xFF) == t && open_cell_at(fx, yy)) continue;
        break;
    }
    p.flags |= BLOCKED;
    scale_velocity(p, col);
}

// A move attempt of the update's particle: attempt_move_as. An element that displaces nothing
// (gas) is refused by every particle at the target, told without the occupant's element.
template <int E>
[[gnu::always_inline]] static inline int try_move(int i, int t, int x, int y, int nx, int ny) {
    if constexpr (displaces_nothing<E>()) {
        // One branch per test: the parts of a test split in two branches would each be
        // mispredicted as the neighbours happen to stand.
        if (!in_area(nx, ny)) return 0;
        if (((nx ^ x) | (ny ^ y)) == 0) return 1;
        const uint32_t e = particle_grid[pixel_index(nx, ny)];
        if (holds_particle(e)) return 0;
        // Empty or a wall marker: as attempt_move_as goes on.
        if (e != 0 && !may_displace(t, (int)(e & 0xFF))) return 0;
        return attempt_move_into(i, x, y, nx, ny, t, e);
    } else {
        return attempt_move_as(i, t, x, y, nx, ny);
    }
}

// v clamped to [c - 2, c + 2] by two conditional moves: the compiler's branches on the bounds are
// mispredicted as the velocities happen to fall.
[[gnu::always_inline]] static inline int clamp_near(int v, int c) {
#if defined(__x86_64__)
    const int lo = c - 2, hi = c + 2;
    asm("cmpl %[lo], %[v]\n\tcmovl %[lo], %[v]\n\tcmpl %[hi], %[v]\n\tcmovg %[hi], %[v]"
        : [v] "+r"(v)
        : [lo] "r"(lo), [hi] "r"(hi)
        : "cc");
    return v;
#else
    return v < c - 2 ? c - 2 : v > c + 2 ? c + 2 : v;
#endif
}

// Where the particle stands after its move, when the move tells it without rounding a position
// again: px is UNKNOWN_PIXEL otherwise.
constexpr int UNKNOWN_PIXEL = -2000000;
struct EndPixel {
    int px = UNKNOWN_PIXEL, py = UNKNOWN_PIXEL;
};

// The move to the integrated position, or the tries around it when it is refused (a liquid may
// spread); returns false when the particle died (a neutron absorbed). The particle's element is
// ctx.t throughout: no try changes it. Sets `end` where the particle's pixel is known: its
// position is then one whose pixel is (nx, ny) or the start pixel.
template <int E>
static bool resolve_move(UpdateCtx& ctx, Particle& p, int nx, int ny, EndPixel& end) {
    const int i = ctx.i, x = ctx.x, y = ctx.y, t = element_of<E>(ctx);
    uint32_t f = p.flags;
    if constexpr (displaces_nothing<E>() && ElementTable[E].falldown == 0) {
        // A gas particle in a cloud mostly either stays on its pixel or finds particles at its
        // target and both bounce targets, as its neighbours happen to stand: a branch between
        // the two would be mispredicted half the time. Both are told and written without one;
        // an empty or walled target takes the tries below. From 2 pixels inside the area every
        // target lies in it. The target is in the area here.
        if ((unsigned)(x - 2) < (unsigned)(GRID_WIDTH - 4) &&
            (unsigned)(y - 2) < (unsigned)(GRID_HEIGHT - 4)) {
            const int mx = clamp_near(nx, x), my = clamp_near(ny, y);
            auto held = [](uint32_t e) __attribute__((always_inline)) {
                return (uint32_t)holds_particle(e);
            };
            // A bounce target is the start pixel only when the target is.
            const uint32_t stays = (uint32_t)(((nx ^ x) | (ny ^ y)) == 0);
            const uint32_t refused = held(particle_grid[pixel_index(nx, ny)]) &
                                     held(particle_grid[pixel_index(2 * x - mx, my)]) &
                                     held(particle_grid[pixel_index(mx, 2 * y - my)]);
            uint32_t settled = stays | refused;
            asm("" : "+r"(settled)); // one test of both, not a branch on each
            if (settled) {
                uint32_t blocked = refused & ~stays;
                asm("" : "+r"(blocked)); // selects below, not a branch
                p.flags = (f & ~BLOCKED) | (blocked & BLOCKED);
                // Refused: back to the start, the velocity scaled by the collision factor.
                const float col = row_of<E>(ctx).collision;
#if defined(__SSE2__)
                // Both axes at once, each lane the scalar product; the selects keep every bit.
                const __m128 mask = _mm_castsi128_ps(_mm_set1_epi32(-(int32_t)blocked));
                const __m128 pos = _mm_loadl_pi(_mm_setzero_ps(), (const __m64*)&p.x);
                const __m128 start = _mm_loadl_pi(_mm_setzero_ps(), (const __m64*)&ctx.x0f);
                const __m128 vel = _mm_loadl_pi(_mm_setzero_ps(), (const __m64*)&p.vx);
                const __m128 scaled = _mm_mul_ps(vel, _mm_set1_ps(col));
                _mm_storel_pi((__m64*)&p.x,
                              _mm_or_ps(_mm_and_ps(mask, start), _mm_andnot_ps(mask, pos)));
                _mm_storel_pi((__m64*)&p.vx,
                              _mm_or_ps(_mm_and_ps(mask, scaled), _mm_andnot_ps(mask, vel)));
#else
                uint64_t pos, start, vel;
                std::memcpy(&pos, &p.x, 8);
                std::memcpy(&start, &ctx.x0f, 8);
                std::memcpy(&vel, &p.vx, 8);
                const uint64_t scaled = (uint64_t)std::bit_cast<uint32_t>(p.vx * col) |
                                        (uint64_t)std::bit_cast<uint32_t>(p.vy * col) << 32;
                const uint64_t mask = 0 - (uint64_t)blocked;
                pos = (start & mask) | (pos & ~mask);
                vel = (scaled & mask) | (vel & ~mask);
                std::memcpy(&p.x, &pos, 8);
                std::memcpy(&p.vx, &vel, 8);
#endif
                ctx.map_x = x;
                ctx.map_y = y;
                end = {x, y};
                return true;
            }
        }
    }
    p.flags &= ~BLOCKED;
    if (try_move<E>(i, t, x, y, nx, ny)) {
        ctx.map_x = nx;
        ctx.map_y = ny;
        end = {nx, ny};
        return true;
    }
    p.x = ctx.x0f;
    p.y = ctx.y0f;
    const float col = row_of<E>(ctx).collision;
    const int cls = row_of<E>(ctx).falldown;
    if (cls == 1 || cls == 2) {
        // Inlined: a grain at rest makes two tries a frame, each of them a call otherwise.
        auto take = [&](int tx, int ty, float px, float py) __attribute__((always_inline)) {
            if (!attempt_move_as(i, t, x, y, tx, ty)) return false;
            p.x = px;
            p.y = py;
            scale_velocity(p, col);
            ctx.map_x = tx;
            ctx.map_y = ty;
            return true;
        };
        // A try of the refused target itself (moving along one axis only) is refused again: a
        // refused try writes nothing and draws nothing.
        int s = 0;
        if (nx != x && ny != y && take(nx, y, ctx.nxf, ctx.y0f)) return true;
        if (ny != y) {
            if (nx != x && take(x, ny, ctx.x0f, ctx.nyf)) return true;
            s = 2 * (ctx_rand(ctx) % 2) - 1;
            if (take(x + s, ny, ctx.x0f + (float)s, ctx.nyf)) return true;
            if (take(x - s, ny, ctx.x0f - (float)s, ctx.nyf)) return true;
        }
        if (nx != x) {
            if (ny == y) s = 2 * (ctx_rand(ctx) % 2) - 1;
            if (take(nx, y + s, ctx.nxf, ctx.y0f + (float)s)) return true;
            if (take(nx, y - s, ctx.nxf, ctx.y0f - (float)s)) return true;
        }
        if (cls == 2 && p.vy > std::fabs(p.vx)) {
            liquid_spread<E>(ctx, p, f, s, ny);
            return true;
        }
        p.flags |= BLOCKED;
        scale_velocity(p, col);
        end = {x, y};
        return true;
    }
    p.flags |= BLOCKED;
    if (t == NEUT && ctx_rand(ctx) % 1000 <= 99) {
        kill_own(ctx);
        return false;
    }
    int mx = std::max(x - 2, std::min(x + 2, nx));
    int my = std::max(y - 2, std::min(y + 2, ny));
    if (try_move<E>(i, t, x, y, 2 * x - mx, my)) {
        p.x = (float)(2 * x - mx);
        p.y = ctx.nyf;
        p.vx *= col;
        ctx.map_x = 2 * x - mx;
        ctx.map_y = my;
    } else if (try_move<E>(i, t, x, y, mx, 2 * y - my)) {
        p.x = ctx.nxf;
        p.y = (float)(2 * y - my);
        p.vy *= col;
        ctx.map_x = mx;
        ctx.map_y = 2 * y - my;
    } else {
        scale_velocity(p, col);
        end = {x, y};
    }
    return true;
}

// A wall in the border band holds like any other: true when the wall at (nx, ny) would refuse
// element m, by the same rules as attempt_move.
static bool band_wall_refuses(int m, int nx, int ny) {
    if (!in_area(nx, ny)) return false;
    uint32_t e = particle_grid[pixel_index(nx, ny)];
    if (e == WALL_BLOCKED && !may_displace(m, (int)(e & 0xFF))) return true;
    return wall_refuses_mover(m, cell_index(nx, ny));
}

// The border band and the drawing: kill or draw where the particle now stands.
// E, when given, is the particle's element.
template <int E>
[[gnu::always_inline]] static inline void finish_draw(UpdateCtx& ctx, Particle& p,
                                                      EndPixel end = {}) {
    const bool known = end.px != UNKNOWN_PIXEL;
    const int px = known ? end.px : safe_pixel(p.x), py = known ? end.py : safe_pixel(p.y);
    if (!in_inner_area(px, py)) {
        kill_own(ctx);
        return;
    }
    const int t = E == ANY_ELEMENT ? p.type : E;
    if (!plain_look(t)) {
        draw_particle_at(ctx.i, px, py, ctx.fb);
    } else if (ctx.fb) {
        ctx.fb[py * SCREEN_WIDTH + px] = ElementTable[t].colour;
    }
}

// The locals of slot i's update at its start: element, start position and pixel, generator.
template <int E> static inline void start_update(UpdateCtx& ctx, int i, Framebuffer fb) {
    const Particle& p = particles[i];
    ctx.i = i;
    // The update compiled for one element runs for particles of that element only.
    ctx.t = E == ANY_ELEMENT ? p.type : E;
    ctx.x0f = p.x;
    ctx.y0f = p.y;
    ctx.x = safe_pixel(p.x);
    ctx.y = safe_pixel(p.y);
    ctx.map_x = ctx.x;
    ctx.map_y = ctx.y;
    ctx.empty_near = ctx.other_near = ctx.died = false;
    ctx.rng = current_rng();
    ctx.fb = fb;
}

// The start cell, once the start pixel is known to lie in the area.
static inline void start_cell(UpdateCtx& ctx) {
    ctx.cx = ctx.x / CELL_SIZE;
    ctx.cy = ctx.y / CELL_SIZE;
    ctx.c = ctx.cy * CELL_COLS + ctx.cx;
}

UpdateCtx rule_context(int i) {
    UpdateCtx ctx{};
    start_update<ANY_ELEMENT>(ctx, i, nullptr);
    start_cell(ctx);
    ctx.nxf = ctx.x0f;
    ctx.nyf = ctx.y0f;
    own_neighbourhood_flags(ctx);
    return ctx;
}

// The move and the drawing, once the element rules have run and left the particle alive.
template <int E> static void move_and_draw(UpdateCtx& ctx, Particle& p) {
    // A particle leaving the inner area dies where it started.
    int nx = safe_pixel(p.x), ny = safe_pixel(p.y);
    if (!in_inner_area(nx, ny) && !band_wall_refuses(element_of<E>(ctx), nx, ny)) {
        p.x = ctx.x0f;
        p.y = ctx.y0f;
        kill_own(ctx);
        return;
    }
    // The move.
    EndPixel end;
    if (!resolve_move<E>(ctx, p, nx, ny, end)) return;
    // Border band and drawing.
    finish_draw<E>(ctx, p, end);
}

// The whole update of slot i, a particle of element E (ANY_ELEMENT: of any element).
template <int E> [[gnu::always_inline]] static inline void update_as(int i, Framebuffer fb) {
    // Until the element rules, only a spark ending and an explosive set off change the element.
    static_assert(E == ANY_ELEMENT || (E != SPRK && !(ElementTable[E].explosive & 2)));
    Particle& p = particles[i];
    if (update_count_probe) update_count_probe[i]++;
    // Not zeroed as a whole: start_update and start_cell set every field read before the
    // integration sets the end position.
    UpdateCtx ctx;
    start_update<E>(ctx, i, fb);
    if (E == ANY_ELEMENT && (ctx.t < 0 || ctx.t >= ELEMENT_COUNT)) { // damaged record: no row
        kill_own(ctx);
        return;
    }
    // Paused: only drawing (and the border band).
    if (paused) {
        finish_draw<E>(ctx, p);
        return;
    }
    // Life countdown; a particle outside the area dies.
    if (!count_down<E>(ctx, p) || !in_area(ctx.x, ctx.y)) {
        kill_own(ctx);
        return;
    }
    start_cell(ctx);
    // Wall rules of its own cell.
    if (!own_cell_allows<E>(ctx)) {
        kill_own(ctx);
        return;
    }
    // Air coupling.
    {
        const ElementRow& row = row_of<E>(ctx);
        air_vx[ctx.c] = air_vx[ctx.c] * row.air_loss + row.air_drag * p.vx;
        air_vy[ctx.c] = air_vy[ctx.c] * row.air_loss + row.air_drag * p.vy;
    }
    // Pressure source.
    pressure_source<E>(ctx);
    // Pressure ignition of explosives.
    bool ignited = (row_of<E>(ctx).explosive & 2) && pressure_ignition(ctx);
    bool skip_drag = false;
    // Velocity loss; resting goo wakes up under pressure.
    if (!ignited) {
        scale_velocity(p, row_of<E>(ctx).loss);
        if (element_of<E>(ctx) == GOO && p.life == 0) {
            if (air_pressure[ctx.c] > 1.0f) {
                p.vx += 0.1f * air_vx[ctx.c];
                p.vy += 0.1f * air_vy[ctx.c];
                p.life = ctx_rand(ctx) % 80 + 300;
            }
            skip_drag = true;
        }
    }
    const ElementRow& row = row_of<E>(ctx);
    // Advection by the air and gravity (not for resting goo).
    if (!skip_drag) {
        p.vx = row.advection * air_vx[ctx.c] + p.vx;
        p.vy = (row.gravity + p.vy) + row.advection * air_vy[ctx.c];
    }
    // Diffusion.
    if (row.diffusion != 0.0f) {
        const float k = 2.0f / 32767.0f;
        int r1, r2;
        ctx_rand_two(ctx, r1, r2);
        p.vx += row.diffusion * ((float)r1 * k - 1.0f);
        p.vy += row.diffusion * ((float)r2 * k - 1.0f);
    }
    // Integration along the velocity.
    integrate(p, ctx.x0f, ctx.y0f);
    ctx.nxf = p.x;
    ctx.nyf = p.y;
    // Neighbourhood flags, for the updates that read them (water's only in its rules and its
    // spread, which work them out when they need them), and the element rules.
    if constexpr (E == WATR) {
        if (water_rules(ctx) || ctx.died || p.type == 0) {
            if (!ctx.died && p.type != 0) kill_own(ctx);
            return;
        }
    } else {
        const float pressure = air_pressure[ctx.c];
        if (needs_neighbourhood(element_of<E>(ctx), pressure)) own_neighbourhood_flags(ctx);
        const bool rules =
            runs_own_rules(element_of<E>(ctx), pressure) || wall_grid[ctx.c] == WALL_DETECTOR;
        if (rules && (element_rules(ctx) || ctx.died || p.type == 0)) {
            if (!ctx.died && p.type != 0) kill_own(ctx);
            return;
        }
    }
    ctx.t = p.type;
    // A rule may have changed the element: the rest reads it from ctx.t then.
    if (E != ANY_ELEMENT && ctx.t != E)
        move_and_draw<ANY_ELEMENT>(ctx, p);
    else
        move_and_draw<E>(ctx, p);
}

// The update of one element in a function of its own.
template <int E> [[gnu::noinline]] static void update_out_of_line(int i, Framebuffer fb) {
    update_as<E>(i, fb);
}

static void update_nothing(int, Framebuffer) {}

// Which function updates a particle of each element: the bulk elements' own, the general one for
// the rest. Each is reached by one indirect jump, so that none pays for saving the registers
// another's update needs.
using UpdateFunction = void (*)(int, Framebuffer);
constexpr std::array<UpdateFunction, ELEMENT_COUNT> update_functions = [] {
    std::array<UpdateFunction, ELEMENT_COUNT> f{};
    for (UpdateFunction& u : f)
        u = update_out_of_line<ANY_ELEMENT>;
    f[EMPTY] = update_nothing;
    f[DUST] = update_out_of_line<DUST>;
    f[WATR] = update_out_of_line<WATR>;
    f[STNE] = update_out_of_line<STNE>;
    f[GAS] = update_out_of_line<GAS>;
    return f;
}();

void update_particle(int i, Framebuffer fb) {
    const int type = particles[i].type;
    // A damaged record's element has no row: the general update kills it.
    if ((unsigned)type >= (unsigned)ELEMENT_COUNT) return update_out_of_line<ANY_ELEMENT>(i, fb);
    update_functions[type](i, fb);
}
