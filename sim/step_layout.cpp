#include "sim/step_layout.h"

#include <cstdint>
#include <cstring>

namespace step {

StepLayout layout;

SpreadRule spread_rule_of(int type) {
    if (type <= 0 || type >= ELEMENT_COUNT) return SPREAD_NEVER; // a damaged record dies in place
    const ElementRow& row = ElementTable[type];
    if (row.falldown == 2 || row.turns_liquid == LIQUID_MAY_BECOME) return SPREAD_ALWAYS;
    return row.turns_liquid == LIQUID_MAY_BECOME_PRESSED ? SPREAD_UNDER_PRESSURE : SPREAD_NEVER;
}

namespace {

constexpr int round_to_cells(int pixels, int cap) {
    return std::min(cap, (pixels + CELL_SIZE - 1) / CELL_SIZE * CELL_SIZE);
}

} // namespace

void build_layout() {
    int x = 0;
    for (int col = 0; col < TILE_COLS; col++) {
        for (int k = 0; k < TILE_WIDTH[col]; k++)
            layout.tile_col_of_x[x + k] = (int8_t)col;
        int y = 0;
        for (int row = 0; row < TILE_ROWS; row++) {
            StepTile& t = frame.tiles[row * TILE_COLS + col];
            t.x0 = x;
            t.x1 = x + TILE_WIDTH[col] - 1;
            t.y0 = y;
            t.y1 = y + TILE_HEIGHT[row] - 1;
            if (col == 0)
                for (int k = 0; k < TILE_HEIGHT[row]; k++)
                    layout.tile_row_of_y[y + k] = (int8_t)row;
            y += TILE_HEIGHT[row];
        }
        x += TILE_WIDTH[col];
    }
    for (int i = 0; i < TILE_COUNT; i++)
        frame.tiles[i].index = i;
    auto full_region = [](const StepTile& t) {
        return PixelRect{t.x0 - FULL_REACH.left, t.y0 - FULL_REACH.up, t.x1 + FULL_REACH.right,
                         t.y1 + FULL_REACH.down};
    };
    for (int a = 0; a < TILE_COUNT; a++) {
        layout.may_meet_count[a] = 0;
        for (int b = 0; b < TILE_COUNT; b++)
            if (b != a && rects_meet(full_region(frame.tiles[a]), full_region(frame.tiles[b])))
                layout.may_meet[a][layout.may_meet_count[a]++] = (int16_t)b;
    }
    for (int e = 0; e < 256; e++) {
        SpreadRule r = spread_rule_of(e);
        if (e < ELEMENT_COUNT) layout.spread_rules[e] = r;
        layout.spread_bit_of_byte[e] = r == SPREAD_NEVER ? 0 : (uint8_t)(1u << r);
    }
    layout.ready = true;
}

// A tile that holds liquids (or particles that may turn liquid in their update) reaches as far as
// any tile may. Any other reaches as far as a particle of speed up to ASSUMED_SPEED moves in the
// air of the tile's cells: a faster one near the tile's edge runs in the serial pass, as any
// particle does that outgrows its tile.
Reach plan_reach(int t, int cx0, int cy0, int cx1, int cy1) {
    frame.tile_spreads[t] = true;
    if (!has_work(t)) return {0, 0, 0, 0};
    if (paused) return {CELL_SIZE, CELL_SIZE, CELL_SIZE, CELL_SIZE};
    float air = 0.0f, pressure = -1.0e30f;
    // Four cells at a time where the row allows, each lane keeping the largest of its cells with
    // the comparisons of one cell at a time: a maximum does not depend on the order, and a value
    // that is not a number is passed over either way.
    using Lanes = float __attribute__((vector_size(16)));
    using LaneBits = uint32_t __attribute__((vector_size(16)));
    Lanes air4 = {0.0f, 0.0f, 0.0f, 0.0f};
    Lanes pressure4 = {-1.0e30f, -1.0e30f, -1.0e30f, -1.0e30f};
    auto magnitude = [](Lanes v) { return (Lanes)((LaneBits)v & 0x7FFFFFFFu); };
    for (int cy = cy0; cy <= cy1; cy++) {
        const int row = cy * CELL_COLS;
        int cx = cx0;
        for (; cx + 4 <= cx1 + 1; cx += 4) {
            Lanes vx, vy, p;
            std::memcpy(&vx, &air_vx[row + cx], sizeof vx);
            std::memcpy(&vy, &air_vy[row + cx], sizeof vy);
            std::memcpy(&p, &air_pressure[row + cx], sizeof p);
            const Lanes ax = magnitude(vx), ay = magnitude(vy);
            const Lanes m = ax < ay ? ay : ax;
            air4 = air4 < m ? m : air4;
            pressure4 = pressure4 < p ? p : pressure4;
        }
        for (; cx <= cx1; cx++) {
            const int c = row + cx;
            air = std::max(air, std::max(std::fabs(air_vx[c]), std::fabs(air_vy[c])));
            pressure = std::max(pressure, air_pressure[c]);
        }
    }
    for (int k = 0; k < 4; k++) {
        air = std::max(air, air4[k]);
        pressure = std::max(pressure, pressure4[k]);
    }
    // Pressure may still rise during the frame: gas close to liquifying counts as liquid.
    constexpr float PRESSURE_MARGIN = 0.25f;
    const uint32_t bits = frame.tile_spread_bits[t];
    if ((bits & (1u << SPREAD_ALWAYS)) || ((bits & (1u << SPREAD_UNDER_PRESSURE)) &&
                                           pressure > GAS_LIQUIFY_PRESSURE - PRESSURE_MARGIN))
        return FULL_REACH;
    frame.tile_spreads[t] = false;
    constexpr float ASSUMED_SPEED = 8.0f;
    float b = speed_after(ASSUMED_SPEED, air);
    if (!(b < MAX_TILE_SPEED)) return FULL_REACH;
    Reach need = update_reach((int)b + 1, false);
    return {round_to_cells(need.left, REACH_SIDE), round_to_cells(need.right, REACH_SIDE),
            round_to_cells(need.up, REACH_UP), round_to_cells(need.down, REACH_DOWN)};
}

} // namespace step
