/*
 * Prepares the global particle world for a test, runs whole frames on it and checks or hashes the
 * result. All state lives in the simulation's globals, so a test calls sim_reset first, then
 * places matter and walls, then runs sim_frames. Before its last frame sim_frames records in
 * shadowed which slots share a pixel, and the strict part of sim_invariant_errors reads those
 * flags to excuse slots the map could not name.
 */
#include "support/sim_world.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/streamlines.h"
#include "sim/air.h"
#include "sim/particle_ops.h"
#include "sim/random.h"
#include "sim/step.h"
#include "sim/world.h"

// Slots that shared their pixel with another record when the last frame began: the rebuild gives
// the pixel to one of them, and the other stays out of the map until it moves or the next rebuild.
static std::vector<uint8_t> shadowed(MAX_PARTICLES, 0);

// Takes two passes because a slot can only be flagged once the count of its pixel is complete.
// Counts stop at 2, since only "more than one" matters and a byte would wrap to 0 at 256 stacked
// records.
static void note_shared_pixels() {
    std::vector<uint8_t> count(GRID_WIDTH * GRID_HEIGHT, 0);
    for (const Particle& p : particles) {
        int px = safe_pixel(p.x), py = safe_pixel(p.y);
        if (p.type != 0 && in_area(px, py) && count[pixel_index(px, py)] < 2)
            count[pixel_index(px, py)]++;
    }
    for (int i = 0; i < MAX_PARTICLES; i++) {
        const Particle& p = particles[i];
        int px = safe_pixel(p.x), py = safe_pixel(p.y);
        shadowed[i] = p.type != 0 && in_area(px, py) && count[pixel_index(px, py)] > 1;
    }
}

void sim_reset(uint32_t seed) {
    world_init();
    // Flags left by an earlier test would excuse slots of this one in the strict check.
    std::fill(shadowed.begin(), shadowed.end(), 0);
    std::memset(glow_r, 0, sizeof(glow_r));
    std::memset(glow_g, 0, sizeof(glow_g));
    std::memset(glow_b, 0, sizeof(glow_b));
    std::memset(air_pressure_next, 0, sizeof(air_pressure_next));
    std::memset(air_vx_next, 0, sizeof(air_vx_next));
    std::memset(air_vy_next, 0, sizeof(air_vy_next));
    paused = 0;
    display_mode = 0;
    step_worker_count = 3;
    seed_rng(main_rng, seed);
    set_current_rng(nullptr);
    build_air_kernel();
    update_count_probe = nullptr;
}

int sim_place(int x, int y, int type) {
    return spawn_particle(-1, x, y, type);
}

// Both corners are included and nothing is clipped, so the caller must keep the rectangle inside
// the grid.
void sim_wall_cells(int cx0, int cy0, int cx1, int cy1, int code) {
    for (int cy = cy0; cy <= cy1; cy++)
        for (int cx = cx0; cx <= cx1; cx++)
            wall_grid[cy * CELL_COLS + cx] = (uint8_t)code;
}

void sim_frames(int n, Framebuffer fb) {
    for (int k = 0; k < n; k++) {
        // Only the last frame counts, because the map that sim_invariant_errors sees comes from
        // that frame's rebuild. With n = 0 the old flags stay.
        if (k == n - 1) note_shared_pixels();
        air_boundary_pass();
        if (!paused) air_step();
        simulation_step(fb);
        if (fb) draw_streamlines(fb); // as the frame loop draws them after the step
    }
}

