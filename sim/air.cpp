#include "sim/air.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

#include "sim/world.h"

float air_kernel[3][3];

void build_air_kernel() {
    double w[3][3], sum = 0.0;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            sum += w[dy + 1][dx + 1] = std::exp(-2.0 * (dx * dx + dy * dy));
    for (int dy = 0; dy < 3; dy++)
        for (int dx = 0; dx < 3; dx++)
            air_kernel[dy][dx] = (float)(w[dy][dx] / sum);
}

// All ones for wall codes 1 and 8, and 7 while uncharged.
static inline int32_t blocking_mask(uint8_t wall, uint8_t charge) {
    return -(int32_t)((wall == WALL_SOLID) | (wall == WALL_CONDUCTOR) |
                      ((wall == WALL_EWALL) & (charge == 0)));
}

bool air_blocking_cell(int cell) {
    return blocking_mask(wall_grid[cell], wall_charge[cell]) != 0;
}

// True when one of the eight bytes of word equals code.
static inline bool has_byte(uint64_t word, uint8_t code) {
    const uint64_t x = word ^ (0x0101010101010101ull * code);
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

static inline int at(int row, int col) {
    return row * CELL_COLS + col;
}

void air_boundary_pass() {
    float* const vel[2] = {air_vx, air_vy};
    for (int i = 0; i < CELL_ROWS; i++) {
        for (int j : {0, 1, 2, CELL_COLS - 2, CELL_COLS - 1})
            air_pressure[at(i, j)] *= 0.8f;
        for (float* v : vel) {
            v[at(i, 0)] = v[at(i, 1)] * 0.9f;
            v[at(i, 1)] = v[at(i, 2)] * 0.9f;
            v[at(i, CELL_COLS - 2)] = v[at(i, CELL_COLS - 3)] * 0.9f;
            v[at(i, CELL_COLS - 1)] = v[at(i, CELL_COLS - 2)] * 0.9f;
        }
    }
    for (int j = 0; j < CELL_COLS; j++) {
        for (int i : {0, 1, 2, CELL_ROWS - 2, CELL_ROWS - 1})
            air_pressure[at(i, j)] *= 0.8f;
        for (float* v : vel) {
            v[at(0, j)] = v[at(1, j)] * 0.9f;
            v[at(1, j)] = v[at(2, j)] * 0.9f;
            v[at(CELL_ROWS - 2, j)] = v[at(CELL_ROWS - 3, j)] * 0.9f;
            v[at(CELL_ROWS - 1, j)] = v[at(CELL_ROWS - 2, j)] * 0.9f;
        }
    }
    // Blocking cells from row 1 on, eight wall codes at a time: most groups hold none.
    static_assert((CELL_COUNT - CELL_COLS) % 8 == 0, "whole groups of eight cells");
    for (int c0 = CELL_COLS; c0 < CELL_COUNT; c0 += 8) {
        uint64_t walls;
        std::memcpy(&walls, wall_grid + c0, sizeof walls);
        if (!has_byte(walls, WALL_SOLID) && !has_byte(walls, WALL_CONDUCTOR) &&
            !has_byte(walls, WALL_EWALL))
            continue;
        for (int c = c0; c < c0 + 8; c++) {
            if (c % CELL_COLS == 0 || !air_blocking_cell(c)) continue;
            air_vx[c] = 0.0f;
            air_vx[c - 1] = 0.0f;
            air_vy[c] = 0.0f;
            air_vy[c - CELL_COLS] = 0.0f;
        }
    }
}

// Four neighbouring cells of a row at once. Each lane does exactly the float operations, in the
// same order, that one cell alone would, so the results do not depend on the grouping.
typedef float f4 __attribute__((vector_size(16)));
typedef int32_t i4 __attribute__((vector_size(16)));
static_assert(CELL_COLS % 4 == 0, "rows are whole groups of four cells");

static inline f4 splat(float v) {
    return f4{v, v, v, v};
}

static inline f4 load4(const float* p) {
    f4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

static inline i4 load4(const int32_t* p) {
    i4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

static inline void store4(float* p, f4 v) {
    std::memcpy(p, &v, sizeof v);
}

// Lanes of a where the mask is set (all ones), of b elsewhere.
static inline f4 pick(i4 mask, f4 a, f4 b) {
    return (f4)((mask & (i4)a) | (~mask & (i4)b));
}

// Cell masks: all ones where the condition holds, 0 elsewhere.
static int32_t blocked[CELL_COUNT];
// Taps outside rows 1..94 and columns 1..134, or on a blocking cell, take the centre's value.
static int32_t tap_ok[CELL_COUNT];
// Fans push the air of their cells.
static int32_t fan_cell[CELL_COUNT];

static void mark_blocked() {
    for (int c = 0; c < CELL_COUNT; c++)
        blocked[c] = blocking_mask(wall_grid[c], wall_charge[c]);
}

static void mark_taps() {
    for (int c = 0; c < CELL_COUNT; c++) {
        tap_ok[c] = ~blocking_mask(wall_grid[c], wall_charge[c]);
        fan_cell[c] = -(int32_t)(wall_grid[c] == WALL_FAN);
    }
    for (int j = 0; j < CELL_COLS; j++)
        tap_ok[at(0, j)] = tap_ok[at(CELL_ROWS - 1, j)] = 0;
    for (int i = 0; i < CELL_ROWS; i++)
        tap_ok[at(i, 0)] = tap_ok[at(i, CELL_COLS - 1)] = 0;
}

// Clamps to -256..256; a value that is not a number (damaged input) becomes 0.
static inline f4 clamp_air(f4 v) {
    const f4 hi = splat(256.0f), lo = splat(-256.0f);
    f4 r = pick(v == v, v, splat(0.0f));
    r = pick(v < lo, lo, r);
    return pick(v > hi, hi, r);
}

struct Blurred {
    float vx, vy, p;
};

// The 3 x 3 smoothing of one cell, for any cell of the grid.
static Blurred blur3(int i, int j) {
    const int k = at(i, j);
    const float cvx = air_vx[k], cvy = air_vy[k], cp = air_pressure[k];
    Blurred b = {0.0f, 0.0f, 0.0f};
    for (int dy = -1; dy <= 1; dy++) {
        int r = i + dy;
        for (int dx = -1; dx <= 1; dx++) {
            int c = j + dx;
            float w = air_kernel[dy + 1][dx + 1];
            bool ok = r >= 0 && r < CELL_ROWS && c >= 0 && c < CELL_COLS && tap_ok[at(r, c)];
            int n = ok ? at(r, c) : k;
            b.vx += w * (ok ? air_vx[n] : cvx);
            b.vy += w * (ok ? air_vy[n] : cvy);
            b.p += w * (ok ? air_pressure[n] : cp);
        }
    }
    return b;
}

// The same smoothing of four cells from k on, none of them on the grid's edge, so that every
// tap lies inside the grid.
static inline void blur4(const f4 (&w)[3][3], int k, float* bvx, float* bvy, float* bp) {
    const f4 cvx = load4(air_vx + k), cvy = load4(air_vy + k), cp = load4(air_pressure + k);
    f4 svx = splat(0.0f), svy = splat(0.0f), sp = splat(0.0f);
    i4 ok[3][3], all = load4(tap_ok + k - CELL_COLS - 1);
    for (int dy = 0; dy < 3; dy++)
        for (int dx = 0; dx < 3; dx++)
            all &= ok[dy][dx] = load4(tap_ok + k + (dy - 1) * CELL_COLS + dx - 1);
    if (all[0] & all[1] & all[2] & all[3]) {
        // No tap falls on a wall: every tap takes its own value.
        for (int dy = 0; dy < 3; dy++)
            for (int dx = 0; dx < 3; dx++) {
                const int n = k + (dy - 1) * CELL_COLS + dx - 1;
                svx += w[dy][dx] * load4(air_vx + n);
                svy += w[dy][dx] * load4(air_vy + n);
                sp += w[dy][dx] * load4(air_pressure + n);
            }
    } else {
        for (int dy = 0; dy < 3; dy++)
            for (int dx = 0; dx < 3; dx++) {
                const int n = k + (dy - 1) * CELL_COLS + dx - 1;
                svx += w[dy][dx] * pick(ok[dy][dx], load4(air_vx + n), cvx);
                svy += w[dy][dx] * pick(ok[dy][dx], load4(air_vy + n), cvy);
                sp += w[dy][dx] * pick(ok[dy][dx], load4(air_pressure + n), cp);
            }
    }
    store4(bvx, svx);
    store4(bvy, svy);
    store4(bp, sp);
}

static inline f4 splat_lanes(float a, float b, float c, float d) {
    return f4{a, b, c, d};
}

static inline bool all_lanes(i4 mask) {
    return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
}

// Self-advection of four cells of row i from column j on, from their smoothed velocities: each
// keeps 0.7 of its own and takes 0.3 of the velocity found bilinearly at the point 0.7 of it
// upstream, when that point lies well inside the grid; then the fans push and the values are
// clamped into the next grids.
static inline void advect4(int i, int j, const float* row_vx, const float* row_vy) {
    const int k = at(i, j);
    const f4 bvx = load4(row_vx), bvy = load4(row_vy);
    const f4 xs =
        splat_lanes((float)j, (float)(j + 1), (float)(j + 2), (float)(j + 3)) - splat(0.7f) * bvx;
    const f4 ys = splat((float)i) - splat(0.7f) * bvy;
    const f4 far = splat(1.0e6f), near = splat(-1.0e6f);
    // Not a number fails every comparison, so it stays out too.
    const i4 finite = (xs > near) & (xs < far) & (ys > near) & (ys < far);
    const f4 sx = pick(finite, xs, splat(0.0f)), sy = pick(finite, ys, splat(0.0f));
    const i4 ix = __builtin_convertvector(sx, i4), iy = __builtin_convertvector(sy, i4);
    const i4 inside =
        finite & (ix >= 2) & (ix <= CELL_COLS - 4) & (iy >= 2) & (iy <= CELL_ROWS - 4);
    f4 nvx = bvx, nvy = bvy;
    if ((inside[0] | inside[1] | inside[2] | inside[3]) != 0) {
        const f4 fx = sx - __builtin_convertvector(ix, f4),
                 fy = sy - __builtin_convertvector(iy, f4);
        const i4 at4 = (iy * CELL_COLS + ix) & inside; // cell 0 where unused
        const float* q = air_vx;
        const float* r = air_vy;
        const int d = CELL_COLS;
        f4 q00, q01, q10, q11, r00, r01, r10, r11;
        const i4 from = at4 - i4{0, 1, 2, 3};
        if (all_lanes(inside & (from == from[0]))) {
            // The usual case of a smooth field: four neighbouring cells read four neighbouring
            // points.
            const int a = at4[0];
            q00 = load4(q + a), q01 = load4(q + a + 1), q10 = load4(q + a + d);
            q11 = load4(q + a + d + 1);
            r00 = load4(r + a), r01 = load4(r + a + 1), r10 = load4(r + a + d);
            r11 = load4(r + a + d + 1);
        } else {
            const int a0 = at4[0], a1 = at4[1], a2 = at4[2], a3 = at4[3];
            q00 = f4{q[a0], q[a1], q[a2], q[a3]};
            q01 = f4{q[a0 + 1], q[a1 + 1], q[a2 + 1], q[a3 + 1]};
            q10 = f4{q[a0 + d], q[a1 + d], q[a2 + d], q[a3 + d]};
            q11 = f4{q[a0 + d + 1], q[a1 + d + 1], q[a2 + d + 1], q[a3 + d + 1]};
            r00 = f4{r[a0], r[a1], r[a2], r[a3]};
            r01 = f4{r[a0 + 1], r[a1 + 1], r[a2 + 1], r[a3 + 1]};
            r10 = f4{r[a0 + d], r[a1 + d], r[a2 + d], r[a3 + d]};
            r11 = f4{r[a0 + d + 1], r[a1 + d + 1], r[a2 + d + 1], r[a3 + d + 1]};
        }
        const f4 one = splat(1.0f);
        const f4 w00 = (one - fx) * (one - fy), w01 = fx * (one - fy), w10 = (one - fx) * fy,
                 w11 = fx * fy;
        const f4 qx = w00 * q00 + w01 * q01 + w10 * q10 + w11 * q11;
        const f4 qy = w00 * r00 + w01 * r01 + w10 * r10 + w11 * r11;
        nvx = pick(inside, splat(0.7f) * bvx + splat(0.3f) * qx, bvx);
        nvy = pick(inside, splat(0.7f) * bvy + splat(0.3f) * qy, bvy);
    }
    const i4 fan = load4(fan_cell + k);
    nvx = pick(fan, nvx + load4(fan_vx + k), nvx);
    nvy = pick(fan, nvy + load4(fan_vy + k), nvy);
    store4(air_vx_next + k, clamp_air(nvx));
    store4(air_vy_next + k, clamp_air(nvy));
}

// Pressure follows the divergence.
void air_divergence_pass() {
    float* p = air_pressure;
    const float* vx = air_vx;
    const float* vy = air_vy;
    const f4 keep = splat(0.9999f), gain = splat(0.3f);
    for (int i = 1; i < CELL_ROWS; i++) {
        int j = 1;
        for (; j + 4 <= CELL_COLS; j += 4) {
            const int k = at(i, j);
            store4(p + k, keep * load4(p + k) + gain * (load4(vx + k - 1) - load4(vx + k) +
                                                        load4(vy + k - CELL_COLS) - load4(vy + k)));
        }
        for (; j < CELL_COLS; j++)
            p[at(i, j)] = 0.9999f * p[at(i, j)] + 0.3f * (vx[at(i, j - 1)] - vx[at(i, j)] +
                                                          vy[at(i - 1, j)] - vy[at(i, j)]);
    }
}

// Velocity follows the pressure gradient; walls stop it.
void air_gradient_pass() {
    mark_blocked();
    const float* p = air_pressure;
    float* vx = air_vx;
    float* vy = air_vy;
    const f4 keep = splat(0.999f), gain = splat(0.4f), zero = splat(0.0f);
    for (int i = 0; i < CELL_ROWS - 1; i++) {
        int j = 0;
        for (; j + 4 <= CELL_COLS - 1; j += 4) {
            const int k = at(i, j);
            const f4 pk = load4(p + k);
            const i4 here = load4(blocked + k);
            const f4 nvx = keep * load4(vx + k) + gain * (pk - load4(p + k + 1));
            const f4 nvy = keep * load4(vy + k) + gain * (pk - load4(p + k + CELL_COLS));
            store4(vx + k, pick(here | load4(blocked + k + 1), zero, nvx));
            store4(vy + k, pick(here | load4(blocked + k + CELL_COLS), zero, nvy));
        }
        for (; j < CELL_COLS - 1; j++) {
            const int k = at(i, j);
            vx[k] = 0.999f * vx[k] + 0.4f * (p[k] - p[at(i, j + 1)]);
            vy[k] = 0.999f * vy[k] + 0.4f * (p[k] - p[at(i + 1, j)]);
            // A solid wall blocks, so it stops both.
            if (blocked[k] || blocked[at(i, j + 1)]) vx[k] = 0.0f;
            if (blocked[k] || blocked[at(i + 1, j)]) vy[k] = 0.0f;
        }
    }
}

// Smoothing and self-advection into the next grids, then copied back.
void air_smooth_pass() {
    mark_taps();
    // One row's smoothed values.
    float row_vx[CELL_COLS], row_vy[CELL_COLS], row_p[CELL_COLS];
    f4 w[3][3];
    for (int dy = 0; dy < 3; dy++)
        for (int dx = 0; dx < 3; dx++)
            w[dy][dx] = splat(air_kernel[dy][dx]);
    auto blur_one = [&](int i, int j) {
        const Blurred b = blur3(i, j);
        row_vx[j] = b.vx;
        row_vy[j] = b.vy;
        row_p[j] = b.p;
    };
    for (int i = 0; i < CELL_ROWS; i++) {
        if (i == 0 || i == CELL_ROWS - 1) {
            for (int j = 0; j < CELL_COLS; j++)
                blur_one(i, j);
        } else {
            // Columns 1 to 134 four at a time; the last group overlaps the one before it, which
            // only writes the same values again.
            blur_one(i, 0);
            for (int j = 1; j + 4 < CELL_COLS; j += 4)
                blur4(w, at(i, j), row_vx + j, row_vy + j, row_p + j);
            const int last = CELL_COLS - 5;
            blur4(w, at(i, last), row_vx + last, row_vy + last, row_p + last);
            blur_one(i, CELL_COLS - 1);
        }
        for (int j = 0; j < CELL_COLS; j += 4) {
            const int k = at(i, j);
            store4(air_pressure_next + k, clamp_air(load4(row_p + j)));
        }
        for (int j = 0; j < CELL_COLS; j += 4)
            advect4(i, j, row_vx + j, row_vy + j);
    }
    std::memcpy(air_vx, air_vx_next, sizeof(air_vx));
    std::memcpy(air_vy, air_vy_next, sizeof(air_vy));
    std::memcpy(air_pressure, air_pressure_next, sizeof(air_pressure));
}

void air_step() {
    air_divergence_pass();
    air_gradient_pass();
    air_smooth_pass();
}

void air_step_on_thread() {
    std::thread worker(air_step);
    worker.join();
}
