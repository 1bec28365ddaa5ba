#include "reaction_scene.h"

#include <cstddef>
#include <cstring>

#include "reaction_world.h"
#include "sim/air.h"
#include "sim/step.h"
#include "support/sim_world.h"

void scene_reset(uint32_t seed) {
    sim_reset(seed);
    std::memset(particle_grid, 0, sizeof particle_grid);
}

int fill_rect(int x0, int y0, int x1, int y1, int type) {
    int n = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (put(x, y, type, type == FIRE ? 150 : 0) >= 0) n++;
    return n;
}

void wall_rect(int cx0, int cy0, int cx1, int cy1, int code) {
    for (int cy = cy0; cy <= cy1; cy++)
        for (int cx = cx0; cx <= cx1; cx++)
            set_wall(cx, cy, code);
}

void wall_box(int cx0, int cy0, int cx1, int cy1) {
    wall_rect(cx0 - 1, cy0 - 1, cx1 + 1, cy0 - 1, WALL_SOLID);
    wall_rect(cx0 - 1, cy1 + 1, cx1 + 1, cy1 + 1, WALL_SOLID);
    wall_rect(cx0 - 1, cy0, cx0 - 1, cy1, WALL_SOLID);
    wall_rect(cx1 + 1, cy0, cx1 + 1, cy1, WALL_SOLID);
}

void run_frame(bool with_air) {
    if (with_air) {
        air_boundary_pass();
        air_step();
    }
    simulation_step(nullptr);
}

void run_frames(int n, bool with_air) {
    for (int k = 0; k < n; k++)
        run_frame(with_air);
}

int count_type(int type) {
    int n = 0;
    for (int i = 0; i < MAX_PARTICLES; i++)
        if (particles[i].type != 0 && (type == 0 || particles[i].type == type)) n++;
    return n;
}

int count_in(int x0, int y0, int x1, int y1, int type) {
    int n = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (type_at(x, y) == type) n++;
    return n;
}

static uint64_t fnv(uint64_t h, const void* data, std::size_t len) {
    const unsigned char* p = (const unsigned char*)data;
    for (std::size_t k = 0; k < len; k++)
        h = (h ^ p[k]) * 0x100000001B3ull;
    return h;
}

uint64_t world_hash() {
    uint64_t h = 0xCBF29CE484222325ull;
    h = fnv(h, particles, sizeof particles);
    h = fnv(h, particle_grid, sizeof particle_grid);
    h = fnv(h, air_pressure, sizeof air_pressure);
    h = fnv(h, air_vx, sizeof air_vx);
    h = fnv(h, air_vy, sizeof air_vy);
    h = fnv(h, wall_charge, sizeof wall_charge);
    return h;
}

void build_reaction_scene() {
    // A forest of wood trunks on a floor, set alight at its foot.
    wall_rect(0, 90, CELL_COLS - 1, 90, WALL_SOLID);
    for (int x = 20; x < 260; x += 12)
        fill_rect(x, 300, x + 3, 359, WOOD);
    fill_rect(20, 356, 70, 359, FIRE);
    // A metal grid fed by a conductive wall column with an E-wall and a detector in its group.
    for (int y = 40; y <= 160; y += 10)
        fill_rect(300, y, 500, y, METL);
    for (int x = 300; x <= 500; x += 10)
        fill_rect(x, 40, x, 160, METL);
    wall_rect(74, 10, 74, 40, WALL_CONDUCTOR);
    wall_rect(73, 20, 73, 20, WALL_EWALL);
    wall_rect(72, 20, 72, 20, WALL_DETECTOR);
    spawn_particle(-1, 300, 40, SPRK);
    spawn_particle(-1, 500, 160, SPRK);
    // Plutonium under pressure.
    wall_box(75, 50, 100, 65);
    fill_rect(300, 230, 403, 263, PLUT);
    for (int cy = 50; cy <= 65; cy++)
        for (int cx = 75; cx <= 100; cx++)
            air_pressure[cy * CELL_COLS + cx] = 6.0f;
    // Acid over a wooden slab.
    wall_box(105, 45, 125, 60);
    fill_rect(420, 215, 503, 222, WOOD);
    fill_rect(420, 195, 503, 210, ACID);
    // A cloner under a line of dust.
    fill_rect(100, 150, 160, 150, CLNE);
    fill_rect(100, 130, 160, 130, DUST);
    // Ice in a water pool, with fire and oil next to it.
    wall_box(38, 50, 62, 62);
    fill_rect(152, 215, 251, 251, WATR);
    for (int y = 225; y < 240; y++)
        for (int x = 190; x < 210; x++) {
            remove_particle_at(x, y);
            put(x, y, ICE);
        }
    fill_rect(152, 200, 251, 205, OIL);
    fill_rect(152, 206, 200, 207, FIRE);
    // C-4 under pressure, with nitro and gun powder beside it.
    fill_rect(60, 40, 99, 79, C4);
    fill_rect(100, 60, 120, 79, GUN);
    for (int cy = 14; cy <= 16; cy++)
        for (int cx = 19; cx <= 21; cx++)
            air_pressure[cy * CELL_COLS + cx] = 4.0f;
    // Lava poured onto stone and water.
    fill_rect(20, 200, 60, 210, LAVA);
    fill_rect(20, 240, 60, 250, WATR);
    wall_box(5, 48, 15, 64);
    // Plants in water, and neutrons loose among the metal.
    fill_rect(270, 300, 290, 340, WATR);
    put(280, 345, PLNT);
    for (int k = 0; k < 40; k++)
        spawn_particle(-1, 310 + 5 * k, 45, NEUT);
}
