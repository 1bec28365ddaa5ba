// The rebuild of the free list and the map against a plain walk over the slots, on layouts that
// put live slots at the edges of the runs the rebuild chains in bulk, and on positions at the
// edges of the area; and the rebuild that passes over untouched blocks of free slots against one
// that reads every block, on a world every kind of writer changes between and during frames.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "sim/particle_ops.h"
#include "sim/step.h"
#include "sim/world.h"
#include "storage/save_format.h"
#include "support/sim_world.h"

namespace {

struct Layout {
    const char* name;
    std::vector<int> live; // slots holding a particle, the rest free
};

std::vector<int> every(int step, int first) {
    std::vector<int> v;
    for (int i = first; i < MAX_PARTICLES; i += step)
        v.push_back(i);
    return v;
}

std::vector<int> range(int lo, int hi) {
    std::vector<int> v;
    for (int i = lo; i < hi; i++)
        v.push_back(i);
    return v;
}

// Gives the slots particles straight in their records, as a loaded stamp does, at pixels that
// hardly repeat; every other slot is free with a link the rebuild must replace.
void place_records(const std::vector<int>& live) {
    sim_reset();
    for (int i = 0; i < MAX_PARTICLES; i++) {
        particles[i].type = 0;
        particles[i].life = 12345;
    }
    for (int i : live) {
        Particle& p = particles[i];
        p.type = (i % 3 == 0) ? CLNE : DUST;
        p.life = 7;
        p.x = (float)((i * 7) % GRID_WIDTH);
        p.y = (float)((i / GRID_WIDTH * 5 + i) % GRID_HEIGHT);
    }
}

// The free list and elements the rebuild of draw r must leave: each free slot links to the free
// slot visited before it, the list's head is the last one visited.
std::string check_free_chain(int r) {
    const bool ascending = r % 2 == 0;
    int32_t prev = -1;
    for (int k = 0; k < MAX_PARTICLES; k++) {
        const int i = ascending ? k : MAX_PARTICLES - 1 - k;
        if (slot_element[i] != (uint8_t)particles[i].type)
            return "element of slot " + std::to_string(i);
        if (particles[i].type != 0) continue;
        if (particles[i].life != prev)
            return "link of free slot " + std::to_string(i) + " is " +
                   std::to_string(particles[i].life) + ", not " + std::to_string(prev);
        prev = i;
    }
    if (free_list_head != prev) return "head " + std::to_string(free_list_head);
    return "";
}

// Live slots at the edges of runs, groups and blocks, in runs a little longer or shorter than
// those, at the ends of the array, and spread evenly.
TEST(StepRebuild, FreeSlotsChainInVisitingOrderAroundLiveOnes) {
    std::vector<int> edges = {0,
                              7,
                              8,
                              15,
                              16,
                              63,
                              64,
                              65,
                              1023,
                              1024,
                              2047,
                              5000,
                              5007,
                              MAX_PARTICLES - 9,
                              MAX_PARTICLES - 8,
                              MAX_PARTICLES - 1};
    std::vector<int> mixed = range(100, 109);
    for (int i : range(3000, 3007))
        mixed.push_back(i);
    for (int i : range(4096, 4096 + 1024 + 65))
        mixed.push_back(i);
    const std::vector<Layout> layouts = {
        {"empty", {}},
        {"run and block edges", edges},
        {"runs of seven, nine and a block", mixed},
        {"every third slot", every(3, 1)},
        {"every eighth slot", every(8, 5)},
        {"all but the last", range(0, MAX_PARTICLES - 1)},
        {"all", range(0, MAX_PARTICLES)},
    };
    for (const Layout& l : layouts)
        for (int r : {0, 1}) {
            place_records(l.live);
            rebuild_map_and_free_list(r);
            EXPECT_EQ(check_free_chain(r), "") << l.name << ", draw " << r;
            EXPECT_EQ(sim_invariant_errors(false), "") << l.name << ", draw " << r;
            for (int i : l.live) {
                const Particle& p = particles[i];
                const uint32_t e = particle_grid[pixel_index((int)p.x, (int)p.y)];
                ASSERT_TRUE(entry_is_particle(e)) << l.name << ", slot " << i;
                EXPECT_EQ(slot_element[e >> 8], (uint8_t)particles[e >> 8].type);
                ASSERT_EQ(p.life, 7) << l.name << ", live slot " << i << " lost its life";
            }
        }
}

// The world after each frame, the elements' mirror included, which the world's hash leaves out.
uint64_t frame_hash() {
    uint64_t h = sim_world_hash();
    for (uint8_t e : slot_element)
        h = h * 1099511628211ull + e;
    return h;
}

// A session that takes and frees slots in every way the program does: from the free list (tools),
// in place by slot (stamps placed by slot), by an element change, by pasting a save (which writes
// records straight), by the rules during the step (fire burning out, clones filling their tiles'
// shares of free slots) and by removing particles. With `read_all`, every block is marked changed
// before each frame, so every rebuild reads every record.
std::vector<uint64_t> changing_session(bool read_all, int workers) {
    sim_reset(11);
    step_worker_count = workers;
    sim_wall_cells(0, 90, CELL_COLS - 1, 95, 1);
    for (int y = 20; y < 60; y++)
        for (int x = 20; x < 140; x++)
            sim_place(x, y, (x / 8 + y / 8) % 2 ? DUST : WATR);
    for (int x = 300; x < 310; x++) {
        sim_place(x, 340, CLNE);
        sim_place(x, 339, DUST);
    }
    for (int x = 400; x < 440; x++)
        sim_place(x, 200, FIRE);
    for (int x = 200; x < 210; x++)
        sim_place(x, 250, METL);
    const std::vector<uint8_t> save = encode_save(20, 20, 40, 20);
    std::vector<uint64_t> hashes;
    for (int k = 0; k < 30; k++) {
        switch (k % 6) {
        case 0: // tools take slots from the free list
            for (int j = 0; j < 20; j++)
                sim_place(150 + 3 * j, 100 + k, GAS);
            break;
        case 1: // and free them
            for (int i = 0; i < MAX_PARTICLES; i += 97)
                if (particles[i].type != 0) remove_particle(i);
            break;
        case 2: // slots deep in the free ones by their numbers, at either end of their blocks
            spawn_particle((140 + k) * 1024 - 1, 480, 50 + k, STNE);
            spawn_particle((170 + k) * 1024, 490, 50 + k, STNE);
            break;
        case 3: // a pasted save takes free slots in its records, then the step maps them
            load_save(save.data(), save.size(), 0, 300 + 8 * k, 120);
            break;
        case 4: // an element change
            spawn_particle(-1, 200 + k % 10, 250, SPRK);
            break;
        default:
            break;
        }
        if (read_all) note_all_records_changed();
        sim_frames(1);
        hashes.push_back(frame_hash());
        EXPECT_EQ(sim_invariant_errors(false), "") << "frame " << k;
    }
    return hashes;
}

TEST(StepRebuild, PassingOverUntouchedFreeBlocksGivesTheWorldOfReadingThemAll) {
    for (int workers : {1, 3}) {
        const std::vector<uint64_t> all = changing_session(true, workers);
        const std::vector<uint64_t> skipping = changing_session(false, workers);
        for (size_t k = 0; k < all.size(); k++)
            ASSERT_EQ(skipping[k], all[k]) << "frame " << k << ", " << workers << " workers";
    }
}

// A pixel truncates the position plus a half towards zero: positions just inside the area's
// edges are mapped, those just outside, far out or not finite are not.
TEST(StepRebuild, PositionsAtTheAreaEdgesAreMappedExactlyWhenTheirPixelIsInside) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        bool along_y; // the value is y (x is the case's own column), else x (y its own row)
        float value;
        bool inside;
    };
    const Case cases[] = {
        {false, -0.5f, true},  {false, -0.99f, true},  {false, -1.0f, true}, // -0.5 truncates to 0
        {false, -1.5f, false}, {false, 543.49f, true}, {false, 543.5f, false},
        {false, 3e9f, false},  {false, -3e9f, false},  {false, nan, false},
        {false, inf, false},   {true, 383.49f, true},  {true, 383.5f, false},
        {true, -0.6f, true},   {true, -1.5f, false},   {true, 1e30f, false},
        {true, nan, false},    {true, -inf, false},
    };
    for (int r : {0, 1}) {
        sim_reset();
        std::vector<int> slots;
        for (const Case& c : cases) {
            const int own = 20 + 3 * (int)slots.size();
            const int s = sim_place(own, own, DUST);
            ASSERT_GE(s, 0);
            particle_grid[pixel_index(own, own)] = 0;
            particles[s].x = c.along_y ? (float)own : c.value;
            particles[s].y = c.along_y ? c.value : (float)own;
            slots.push_back(s);
        }
        rebuild_map_and_free_list(r);
        for (size_t k = 0; k < slots.size(); k++) {
            const int s = slots[k];
            const uint32_t entry = ((uint32_t)s << 8) | DUST;
            int mapped = 0;
            for (uint32_t e : particle_grid)
                mapped += e == entry;
            EXPECT_EQ(mapped, cases[k].inside ? 1 : 0)
                << "case " << k << " (" << cases[k].value << "), draw " << r;
            if (cases[k].inside) {
                const Particle& p = particles[s];
                EXPECT_EQ(particle_grid[pixel_index(pixel_of(p.x), pixel_of(p.y))], entry);
            }
        }
        EXPECT_EQ(check_free_chain(r), "") << "draw " << r;
    }
}

} // namespace