// Returns the first disagreement it meets: the free list, then the map, then (strict) live slots
// that no map entry names.
std::string sim_invariant_errors(bool strict) {
    std::vector<uint8_t> seen(MAX_PARTICLES, 0);
    int free_slots = 0;
    for (int i = 0; i < MAX_PARTICLES; i++)
        if (particles[i].type == 0) free_slots++;
    int walked = 0;
    // Free records are chained through their life field, with -1 as the end. The range test must
    // come before s is used as an index, and seen ends the walk if the chain loops.
    for (int32_t s = free_list_head; s != -1; s = particles[s].life) {
        if (s < 0 || s >= MAX_PARTICLES) return "free list leaves the slot range";
        if (seen[s]) return "free list visits slot " + std::to_string(s) + " twice";
        seen[s] = 1;
        if (particles[s].type != 0) return "free list holds live slot " + std::to_string(s);
        if (++walked > MAX_PARTICLES) return "free list too long";
    }
    // The walk proved the listed slots free and distinct, so equal counts mean that no free slot
    // is missing from the list.
    if (walked != free_slots)
        return "free list holds " + std::to_string(walked) + " of " + std::to_string(free_slots) +
               " free slots";
    std::vector<uint8_t> named(MAX_PARTICLES, 0);
    for (int k = 0; k < GRID_WIDTH * GRID_HEIGHT; k++) {
        uint32_t e = particle_grid[k];
        if (!entry_is_particle(e)) continue;
        // An entry holds the slot above its low 8 bits and the type in them: 0x502 is slot 5 with
        // type 2.
        int s = (int)(e >> 8);
        if (particles[s].type == 0)
            return "map entry at " + std::to_string(k) + " names free slot " + std::to_string(s);
        if (named[s]++) return "slot " + std::to_string(s) + " named twice in the map";
    }
    if (strict) {
        // Records sharing a pixel (a bounce may leave one on another's pixel) cannot all be named.
        std::vector<uint8_t> records(GRID_WIDTH * GRID_HEIGHT, 0);
        for (const Particle& p : particles) {
            int px = safe_pixel(p.x), py = safe_pixel(p.y);
            if (p.type != 0 && in_area(px, py) && records[pixel_index(px, py)] < 2)
                records[pixel_index(px, py)]++;
        }
        for (int i = 0; i < MAX_PARTICLES; i++) {
            const Particle& p = particles[i];
            int px = safe_pixel(p.x), py = safe_pixel(p.y);
            if (p.type == 0 || !in_area(px, py) || records[pixel_index(px, py)] > 1 || shadowed[i])
                continue;
            if (!named[i]) return "live slot " + std::to_string(i) + " missing from the map";
        }
    }
    return "";
}

// FNV-1a over raw bytes. Feeding the previous result back in as h makes several arrays hash like
// one long stream.
static uint64_t fnv(uint64_t h, const void* data, size_t n) {
    const uint8_t* b = (const uint8_t*)data;
    for (size_t k = 0; k < n; k++)
        h = (h ^ b[k]) * 0x100000001B3ull;
    return h;
}

// Covers free records too, so two worlds with the same live particles but a different free list
// order hash differently. Floats count by their bits, so 0.0 and -0.0 differ.
uint64_t sim_world_hash() {
    uint64_t h = 0xCBF29CE484222325ull;
    h = fnv(h, particles, sizeof(particles));
    h = fnv(h, particle_grid, sizeof(particle_grid));
    h = fnv(h, &free_list_head, sizeof(free_list_head));
    h = fnv(h, air_pressure, sizeof(air_pressure));
    h = fnv(h, air_vx, sizeof(air_vx));
    h = fnv(h, air_vy, sizeof(air_vy));
    h = fnv(h, wall_charge, sizeof(wall_charge));
    h = fnv(h, glow_r, sizeof(glow_r));
    h = fnv(h, glow_g, sizeof(glow_g));
    h = fnv(h, glow_b, sizeof(glow_b));
    return h;
}

int sim_count(int type) {
    int n = 0;
    for (const Particle& p : particles)
        if (p.type == type) n++;
    return n;
}

int sim_live() {
    int n = 0;
    for (const Particle& p : particles)
        if (p.type != 0) n++;
    return n;
}

// One buffer serves all callers: a later call clears the picture an earlier caller still points
// to.
uint32_t* sim_framebuffer() {
    static std::vector<uint32_t> fb;
    fb.assign(SCREEN_WIDTH * SCREEN_HEIGHT, 0);
    return fb.data();
}
