#include "reaction_world.h"

#include <cstring>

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
    particles[s].life = life;
    return s;
}

void set_pressure(int x, int y, float p) {
    air_pressure[cell_index(x, y)] = p;
}

void set_wall(int cx, int cy, int code, int charge) {
    wall_grid[cy * CELL_COLS + cx] = (uint8_t)code;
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

static bool open_cell(int px, int py) {
    uint8_t w = wall_grid[cell_index(px, py)];
    return w == WALL_NONE || w == WALL_STREAM;
}

UpdateCtx rule_ctx(int i) {
    const Particle& p = particles[i];
    UpdateCtx ctx{};
    ctx.i = i;
    ctx.t = p.type;
    ctx.x0f = p.x;
    ctx.y0f = p.y;
    ctx.x = pixel_of(p.x);
    ctx.y = pixel_of(p.y);
    ctx.cx = ctx.x / CELL_SIZE;
    ctx.cy = ctx.y / CELL_SIZE;
    ctx.c = ctx.cy * CELL_COLS + ctx.cx;
    ctx.nxf = p.x;
    ctx.nyf = p.y;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            int px = ctx.x + dx, py = ctx.y + dy;
            if (!in_area(px, py) || !open_cell(px, py)) continue;
            uint32_t e = particle_grid[pixel_index(px, py)];
            if (e == 0) ctx.empty_near = true;
            if (e == 0 || (int)(e & 0xFF) != ctx.t) ctx.other_near = true;
        }
    ctx.rng = current_rng();
    ctx.fb = nullptr;
    ctx.tile = -1;
    ctx.map_x = ctx.x;
    ctx.map_y = ctx.y;
    return ctx;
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
