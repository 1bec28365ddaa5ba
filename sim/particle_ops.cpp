/*
 * Keeps the particle records, the map and the free slots consistent while particles appear, die
 * and trade places. A map entry packs the slot above an element byte, and free slots form a linked
 * list through their life field. Spawning pops a slot and freeing pushes one, on the pool of the
 * thread's current StepTile if one is set and on the global list otherwise. attempt_move_into
 * updates the map and any displaced occupant but leaves the mover's position to its caller.
 */
#include "sim/particle_ops.h"

#include <array>
#include <cmath>

#include "sim/random.h"
#include "sim/step_context.h"

// One pointer per thread, so setting a tile on one worker does not change which pool another uses.
static thread_local StepTile* thread_tile = nullptr;
StepTile* current_step_tile() {
    return thread_tile;
}
void set_current_step_tile(StepTile* tile) {
    thread_tile = tile;
}

static int pop_free_slot() {
    if (StepTile* tile = thread_tile) {
        int32_t s = tile->pool.head;
        if (s < 0) return -1;
        tile->pool.head = particles[s].life;
        // Taking the last slot must also reset the tail, or it would still name a slot now in use.
        if (tile->pool.head < 0) tile->pool.tail = -1;
        return s;
    }
    if (free_list_head < 0) return -1;
    int32_t s = free_list_head;
    free_list_head = particles[s].life;
    return s;
}

static void push_free_slot(int32_t s) {
    if (StepTile* tile = thread_tile) {
        particles[s].life = tile->pool.head;
        // The first slot pushed onto an empty pool is its tail as well as its head.
        if (tile->pool.head < 0) tile->pool.tail = s;
        tile->pool.head = s;
        return;
    }
    particles[s].life = free_list_head;
    free_list_head = s;
}

int spawn_particle(int index, int x, int y, int type) {
    if (!in_area(x, y)) return -1;
    uint32_t& entry = particle_grid[pixel_index(x, y)];
    // A spark takes over the particle already on the pixel, so index is ignored and no slot is
    // popped. The conductor's element is kept in ctype.
    if (type == SPRK) {
        uint32_t low = entry & 0xFF;
        if (!entry_is_particle(entry) || (low != WATR && low != METL)) return -1;
        int s = (int)(entry >> 8);
        set_particle_type(s, SPRK);
        particles[s].life = 4;
        particles[s].ctype = (int32_t)low;
        entry = (entry & ~0xFFu) | SPRK;
        return s;
    }
    if (type <= 0 || type >= ELEMENT_COUNT) return -1;
    int s;
    if (index == -1) {
        // Wall markers are non-zero too, so a new particle needs a truly empty pixel.
        if (entry != 0) return -1;
        s = pop_free_slot();
        if (s < 0) return -1;
    } else {
        if (index < 0 || index >= MAX_PARTICLES) return -1;
        // Reusing a slot overwrites the entry at (x, y) whatever it holds, and clears no entry the
        // slot may have at another pixel.
        s = index;
    }
    Particle& p = particles[s];
    p.x = (float)x;
    p.y = (float)y;
    set_particle_type(s, type);
    p.vx = p.vy = 0.0f;
    // Until this line, life of a popped slot still holds its free-list link.
    p.life = 0;
    p.ctype = 0;
    if (type == FIRE) {
        p.life = sim_rand() % 50 + 120;
    } else if (type == LAVA) {
        p.life = sim_rand() % 120 + 240;
    } else if (type == NEUT) {
        // Separate statements fix the order of the three draws, so a given generator state yields
        // the same neutron.
        int r1 = sim_rand();
        int r2 = sim_rand();
        int r3 = sim_rand();
        p.life = r3 % 480 + 480;
        // The factor 128 to 255 gives speeds from about 1.008 to 2.008; the angle is in whole
        // degrees, turned into radians.
        float speed = (float)(r1 % 128 + 128) * 0.007874016f;
        float angle = (float)(r2 % 360) * 0.017453292f;
        p.vx = speed * std::cos(angle);
        p.vy = speed * std::sin(angle);
    }
    entry = ((uint32_t)s << 8) | (uint32_t)type;
    return s;
}

// Slots whose record pixel may hold a stale entry of someone else: only clear an entry that
// names this slot, so a neighbour sharing the pixel is never dropped from the map.
static void clear_entry_of(int index, int px, int py) {
    if (!in_area(px, py)) return;
    uint32_t& e = particle_grid[pixel_index(px, py)];
    if (entry_is_particle(e) && (int)(e >> 8) == index) e = 0;
}

void remove_particle(int index) {
    if (index < 0 || index >= MAX_PARTICLES) return;
    Particle& p = particles[index];
    if (p.type == 0) return; // already free: pushing it again would corrupt the free list
    set_particle_type(index, 0);
    // Finds the entry through the record's position, so that must still be the pixel the map
    // knows; heat.cpp restores the start position before killing for this reason.
    clear_entry_of(index, safe_pixel(p.x), safe_pixel(p.y));
    if (StepTile* tile = thread_tile) tile->removed.push_back(index);
    push_free_slot(index);
}

