#include "sim/air.h"

#include <cmath>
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

bool air_blocking_cell(int cell) {
    uint8_t w = wall_grid[cell];
    return w == WALL_SOLID || w == WALL_CONDUCTOR || (w == WALL_EWALL && wall_charge[cell] == 0);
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
    for (int i = 1; i < CELL_ROWS; i++) {
        for (int j = 1; j < CELL_COLS; j++) {
            if (!air_blocking_cell(at(i, j))) continue;
            air_vx[at(i, j)] = 0.0f;
            air_vx[at(i, j - 1)] = 0.0f;
            air_vy[at(i, j)] = 0.0f;
            air_vy[at(i - 1, j)] = 0.0f;
        }
    }
}

// Clamps to -256..256; a value that is not a number (damaged input) becomes 0.
static inline float clamp_air(float v) {
    if (v > 256.0f) return 256.0f;
    if (v < -256.0f) return -256.0f;
    return v == v ? v : 0.0f;
}

// Taps outside rows 1..94 and columns 1..134, or on a blocking cell, take the centre's value.
static bool tap_ok[CELL_COUNT];

static void mark_taps() {
    for (int i = 0; i < CELL_ROWS; i++)
        for (int j = 0; j < CELL_COLS; j++)
            tap_ok[at(i, j)] = i >= 1 && i <= CELL_ROWS - 2 && j >= 1 && j <= CELL_COLS - 2 &&
                               !air_blocking_cell(at(i, j));
}

struct Blurred {
    float vx, vy, p;
};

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

static float bilinear(const float* q, int ix, int iy, float fx, float fy) {
    return (1.0f - fx) * (1.0f - fy) * q[at(iy, ix)] + fx * (1.0f - fy) * q[at(iy, ix + 1)] +
           (1.0f - fx) * fy * q[at(iy + 1, ix)] + fx * fy * q[at(iy + 1, ix + 1)];
}

static bool blocked[CELL_COUNT];

static void mark_blocked() {
    for (int c = 0; c < CELL_COUNT; c++)
        blocked[c] = air_blocking_cell(c);
}

// Pressure follows the divergence.
void air_divergence_pass() {
    float* p = air_pressure;
    const float* vx = air_vx;
    const float* vy = air_vy;
    for (int i = 1; i < CELL_ROWS; i++)
        for (int j = 1; j < CELL_COLS; j++)
            p[at(i, j)] = 0.9999f * p[at(i, j)] + 0.3f * (vx[at(i, j - 1)] - vx[at(i, j)] +
                                                          vy[at(i - 1, j)] - vy[at(i, j)]);
}

// Velocity follows the pressure gradient; walls stop it.
void air_gradient_pass() {
    mark_blocked();
    const float* p = air_pressure;
    float* vx = air_vx;
    float* vy = air_vy;
    for (int i = 0; i < CELL_ROWS - 1; i++) {
        for (int j = 0; j < CELL_COLS - 1; j++) {
            int k = at(i, j);
            vx[k] = 0.999f * vx[k] + 0.4f * (p[k] - p[at(i, j + 1)]);
            vy[k] = 0.999f * vy[k] + 0.4f * (p[k] - p[at(i + 1, j)]);
            if (wall_grid[k] == WALL_SOLID) {
                vx[k] = 0.0f;
                vy[k] = 0.0f;
            } else {
                if (blocked[k] || blocked[at(i, j + 1)]) vx[k] = 0.0f;
                if (blocked[k] || blocked[at(i + 1, j)]) vy[k] = 0.0f;
            }
        }
    }
}

// Smoothing and self-advection into the next grids, then copied back.
void air_smooth_pass() {
    mark_taps();
    const float* vx = air_vx;
    const float* vy = air_vy;
    for (int i = 0; i < CELL_ROWS; i++) {
        for (int j = 0; j < CELL_COLS; j++) {
            int k = at(i, j);
            Blurred b = blur3(i, j);
            float bvx = b.vx, bvy = b.vy, bp = b.p;
            float xs = (float)j - 0.7f * bvx, ys = (float)i - 0.7f * bvy;
            float nvx = bvx, nvy = bvy;
            if (xs > -1.0e6f && xs < 1.0e6f && ys > -1.0e6f && ys < 1.0e6f) {
                int ix = (int)xs, iy = (int)ys;
                float fx = xs - (float)ix, fy = ys - (float)iy;
                if (ix >= 2 && ix <= CELL_COLS - 4 && iy >= 2 && iy <= CELL_ROWS - 4) {
                    nvx = 0.7f * bvx + 0.3f * bilinear(vx, ix, iy, fx, fy);
                    nvy = 0.7f * bvy + 0.3f * bilinear(vy, ix, iy, fx, fy);
                }
            }
            if (wall_grid[k] == WALL_FAN) {
                nvx += fan_vx[k];
                nvy += fan_vy[k];
            }
            air_vx_next[k] = clamp_air(nvx);
            air_vy_next[k] = clamp_air(nvy);
            air_pressure_next[k] = clamp_air(bp);
        }
    }
    for (int c = 0; c < CELL_COUNT; c++) {
        air_vx[c] = air_vx_next[c];
        air_vy[c] = air_vy_next[c];
        air_pressure[c] = air_pressure_next[c];
    }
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
