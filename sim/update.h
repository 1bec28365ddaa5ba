// The per-particle update and the hooks it calls for the element rules.
//
// Rules run inside the parallel particle step. The step gives every update exclusive use of the
// world around the particle (as far as a liquid spreads sideways and downwards, 13 pixels
// upwards), so a rule may freely, without locks:
//  - read particle_grid and the records of neighbours up to 2 pixels from (x, y), and change a
//    neighbour's record (particles[n].type, life, ctype, vx, vy) found through the map;
//  - read and write air_pressure / air_vx / air_vy of the cells of those pixels;
//  - re-initialise a slot in place with spawn_particle(n, px, py, type) (no free slot needed);
//  - spawn a new particle within 1 pixel with spawn_particle(-1, px, py, type): the slot comes from
//    the running tile's share, which holds one slot per CLNE filed in the tile plus the tile's own
//    removals; a spawn that finds the share empty fails like a spawn into a full world;
//  - remove a neighbour found at pixel (px, py) with remove_particle_at(px, py) (its slot returns
//    to the tile's share);
//  - kill the particle itself with kill_own(ctx) (after setting its position, e.g. back to the
//    start), then return true from the hook;
//  - request an electricity fill with queue_electric_fill(ctx, cx, cy): requests made during a
//    phase of the step run after that phase, in tile order and request order, by calling
//    electric_fill; wall_charge must not be written directly by a rule;
//  - draw random numbers only through ctx_rand(ctx) (or sim_rand(), the same generator).
// Nothing else beyond 2 pixels of the start pixel may be touched.
#pragma once
#include <cstdint>

#include "sim/pixels.h"
#include "sim/particle_ops.h"
#include "sim/random.h"
#include "sim/world.h"

// A liquid that cannot go where its velocity takes it spreads up to this many pixels sideways along
// the row it falls to, then sinks as many rows from where it lands; one that was blocked in the
// frame before with only its own kind around spreads SETTLED_SPREAD_RANGE. The particle step's
// reaches are worked out from these.
constexpr int LIQUID_SPREAD_RANGE = 50;
constexpr int SETTLED_SPREAD_RANGE = 10;
static_assert(SETTLED_SPREAD_RANGE <= LIQUID_SPREAD_RANGE, "the step reaches the longer spread");
// Pixels around its start pixel, and around where it ends, that an update reads or writes besides
// its path: its 5 x 5 neighbourhood.
constexpr int UPDATE_NEIGHBOURHOOD = 2;

struct UpdateCtx {
    int i;            // slot being updated
    int t;            // its current element; a rule that changes the element sets t and the record
    float x0f, y0f;   // float position at the start of the update
    int x, y;         // start pixel
    int c;            // start cell index, cy * CELL_COLS + cx
    int cx, cy;       // start cell
    float nxf, nyf;   // position after integration
    bool empty_near;  // an empty pixel in the 3 x 3 block around (x, y)
    bool other_near;  // a pixel of another element (or empty) in that block
    bool died;        // set by kill_own
    RandomState* rng; // the generator of the thread running this update
    Framebuffer fb;   // may be null when nothing is to be drawn
    int map_x, map_y; // the pixel whose map entry holds the particle (follows moves)
};

// Pressure ignition, called for elements whose explosive value has the bit of value 2: true when
// the particle turned into FIRE (the hook set ctx.t, the record's type and life, scaled the
// velocity by FIRE's loss and added the pressure); the update then skips the velocity loss.
bool pressure_ignition(UpdateCtx& ctx);
// The element rules, between the integration and the move: phase changes, fission, conduction,
// detectors, freezing and the per-element rules. Returns true when the particle died (the hook
// called kill_own).
bool element_rules(UpdateCtx& ctx);
// The neighbourhood flags as an update of `element` reads them: an empty pixel, and a pixel of
// another element or empty, in the 3 x 3 block around the start pixel (pixels outside the area or
// in closed wall cells do not count).
void neighbourhood_flags(UpdateCtx& ctx, int element);
// False for the elements none of whose own rules element_rules runs: for them it only tests the
// detector under the particle. Keep in step with element_rules.
constexpr bool has_own_rules(int t) {
    switch (t) {
    case DUST:
    case STNE:
    case GUN:
    case NITR:
    case C4:
    case GOO:
    case WOOD:
        return false;
    default:
        return true;
    }
}
// False for the elements whose update never reads empty_near or other_near: no rule of theirs
// reads them, none of their own rules turns them into an element that does, and they never
// spread as a liquid. (An explosive set off by pressure is fire by the time the flags are read.)
constexpr bool reads_neighbourhood(int t) {
    switch (t) {
    case DUST:
    case STNE:
    case GUN:
    case C4:
    case GOO:
    case WOOD:
    case PLNT:
    case CLNE:
        return false;
    default:
        return true;
    }
}
// Gas turns to oil above this pressure, oil to gas below its negative.
constexpr float GAS_LIQUIFY_PRESSURE = 4.0f;
// Whether the update of a particle of element t whose cell holds `pressure` reads the flags, and
// whether it runs its own rules. Gas reads the flags only as oil, spreading, and its only own rule
// turns it into oil: both only above the liquifying pressure, which nothing between the flags and
// that rule changes.
inline bool needs_neighbourhood(int t, float pressure) {
    return reads_neighbourhood(t) && (t != GAS || pressure > GAS_LIQUIFY_PRESSURE);
}
inline bool runs_own_rules(int t, float pressure) {
    return has_own_rules(t) && (t != GAS || pressure > GAS_LIQUIFY_PRESSURE);
}
// Charges the conductive group around cell (cx, cy). Runs only at the step's safe points.
void electric_fill(int cx, int cy);

// One draw from the update's generator, 0..32767.
inline int ctx_rand(UpdateCtx& ctx) {
    return rand_next(*ctx.rng);
}
// Two draws from the update's generator, r1 first.
inline void ctx_rand_two(UpdateCtx& ctx, int& r1, int& r2) {
    rand_next_two(*ctx.rng, r1, r2);
}
// The particle dies where its record stands now (its map entry cleared, the slot freed).
void kill_own(UpdateCtx& ctx);
// Asks for electric_fill(cx, cy) at the next safe point of the step (at once outside the step).
void queue_electric_fill(UpdateCtx& ctx, int cx, int cy);

// The locals of slot i's update as its element rules see them, for a particle whose integrated
// position is its start (tests run the rules alone with it); nothing is drawn.
UpdateCtx rule_context(int i);

// The whole update of slot i, from the life countdown to the drawing; fb may be null (nothing
// drawn).
void update_particle(int i, Framebuffer fb);