// Checks neither the range nor whether the slot is already free, and adds nothing to the tile's
// removed list. The caller must pass a live slot, since freeing it twice would link it into the
// list twice.
void release_particle(int index, int map_x, int map_y) {
    Particle& p = particles[index];
    set_particle_type(index, 0);
    clear_entry_of(index, safe_pixel(p.x), safe_pixel(p.y));
    clear_entry_of(index, map_x, map_y);
    push_free_slot(index);
}

void remove_particle_at(int x, int y) {
    if (!in_area(x, y)) return;
    uint32_t& e = particle_grid[pixel_index(x, y)];
    if (!entry_is_particle(e)) return;
    remove_particle((int)(e >> 8));
    // The record's position may differ from (x, y), in which case remove_particle leaves this
    // entry in place.
    e = 0;
}

static std::array<uint32_t, ELEMENT_COUNT> masks_of_table() {
    std::array<uint32_t, ELEMENT_COUNT> masks{};
    for (int e = 0; e < ELEMENT_COUNT; e++)
        masks[e] = ElementTable[e].displaces;
    return masks;
}
const std::array<uint32_t, ELEMENT_COUNT> displace_masks = masks_of_table();

static std::array<uint16_t, ELEMENT_COUNT + 1> refusing_walls_of_table() {
    std::array<uint16_t, ELEMENT_COUNT + 1> walls{};
    // Runs one past the last element: that extra row, like row 0, uses falldown 0 and so is
    // refused by air-only, liquid and solid-only walls. Water, with falldown 2, may enter liquid
    // walls but not solid-only ones.
    for (int m = 0; m <= ELEMENT_COUNT; m++) {
        const int c = (m > 0 && m < ELEMENT_COUNT) ? ElementTable[m].falldown : 0;
        uint16_t w = 1u << WALL_AIRONLY;
        if (c != 2) w |= 1u << WALL_LIQUID;    // liquids only
        if (c != 1) w |= 1u << WALL_SOLIDONLY; // powders only
        if (m == NEUT) w |= 1u << WALL_EWALL;  // while uncharged
        walls[m] = w;
    }
    return walls;
}
const std::array<uint16_t, ELEMENT_COUNT + 1> refusing_walls = refusing_walls_of_table();

static int falldown_of(int e) {
    return (e > 0 && e < ELEMENT_COUNT) ? ElementTable[e].falldown : 0;
}

// Every refusal comes before the first write, so a return of 0 leaves map and records unchanged.
// The caller has already checked that m may displace e.
int attempt_move_into(int index, int x, int y, int nx, int ny, int m, uint32_t e) {
    // The target lies in the area: its cell by shifts.
    static_assert(CELL_SIZE == 4, "a cell is four pixels");
    const unsigned tcell = ((unsigned)ny >> 2) * CELL_COLS + ((unsigned)nx >> 2);
    const bool source_in_area = in_area(x, y);
    const unsigned tw = wall_grid[tcell];
    const unsigned sw =
        source_in_area ? wall_grid[((unsigned)y >> 2) * CELL_COLS + ((unsigned)x >> 2)] : 0u;
    // Mostly neither cell has a wall: one test instead of the wall rules.
    if ((tw | sw) != 0) {
        if (wall_refuses_mover(m, (int)tcell)) return 0;
        // A mover in a liquid-only cell may only push liquids out into it.
        if (sw == WALL_LIQUID && entry_is_particle(e) && falldown_of((int)(e & 0xFF)) != 2)
            return 0;
    }
    const uint32_t mover_entry = ((uint32_t)index << 8) | ((uint32_t)m & 0xFF);
    uint32_t& target = particle_grid[pixel_index(nx, ny)];
    if (!source_in_area) {
        // A mover from outside the area has no source entry to clear or hand over.
        target = mover_entry;
    } else {
        // A mover that shares its pixel with another record may not own the map entry there; it
        // must not erase or bury that neighbour's entry.
        uint32_t& source = particle_grid[pixel_index(x, y)];
        const uint32_t s = source;
        const bool own_source = entry_is_particle(s) && (int)(s >> 8) == index;
        if (e == 0) {
            target = mover_entry;
            if (own_source) source = 0;
            return 1;
        }
        if (!own_source && s != 0) return 0;
        target = mover_entry;
        // e carries the element byte the caller took from the occupant's record, so a lagging map
        // byte is corrected by the trade.
        source = e;
    }
    if (entry_is_particle(e)) {
        const int n = (int)(e >> 8);
        // Shifting by whole pixels keeps the occupant's fraction: at 10.3, pushed from pixel 10 to
        // 9, it lands on 9.3.
        particles[n].x += (float)(x - nx);
        particles[n].y += (float)(y - ny);
        if (StepTile* tile = thread_tile) tile->displaced.push_back(n);
    }
    return 1;
}

// Does no bounds check; the cell must lie in the grid.
bool is_conductive(int cx, int cy) {
    uint8_t w = wall_grid[cy * CELL_COLS + cx];
    return w == WALL_LIQUID || w == WALL_DETECTOR || w == WALL_EWALL || w == WALL_CONDUCTOR;
}

bool accepts_charge(int cx, int cy) {
    // electric_fill sets 16, so a cell it has filled fails this test at once, which is what makes
    // the fill end.
    return is_conductive(cx, cy) && wall_charge[cy * CELL_COLS + cx] <= 7;
}
