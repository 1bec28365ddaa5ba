/*
 * Lays out a small world and runs the element rules of one particle in it, without a whole
 * simulation step. reaction_reset comes first, then put, set_wall and set_pressure build the
 * scene, script_draws fixes the random values and run_rules applies the rules. Everything acts on
 * the simulation's global arrays and main_rng, so there is one world at a time.
 */
#include "reaction_world.h"

#include <cstring>

// main_rng.script points into this vector, so it must outlive the call that fills it.
static std::vector<int> script_store;

void reaction_reset(uint32_t seed) {
    world_init();
    std::memset(particle_grid, 0, sizeof particle_grid);
    std::memset(glow_r, 0, sizeof glow_r);
    std::memset(glow_g, 0, sizeof glow_g);
    std::memset(glow_b, 0, sizeof glow_b);
    set_current_rng(nullptr);
    seed_rng(main_rng, seed);
    script_store.clear();
    paused = 0;
}

int put(int x, int y, int type, int life) {
    // Sparks only come from conductors: lay metal and charge it.
    int s = spawn_particle(-1, x, y, type == SPRK ? METL : type);
    if (s < 0) return s;
    if (type == SPRK) {
        spawn_particle(-1, x, y, SPRK);
    }
    // Set after both spawns, so the caller's life replaces whatever they gave, also for a spark.
    particles[s].life = life;
    return s;
}

void set_pressure(int x, int y, float p) {
    air_pressure[cell_index(x, y)] = p;
}

void set_wall(int cx, int cy, int code, int charge) {
    wall_grid[cy * CELL_COLS + cx] = (uint8_t)code;
    // Written on every call, so leaving charge out resets the cell's charge to 0.
    wall_charge[cy * CELL_COLS + cx] = (uint8_t)charge;
}

void script_draws(std::initializer_list<int> draws) {
    script_store.assign(draws);
    main_rng.script = script_store.data();
    main_rng.script_len = (int)script_store.size();
    main_rng.script_pos = 0;
}

int draws_left() {
    return main_rng.script ? main_rng.script_len - main_rng.script_pos : 0;
}

UpdateCtx rule_ctx(int i) {
    return rule_context(i);
}

bool run_rules(int i) {
    UpdateCtx ctx = rule_ctx(i);
    return element_rules(ctx);
}

int type_at(int x, int y) {
    int n = entry_slot(particle_grid[pixel_index(x, y)]);
    return n < 0 ? 0 : particles[n].type;
}

int charge(int cx, int cy) {
    return wall_charge[cy * CELL_COLS + cx];
}
