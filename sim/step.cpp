#include "sim/step.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "platform/thread.h"
#include "sim/draw_particle.h"
#include "sim/particle_ops.h"
#include "sim/random.h"
#include "sim/reactions.h"
#include "sim/step_context.h"
#include "sim/update.h"
#include "sim/world.h"

// The area is cut into tiles of 9 phases, (column mod 3, row mod 3). An update may reach at most
// REACH_SIDE pixels left or right of its tile, REACH_UP above and REACH_DOWN below (a liquid
// spreads 50 pixels sideways and sinks 50 rows, but hardly rises). Tiles of one phase are two tiles
// apart: at least 104 pixels across and 80 down, so their reaches never meet. Each frame a tile
// gets a reach from the particles filed in it: a tile without liquids, in calm air, reaches 16
// pixels beyond its edges only, and in a frame where no tile reaches further than its neighbours
// the tiles run in 4 phases, (column mod 2, row mod 2). The world is the one of running the
// phases one after another; two tiles whose reaches do not meet may run at the same time whatever
// their phases. Particles reaching further than their tile run in a serial pass after the last
// tile, in slot order.
namespace {
constexpr int TILE_COLS = 10;
constexpr int TILE_ROWS = 9;
constexpr int TILE_COUNT = TILE_COLS * TILE_ROWS;
constexpr int PHASE_SIDE = 3;
constexpr int PHASE_COUNT = PHASE_SIDE * PHASE_SIDE;
// When no tile reaches past its neighbours, tiles two apart never meet and 2 x 2 phases suffice.
constexpr int NEAR_PHASE_SIDE = 2;
constexpr int REACH_SIDE = 52;
constexpr int REACH_UP = 16;
constexpr int REACH_DOWN = 64;
// Whole cells, at least REACH_SIDE wide and (REACH_UP + REACH_DOWN) / 2 high.
constexpr int TILE_WIDTH[TILE_COLS] = {56, 52, 56, 52, 56, 52, 56, 52, 56, 56};
constexpr int TILE_HEIGHT[TILE_ROWS] = {44, 40, 44, 44, 40, 44, 44, 40, 44};

// Pixels beyond a tile's edges that its updates may touch; whole cells, so that a cell lies either
// inside a reach or outside it.
struct Reach {
    int left, right, up, down;
};
constexpr Reach FULL_REACH = {REACH_SIDE, REACH_SIDE, REACH_UP, REACH_DOWN};
PixelRect tile_region[TILE_COUNT]; // the tile and its reach, unclipped
bool rects_meet(const PixelRect& a, const PixelRect& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}
// For each tile, in ascending order, the other tiles whose regions may meet its own: those that
// meet at the full reach, which bounds every reach. Only these pairs are tested each frame.
int16_t may_meet[TILE_COUNT][TILE_COUNT];
int may_meet_count[TILE_COUNT];

enum SlotState : uint8_t { SLOT_TILE = 0, SLOT_DEFER = 1, SLOT_SKIP = 2 };

StepTile tiles[TILE_COUNT];
std::vector<int> phase_tiles[PHASE_COUNT];
int8_t tile_col_of_x[GRID_WIDTH];
int8_t tile_row_of_y[GRID_HEIGHT];
bool layout_ready = false;

int16_t tile_of_slot[MAX_PARTICLES]; // of live slots: -1 outside the area
uint8_t slot_state[MAX_PARTICLES];
int clone_count[TILE_COUNT];
std::vector<int32_t> serial_deferred;
RandomState serial_rng;

// Worker k of n prefers the k-th band of tiles, cut to hold about a n-th of the live particles,
// and the rebuild chunks whose live slots lie mostly in its band, so that the records and the map
// of a region stay in one core's caches from frame to frame. Any worker may take any tile or
// chunk: the world is the same.
constexpr int MAX_WORKERS = 64;
int step_workers = 1;
// Where each worker's thread ran last, -1 when unknown. A worker's next thread starts there: the
// records and map lines of its band are still in that core's caches, which a thread placed
// anywhere by the system would have to fetch again in every frame.
int worker_cpu[MAX_WORKERS];
// An item is taken in a pass when its claim holds the pass's round: nothing needs clearing between
// passes, which would mean fetching every claim's line back from the core that took it.
struct alignas(64) Claim {
    std::atomic<uint32_t> round{0};
};
uint8_t tile_position[TILE_COUNT]; // where the tile's live particles fall among all, in 256ths
int8_t tile_band[TILE_COUNT];
int band_of_position(int position, int workers) {
    return std::min(workers - 1, position * workers / 256);
}
// Below this many live particles one thread does the whole step: starting and meeting threads
// would cost more than it saves (the result is the same for any number of workers).
constexpr int MIN_PARALLEL_LIVE = 4096;

// Whether a particle of an element is a liquid or may turn into one in its update before it moves
// (and then spreads): a spark ending, snow melting (ice may crush into snow first), gas liquifying
// under pressure.
enum SpreadRule : uint8_t { SPREAD_NEVER, SPREAD_ALWAYS, SPREAD_UNDER_PRESSURE };
SpreadRule spread_rule_of(int type) {
    if (type <= 0 || type >= ELEMENT_COUNT) return SPREAD_NEVER; // a damaged record dies in place
    if (ElementTable[type].falldown == 2) return SPREAD_ALWAYS;
    if (type == GAS) return SPREAD_UNDER_PRESSURE;
    return type == SNOW || type == ICE || type == SPRK ? SPREAD_ALWAYS : SPREAD_NEVER;
}
SpreadRule spread_rules[ELEMENT_COUNT];
uint8_t spread_bit_of_byte[256]; // 1 << rule for an element's low byte (none for others)

// The rule for a particle in cell `cell`; gas's own pressure source never lifts a cell past the
// liquifying pressure, so the pressure now decides.
inline bool may_spread(int type, int cell) {
    if ((unsigned)type >= (unsigned)ELEMENT_COUNT) return false;
    SpreadRule r = spread_rules[type];
    return r == SPREAD_ALWAYS ||
           (r == SPREAD_UNDER_PRESSURE && air_pressure[cell] > GAS_LIQUIFY_PRESSURE);
}

// What one update may touch around its start pixel, for a speed bound of m pixels: its path, the
// diagonal tries and the bounce (m + 3), the pressure it adds to the next cells (7 pixels right and
// down) and, for a particle that spreads, 50 pixels sideways and 50 down from where it lands.
Reach update_reach(int m, bool spreads) {
    int near = m + 3;
    if (spreads) return {std::max(near, 52), std::max(near, 52), near, m + 53};
    return {near, std::max(near, 7), near, std::max(near, 7)};
}

// Bound of the speed after coupling, drag, gravity and diffusion (all coefficients <= 1), from the
// particle's own speed and the air's, along one axis; at 40 and above no tile can hold the update.
inline float speed_after(float speed, float air) {
    return speed * 1.05f + air * 1.1f + 2.5f;
}
constexpr float MAX_TILE_SPEED = 40.0f;

void build_layout() {
    std::fill(worker_cpu, worker_cpu + MAX_WORKERS, -1);
    int x = 0;
    for (int col = 0; col < TILE_COLS; col++) {
        for (int k = 0; k < TILE_WIDTH[col]; k++)
            tile_col_of_x[x + k] = (int8_t)col;
        int y = 0;
        for (int row = 0; row < TILE_ROWS; row++) {
            StepTile& t = tiles[row * TILE_COLS + col];
            t.x0 = x;
            t.x1 = x + TILE_WIDTH[col] - 1;
            t.y0 = y;
            t.y1 = y + TILE_HEIGHT[row] - 1;
            if (col == 0)
                for (int k = 0; k < TILE_HEIGHT[row]; k++)
                    tile_row_of_y[y + k] = (int8_t)row;
            y += TILE_HEIGHT[row];
        }
        x += TILE_WIDTH[col];
    }
    for (int i = 0; i < TILE_COUNT; i++)
        tiles[i].index = i;
    auto full_region = [](const StepTile& t) {
        return PixelRect{t.x0 - FULL_REACH.left, t.y0 - FULL_REACH.up, t.x1 + FULL_REACH.right,
                         t.y1 + FULL_REACH.down};
    };
    for (int a = 0; a < TILE_COUNT; a++) {
        may_meet_count[a] = 0;
        for (int b = 0; b < TILE_COUNT; b++)
            if (b != a && rects_meet(full_region(tiles[a]), full_region(tiles[b])))
                may_meet[a][may_meet_count[a]++] = (int16_t)b;
    }
    for (int e = 0; e < 256; e++) {
        SpreadRule r = spread_rule_of(e);
        if (e < ELEMENT_COUNT) spread_rules[e] = r;
        spread_bit_of_byte[e] = r == SPREAD_NEVER ? 0 : (uint8_t)(1u << r);
    }
    layout_ready = true;
}

uint32_t mix_seed(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// The rebuild runs in two passes. The first splits the visiting order into one chunk per worker:
// each chunk chains its own free slots and files its live slots under their tiles; chunks are
// then joined in visiting order, so the result is the one pass of the single-threaded order. The
// second writes the map tile by tile, from the filed slots in visiting order, so a pixel claimed by
// two slots goes to the one visited later, with no two threads writing the same entry.
constexpr int MAX_CHUNKS = 64;
// A filed slot carries its map entry, so that the map is written from the filed lists alone
// instead of from a slot-indexed table read at random.
struct FiledSlot {
    int32_t slot;
    uint32_t entry; // map index << 8 | element
};
constexpr int CHUNKS_PER_WORKER = 4;
struct alignas(64) RebuildChunk {
    int32_t first_free, last_free;
    int clones[TILE_COUNT];
    std::vector<FiledSlot> filed[TILE_COUNT];
    std::vector<int32_t> outside;
};
RebuildChunk chunks[MAX_CHUNKS];
int rebuild_draw = 0;
int chunk_count = 1;
// Chunk c holds slots chunk_bound[c] .. chunk_bound[c + 1] - 1, whole blocks, set from the live
// slots each block held at the rebuild before; chunks are visited in the frame's direction.
constexpr int BLOCK_SLOTS = 1024;
constexpr int BLOCK_COUNT = MAX_PARTICLES / BLOCK_SLOTS;
static_assert(MAX_PARTICLES % BLOCK_SLOTS == 0, "chunks are whole blocks");
int chunk_bound[MAX_CHUNKS + 1] = {0, MAX_PARTICLES};
int8_t chunk_owner[MAX_CHUNKS];
Claim chunk_claim[MAX_CHUNKS], tile_claim[TILE_COUNT];
uint32_t chunk_round = 0, tile_round = 0; // advanced by one thread before each pass
int block_live[BLOCK_COUNT];
int block_filed[BLOCK_COUNT];    // live slots within the area
int block_position[BLOCK_COUNT]; // the sum of their tiles' positions
inline int chunk_in_visit(int k) {
    return rebuild_draw % 2 == 0 ? k : chunk_count - 1 - k;
}
int tile_filed[TILE_COUNT];           // live slots filed in each tile at the rebuild
uint8_t tile_spread_bits[TILE_COUNT]; // spread rules of the elements filed in each tile
bool tile_spreads[TILE_COUNT];        // planned for liquids: every particle may spread
bool tile_conductive[TILE_COUNT];     // a cell of the tile can carry charge

// The slots of a chunk's blocks in visiting order. The direction is fixed at compile time and the
// chain's ends are kept in locals, so that the loop over free slots, most of a sparse world, holds
// nothing but the link it writes.
template <bool ASCENDING> void rebuild_blocks(RebuildChunk& ch, int first_block, int blocks) {
    int32_t first_free = -1, prev = -1;
    for (int k = 0; k < blocks; k++) {
        const int b = ASCENDING ? first_block + k : first_block + blocks - 1 - k;
        int live = 0, filed = 0, position = 0;
        for (int s = 0; s < BLOCK_SLOTS; s++) {
            const int i = b * BLOCK_SLOTS + (ASCENDING ? s : BLOCK_SLOTS - 1 - s);
            Particle& p = particles[i];
            slot_element[i] = (uint8_t)p.type;
            if (p.type == 0) {
                p.life = prev; // the chunk's first free slot is linked when the chunks are joined
                // A particle spawned into this slot during the frame belongs to no tile: without
                // this, the tile of an earlier life (even of an earlier world) would decide
                // whether it runs.
                tile_of_slot[i] = -1;
                if (first_free < 0) first_free = i;
                prev = i;
                continue;
            }
            live++;
            int px = safe_pixel(p.x), py = safe_pixel(p.y);
            if (!in_area(px, py)) {
                tile_of_slot[i] = -1;
                slot_state[i] = SLOT_DEFER;
                ch.outside.push_back(i);
                continue;
            }
            int t = tile_row_of_y[py] * TILE_COLS + tile_col_of_x[px];
            tile_of_slot[i] = (int16_t)t;
            slot_state[i] = SLOT_TILE;
            filed++;
            position += tile_position[t];
            ch.filed[t].push_back(
                {i, ((uint32_t)pixel_index(px, py) << 8) | ((uint32_t)p.type & 0xFF)});
            if (p.type == CLNE) ch.clones[t]++;
        }
        block_live[b] = live;
        block_filed[b] = filed;
        block_position[b] = position;
    }
    ch.first_free = first_free;
    ch.last_free = prev;
}

void rebuild_chunk(int c) {
    RebuildChunk& ch = chunks[c];
    const int lo = chunk_bound[c], hi = chunk_bound[c + 1];
    for (int t = 0; t < TILE_COUNT; t++) {
        ch.filed[t].clear();
        ch.clones[t] = 0;
    }
    ch.outside.clear();
    const int first_block = lo / BLOCK_SLOTS, blocks = (hi - lo) / BLOCK_SLOTS;
    if (rebuild_draw % 2 == 0)
        rebuild_blocks<true>(ch, first_block, blocks);
    else
        rebuild_blocks<false>(ch, first_block, blocks);
}

// Cuts the slots into chunks of about equal cost by the live slots of the last rebuild (a live
// slot costs about four free ones), and gives each chunk to the worker whose band holds the mean
// position of its particles; chunks of free slots go to the least loaded.
void plan_chunks(int workers) {
    chunk_count = workers == 1 ? 1 : std::min(MAX_CHUNKS, workers * CHUNKS_PER_WORKER);
    constexpr int64_t LIVE_COST = 4;
    auto block_cost = [](int b) { return BLOCK_SLOTS + (LIVE_COST - 1) * block_live[b]; };
    int64_t total = 0;
    for (int b = 0; b < BLOCK_COUNT; b++)
        total += block_cost(b);
    chunk_bound[0] = 0;
    int c = 1;
    int64_t sum = 0;
    for (int b = 0; b < BLOCK_COUNT && c < chunk_count; b++) {
        sum += block_cost(b);
        // Every chunk keeps at least one block.
        if (sum * chunk_count >= total * c && BLOCK_COUNT - (b + 1) >= chunk_count - c)
            chunk_bound[c++] = (b + 1) * BLOCK_SLOTS;
    }
    for (; c < chunk_count; c++)
        chunk_bound[c] = (BLOCK_COUNT - (chunk_count - c)) * BLOCK_SLOTS;
    chunk_bound[chunk_count] = MAX_PARTICLES;
    int64_t load[MAX_WORKERS] = {}, cost[MAX_CHUNKS];
    for (c = 0; c < chunk_count; c++) {
        int64_t filed = 0, position = 0;
        cost[c] = 0;
        for (int b = chunk_bound[c] / BLOCK_SLOTS; b < chunk_bound[c + 1] / BLOCK_SLOTS; b++) {
            filed += block_filed[b];
            position += block_position[b];
            cost[c] += block_cost(b);
        }
        chunk_owner[c] = -1;
        if (filed > 0) {
            chunk_owner[c] = (int8_t)band_of_position((int)(position / filed), workers);
            load[chunk_owner[c]] += cost[c];
        }
    }
    for (c = 0; c < chunk_count; c++) {
        if (chunk_owner[c] >= 0) continue;
        int least = 0;
        for (int k = 1; k < workers; k++)
            if (load[k] < load[least]) least = k;
        chunk_owner[c] = (int8_t)least;
        load[least] += cost[c];
    }
}

// Cuts the tiles, in order, into one band per worker of about equal live particles.
void plan_bands(int workers) {
    int total = 0;
    for (int t = 0; t < TILE_COUNT; t++)
        total += tile_filed[t];
    int before = 0;
    for (int t = 0; t < TILE_COUNT; t++) {
        int64_t mid = total > 0 ? 2 * (int64_t)before + tile_filed[t] : 2 * (int64_t)t + 1;
        int64_t all = total > 0 ? 2 * (int64_t)total : 2 * (int64_t)TILE_COUNT;
        tile_position[t] = (uint8_t)std::min<int64_t>(255, mid * 256 / all);
        tile_band[t] = (int8_t)band_of_position(tile_position[t], workers);
        before += tile_filed[t];
    }
}

void join_chunks() {
    int32_t prev = -1;
    serial_deferred.clear();
    for (int k = 0; k < chunk_count; k++) {
        RebuildChunk& ch = chunks[chunk_in_visit(k)];
        if (ch.first_free >= 0) {
            particles[ch.first_free].life = prev;
            prev = ch.last_free;
        }
        serial_deferred.insert(serial_deferred.end(), ch.outside.begin(), ch.outside.end());
    }
    free_list_head = prev;
}

// The map of one tile: cleared, then the entries of its filed slots in visiting order. The tile's
// counts are summed here, by the thread that maps it, rather than by one thread for all tiles.
void map_tile(int t) {
    const StepTile& tile = tiles[t];
    int filed = 0, clones = 0;
    for (int k = 0; k < chunk_count; k++) {
        filed += (int)chunks[k].filed[t].size();
        clones += chunks[k].clones[t];
    }
    tile_filed[t] = filed;
    clone_count[t] = clones;
    const size_t row_bytes = (size_t)(tile.x1 - tile.x0 + 1) * sizeof(uint32_t);
    for (int y = tile.y0; y <= tile.y1; y++)
        std::memset(&particle_grid[pixel_index(tile.x0, y)], 0, row_bytes);
    uint32_t spread = 0;
    for (int k = 0; k < chunk_count; k++)
        for (const FiledSlot& f : chunks[chunk_in_visit(k)].filed[t]) {
            const uint32_t e = f.entry;
            particle_grid[e >> 8] = ((uint32_t)f.slot << 8) | (e & 0xFF);
            spread |= spread_bit_of_byte[e & 0xFF];
        }
    tile_spread_bits[t] = (uint8_t)spread;
}

// A prefetch that asks for the line in a state to write (a read prefetch leaves a shared line
// shared); older processors take it as a no-op.
inline void prefetch_for_write(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetchw %0" ::"m"(*(const char*)p));
#else
    __builtin_prefetch(p, 1);
#endif
}

// Calls f(slot) for every slot filed in tile t, in ascending slot order.
template <typename F> void for_each_filed(int t, F&& f) {
    // The records a few turns ahead are fetched for writing meanwhile: the core that read them in
    // the rebuild may still hold them, and taking them over one by one would stall each update.
    // With one worker too: the rebuild's pass over all records has pushed most of them out of this
    // core's caches by the time their tile runs.
    // So are the map entries below each particle's pixel at the rebuild, which its move
    // attempts read first: the map written at the frame's start has mostly left the caches too.
    const int ahead = 8;
    auto fetch = [](const FiledSlot& s) {
        prefetch_for_write(&particles[s.slot]);
        const uint32_t below = (s.entry >> 8) + GRID_WIDTH;
        if (below < (uint32_t)(GRID_WIDTH * GRID_HEIGHT)) __builtin_prefetch(&particle_grid[below]);
    };
    for (int c = 0; c < chunk_count; c++) {
        const std::vector<FiledSlot>& v = chunks[c].filed[t];
        const int size = (int)v.size();
        if (rebuild_draw % 2 == 0) {
            for (int k = 0; k < size; k++) {
                if (k + ahead < size) fetch(v[k + ahead]);
                f(v[k].slot);
            }
        } else {
            for (int k = size - 1; k >= 0; k--) {
                if (k >= ahead) fetch(v[k - ahead]);
                f(v[k].slot);
            }
        }
    }
}

// Hands each tile one free slot per clone filed in it (the only rule that takes new slots),
// from the front of the rebuilt free list; the rest stays in the global list.
void share_free_slots() {
    for (int t = 0; t < TILE_COUNT; t++) {
        SlotPool& pool = tiles[t].pool;
        pool.head = pool.tail = -1;
        for (int k = 0; k < clone_count[t] && free_list_head >= 0; k++) {
            int32_t s = free_list_head;
            free_list_head = particles[s].life;
            particles[s].life = -1;
            if (pool.tail >= 0)
                particles[pool.tail].life = s;
            else
                pool.head = s;
            pool.tail = s;
        }
    }
}

// Chains the tiles' shares back in front of the global list, in tile order.
void gather_free_slots() {
    int32_t head = free_list_head;
    for (int t = TILE_COUNT - 1; t >= 0; t--) {
        SlotPool& pool = tiles[t].pool;
        if (pool.head < 0) continue;
        particles[pool.tail].life = head;
        head = pool.head;
        pool.head = pool.tail = -1;
    }
    free_list_head = head;
}

// True when everything the update of p can touch lies within the region (a tile and its reach).
// In a tile planned for liquids every particle counts as one that spreads.
inline bool fits_region(const PixelRect& r, bool all_spread, const Particle& p) {
    int px = safe_pixel(p.x), py = safe_pixel(p.y);
    if (!in_area(px, py)) return false;
    Reach need;
    if (paused) {
        need = {2, 2, 2, 2};
    } else {
        int c = cell_index(px, py);
        float bx = speed_after(std::fabs(p.vx), std::fabs(air_vx[c]));
        float by = speed_after(std::fabs(p.vy), std::fabs(air_vy[c]));
        if (!(bx < MAX_TILE_SPEED && by < MAX_TILE_SPEED)) return false;
        need = update_reach((int)std::max(bx, by) + 1, all_spread || may_spread(p.type, c));
    }
    return px - need.left >= r.x0 && px + need.right <= r.x1 && py - need.up >= r.y0 &&
           py + need.down <= r.y1;
}

bool in_reach(int t, int px, int py) {
    const PixelRect& r = tile_region[t];
    return px >= r.x0 && px <= r.x1 && py >= r.y0 && py <= r.y1;
}

// A particle whose tile another tile's update may look at while that tile runs: its state is
// read and written with relaxed atomics (either marking keeps it out of the owner's run).
inline uint8_t state_of(int32_t n) {
    return std::atomic_ref<uint8_t>(slot_state[n]).load(std::memory_order_relaxed);
}
inline void set_state(int32_t n, uint8_t s) {
    std::atomic_ref<uint8_t>(slot_state[n]).store(s, std::memory_order_relaxed);
}

// Particles this tile shifted out of the reach of a tile that has not run yet, or removed before
// their turn, leave that tile's run: another tile running beside it could touch them. Every such
// tile reaches into this one, so it starts only after this. A particle shifted but still within
// its tile's reach stays in its tile's run, which checks its own reach as for any other.
void finish_tile(StepTile& t) {
    for (int32_t n : t.displaced) {
        int owner = tile_of_slot[n];
        if (owner < 0 || state_of(n) != SLOT_TILE || tiles[owner].phase <= t.phase) continue;
        if (!in_reach(owner, safe_pixel(particles[n].x), safe_pixel(particles[n].y))) {
            set_state(n, SLOT_DEFER);
            t.deferred.push_back(n);
        }
    }
    for (int32_t n : t.removed)
        set_state(n, SLOT_SKIP);
    t.displaced.clear();
    t.removed.clear();
}

void run_tile(StepTile& t, Framebuffer fb) {
    if (step_tile_probe) step_tile_probe(t.index, false);
    set_current_step_tile(&t);
    set_current_rng(&t.rng);
    const PixelRect region = tile_region[t.index];
    const bool all_spread = tile_spreads[t.index];
    for_each_filed(t.index, [&](int32_t n) {
        if (state_of(n) != SLOT_TILE) return;
        const Particle& p = particles[n];
        if (p.type == 0) return;
        if (!fits_region(region, all_spread, p)) {
            t.deferred.push_back(n);
            return;
        }
        update_particle(n, fb);
    });
    set_current_step_tile(nullptr);
    set_current_rng(nullptr);
    finish_tile(t);
    if (step_tile_probe) step_tile_probe(t.index, true);
}

// Busy tiles whose reaches meet may never run at the same time: the one of the earlier phase runs
// first. Any other two tiles may run together. Worked out each frame from the tiles' reaches.
int16_t earlier_meeting[TILE_COUNT][TILE_COUNT];
int16_t later_meeting[TILE_COUNT][TILE_COUNT];
int earlier_count[TILE_COUNT], later_count[TILE_COUNT];

bool reaches_meet(int a, int b) {
    return rects_meet(tile_region[a], tile_region[b]);
}
// True when a cell of tile o lies within the reach of tile t.
bool tile_within_reach(int o, int t) {
    const StepTile& to = tiles[o];
    return rects_meet({to.x0, to.y0, to.x1, to.y1}, tile_region[t]);
}

// The tiles run as a graph: a tile is free to run once every meeting tile of an earlier phase has
// run, which gives the world of running the phases one after another. Electricity fills reach
// across the whole world, so a phase whose tiles may queue one (conductive cells within reach)
// ends a segment: every tile of the segment runs, then its fills in tile order, then the next
// segment starts.
struct Schedule {
    std::mutex lock;
    std::condition_variable wake;
    int waiting_preds[TILE_COUNT];
    int ready[TILE_COUNT];
    int ready_count;
    int segment_end[PHASE_COUNT]; // last phase of the segment each phase belongs to
    int segment_first;            // first phase of the running segment
    int left;                     // tiles of the running segment not yet finished
    int sleepers;
    bool done;
    std::atomic<int> version; // bumped under the lock whenever tiles become ready or all are done
};
Schedule schedule;

// A thread with nothing to do keeps checking for a while before it sleeps: waking a sleeping
// thread costs tens of microseconds, and the waits within a frame (for the last tiles, between the
// passes of the rebuild) seldom last longer than a few hundred. It yields while it waits, so that
// on a machine with fewer cores than threads the others go on running.
template <typename F> bool wait_briefly(F&& done) {
    if (done()) return true; // the common case (a free lock) reads no clock
    constexpr auto SPIN_TIME = std::chrono::microseconds(300);
    const auto until = std::chrono::steady_clock::now() + SPIN_TIME;
    for (int k = 0;; k++) {
        std::this_thread::yield();
        if (done()) return true;
        if (k % 16 == 15 && std::chrono::steady_clock::now() > until) return false;
    }
}

// A thread that must sleep until a flag changes sleeps on a condition variable, and the thread
// that changes the flag passes through the mutex before it wakes the sleepers: a change cannot slip
// in between a sleeper's last look and its falling asleep. (Waiting on the atomic itself was
// seen to miss a wake-up and hang the step.)
struct WakeSignal {
    std::mutex lock;
    std::condition_variable cv;
};
template <typename F> void sleep_until(WakeSignal& w, F&& done) {
    if (wait_briefly(done)) return;
    std::unique_lock<std::mutex> held(w.lock);
    w.cv.wait(held, done);
}
// Called after the flag has changed.
void wake_sleepers(WakeSignal& w) {
    { std::lock_guard<std::mutex> pass(w.lock); }
    w.cv.notify_all();
}

// The schedule's lock is held for a microsecond or so at a time, while a thread that blocks on it
// is woken tens of microseconds after its release; the three threads all take it as the tiles
// begin.
void lock_briefly(std::unique_lock<std::mutex>& held) {
    if (!wait_briefly([&] { return held.try_lock(); })) held.lock();
}

bool has_work(int t) {
    return tile_filed[t] > 0;
}

// Which runs first among free tiles: the earlier phase, then the busier tile. Any choice gives
// the same world; this one keeps the front of the graph moving.
bool runs_before(int a, int b) {
    if (tiles[a].phase != tiles[b].phase) return tiles[a].phase < tiles[b].phase;
    if (tile_filed[a] != tile_filed[b]) return tile_filed[a] > tile_filed[b];
    return a < b;
}

// Under the lock: makes the tiles of the segment starting at `first` ready or waiting; skips
// segments without work. Sets done after the last.
void start_segment(int first) {
    Schedule& s = schedule;
    while (first < PHASE_COUNT) {
        int last = s.segment_end[first];
        s.segment_first = first;
        s.left = 0;
        for (int p = first; p <= last; p++)
            for (int t : phase_tiles[p]) {
                if (!has_work(t)) continue;
                s.left++;
                int waiting = 0;
                for (int k = 0; k < earlier_count[t]; k++)
                    if (tiles[earlier_meeting[t][k]].phase >= first) waiting++;
                s.waiting_preds[t] = waiting;
                if (waiting == 0) s.ready[s.ready_count++] = t;
            }
        if (s.left > 0) return;
        first = last + 1;
    }
    s.done = true;
}

// Under the lock, when the segment's last tile has finished: its fills, then the next segment.
void end_segment() {
    Schedule& s = schedule;
    int last = s.segment_end[s.segment_first];
    for (int p = s.segment_first; p <= last; p++)
        for (int ti : phase_tiles[p]) {
            StepTile& t = tiles[ti];
            for (size_t k = 0; k + 1 < t.fills.size(); k += 2)
                electric_fill(t.fills[k], t.fills[k + 1]);
            t.fills.clear();
        }
    start_segment(last + 1);
}

// Tile (column, row) is in phase (row mod side) * side + column mod side.
int phase_side = 0;
void set_phase_side(int side) {
    if (side == phase_side) return;
    phase_side = side;
    for (auto& list : phase_tiles)
        list.clear();
    for (int i = 0; i < TILE_COUNT; i++) {
        StepTile& t = tiles[i];
        int col = i % TILE_COLS, row = i / TILE_COLS;
        t.phase = (row % side) * side + col % side;
        phase_tiles[t.phase].push_back(i);
    }
}

// The fewer the phases, the shorter the chains of tiles that must run one after another: where
// tiles meet only their eight neighbours, the longest holds 4 tiles with 2 x 2 phases and 7 with
// 3 x 3. The choice depends on the reaches alone, so on the world, never on the number of workers.
int choose_phase_side(const int* busy, int busy_count) {
    for (int i = 0; i < busy_count; i++)
        for (int j = 0; j < may_meet_count[busy[i]]; j++) {
            const int a = busy[i], b = may_meet[a][j];
            if (b < a || !has_work(b)) continue;
            const int dc = std::abs(a % TILE_COLS - b % TILE_COLS);
            const int dr = std::abs(a / TILE_COLS - b / TILE_COLS);
            if (dc % NEAR_PHASE_SIDE == 0 && dr % NEAR_PHASE_SIDE == 0 && reaches_meet(a, b))
                return PHASE_SIDE;
        }
    return NEAR_PHASE_SIDE;
}

void plan_segments() {
    Schedule& s = schedule;
    int busy[TILE_COUNT], busy_count = 0;
    int narrow = 0;
    for (int t = 0; t < TILE_COUNT; t++) {
        earlier_count[t] = later_count[t] = 0;
        if (!has_work(t)) continue;
        busy[busy_count++] = t;
        narrow += tile_region[t].y1 - tiles[t].y1 < REACH_DOWN;
    }
    last_step_stats.narrow_tiles = narrow;
    set_phase_side(choose_phase_side(busy, busy_count));
    last_step_stats.phases = phase_side * phase_side;
    for (int i = 0; i < busy_count; i++)
        for (int j = 0; j < may_meet_count[busy[i]]; j++) {
            int a = busy[i], b = may_meet[a][j];
            if (b < a || !has_work(b)) continue;
            if (tiles[a].phase == tiles[b].phase || !reaches_meet(a, b)) continue;
            if (tiles[a].phase > tiles[b].phase) std::swap(a, b);
            later_meeting[a][later_count[a]++] = (int16_t)b;
            earlier_meeting[b][earlier_count[b]++] = (int16_t)a;
        }
    bool fills[PHASE_COUNT] = {};
    for (int o = 0; o < TILE_COUNT; o++) {
        if (!tile_conductive[o]) continue;
        for (int j = -1; j < may_meet_count[o]; j++) {
            const int t = j < 0 ? o : may_meet[o][j];
            if (has_work(t) && tile_within_reach(o, t)) fills[tiles[t].phase] = true;
        }
    }
    int end = PHASE_COUNT - 1;
    for (int p = PHASE_COUNT - 1; p >= 0; p--) {
        if (fills[p]) end = p;
        s.segment_end[p] = end;
    }
    s.ready_count = 0;
    s.sleepers = 0;
    s.done = false;
    start_segment(0);
}

void run_schedule(int worker, Framebuffer fb) {
    Schedule& s = schedule;
    std::chrono::steady_clock::duration busy{0};
    int particles = 0;
    std::unique_lock<std::mutex> held(s.lock, std::defer_lock);
    lock_briefly(held);
    for (;;) {
        if (s.done) break;
        if (s.ready_count == 0) {
            const int seen = s.version.load(std::memory_order_relaxed);
            held.unlock();
            bool changed =
                wait_briefly([&] { return s.version.load(std::memory_order_relaxed) != seen; });
            lock_briefly(held);
            if (changed || s.version.load(std::memory_order_relaxed) != seen) continue;
            s.sleepers++;
            s.wake.wait(held);
            s.sleepers--;
            continue;
        }
        int best = -1, own = -1;
        for (int k = 0; k < s.ready_count; k++) {
            int t = s.ready[k];
            if (best < 0 || runs_before(t, s.ready[best])) best = k;
            if (tile_band[t] == worker && (own < 0 || runs_before(t, s.ready[own]))) own = k;
        }
        if (own >= 0) best = own;
        int t = s.ready[best];
        s.ready[best] = s.ready[--s.ready_count];
        held.unlock();
        const auto t0 = std::chrono::steady_clock::now(); // figures only
        run_tile(tiles[t], fb);
        busy += std::chrono::steady_clock::now() - t0;
        particles += tile_filed[t];
        lock_briefly(held);
        int before = s.ready_count;
        for (int k = 0; k < later_count[t]; k++) {
            int o = later_meeting[t][k];
            if (tiles[o].phase <= s.segment_end[s.segment_first] && --s.waiting_preds[o] == 0)
                s.ready[s.ready_count++] = o;
        }
        if (--s.left == 0) end_segment();
        if (s.ready_count > before || s.done) {
            s.version.fetch_add(1, std::memory_order_relaxed);
            if (s.sleepers > 0) s.wake.notify_all();
        }
    }
    if (worker < STAT_WORKERS) {
        last_step_stats.worker_tile_ms[worker] =
            std::chrono::duration<double, std::milli>(busy).count();
        last_step_stats.worker_tile_particles[worker] = particles;
    }
}

// Workers meet between the passes of the rebuild; the last to arrive runs the serial work, then
// releases the others (release/acquire on the generation orders everything around it).
struct PhaseBarrier {
    std::atomic<int> waiting{0};
    std::atomic<int> generation{0};
    int total = 0;
    WakeSignal signal;
};
PhaseBarrier phase_barrier;

void arrive_and_wait(void (*last)(int), int arg) {
    int gen = phase_barrier.generation.load(std::memory_order_acquire);
    if (phase_barrier.waiting.fetch_add(1, std::memory_order_acq_rel) + 1 == phase_barrier.total) {
        last(arg);
        phase_barrier.waiting.store(0, std::memory_order_relaxed);
        phase_barrier.generation.store(gen + 1, std::memory_order_release);
        wake_sleepers(phase_barrier.signal);
        return;
    }
    sleep_until(phase_barrier.signal,
                [&] { return phase_barrier.generation.load(std::memory_order_acquire) != gen; });
}

void run_serial_pass(Framebuffer fb) {
    for (const StepTile& t : tiles)
        serial_deferred.insert(serial_deferred.end(), t.deferred.begin(), t.deferred.end());
    std::sort(serial_deferred.begin(), serial_deferred.end());
    serial_deferred.erase(std::unique(serial_deferred.begin(), serial_deferred.end()),
                          serial_deferred.end());
    last_step_stats.deferred = (int)serial_deferred.size();
    set_current_rng(&serial_rng);
    for (int32_t n : serial_deferred) {
        if (slot_state[n] == SLOT_SKIP) continue;
        update_particle(n, fb);
    }
    set_current_rng(nullptr);
    for (size_t k = 0; k + 1 < serial_fills.size(); k += 2)
        electric_fill(serial_fills[k], serial_fills[k + 1]);
    serial_fills.clear();
}

} // namespace

bool step_in_progress = false;
std::vector<int32_t> serial_fills;
StepStats last_step_stats = {0, 0, 1, 0, 9, 0.0, 0.0, 0.0, 0.0, {}, {}};
int step_thread_limit = -1;

void (*step_tile_probe)(int, bool) = nullptr;

int step_tile_count() {
    return TILE_COUNT;
}

PixelRect step_tile_reach(int t) {
    if (!layout_ready) build_layout();
    const PixelRect& r = tile_region[t];
    return {std::max(0, r.x0), std::max(0, r.y0), std::min(GRID_WIDTH - 1, r.x1),
            std::min(GRID_HEIGHT - 1, r.y1)};
}

// The bands were cut for the frame's number of workers, which is the stride.
void particle_worker(int first, int /*stride*/, Framebuffer fb) {
    run_schedule(first, fb);
}

static double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

namespace {
Framebuffer step_fb = nullptr;
uint32_t step_seed = 0;
int previous_live = 0;
std::chrono::steady_clock::time_point step_start, phases_start;

// Between the passes of the rebuild, on one thread: join the chunks. The others wait meanwhile, so
// the tiles' own preparation is left to the threads that map them.
void join_rebuild(int) {
    join_chunks();
    seed_rng(serial_rng, mix_seed(step_seed, 0xFFFFu));
    tile_round++;
}

constexpr int round_to_cells(int pixels, int cap) {
    return std::min(cap, (pixels + CELL_SIZE - 1) / CELL_SIZE * CELL_SIZE);
}

// The reach of a tile for the frame. A tile that holds liquids (or particles that may turn liquid
// in their update) reaches as far as any tile may. Any other reaches as far as a particle of speed
// up to ASSUMED_SPEED moves in the air of the tile's cells: a faster one near the tile's edge runs
// in the serial pass, as any particle does that outgrows its tile.
Reach plan_reach(int t, int cx0, int cy0, int cx1, int cy1) {
    tile_spreads[t] = true;
    if (!has_work(t)) return {0, 0, 0, 0};
    if (paused) return {CELL_SIZE, CELL_SIZE, CELL_SIZE, CELL_SIZE};
    float air = 0.0f, pressure = -1.0e30f;
    for (int cy = cy0; cy <= cy1; cy++)
        for (int cx = cx0; cx <= cx1; cx++) {
            int c = cy * CELL_COLS + cx;
            air = std::max(air, std::max(std::fabs(air_vx[c]), std::fabs(air_vy[c])));
            pressure = std::max(pressure, air_pressure[c]);
        }
    // Pressure may still rise during the frame: gas close to liquifying counts as liquid.
    constexpr float PRESSURE_MARGIN = 0.25f;
    const uint32_t bits = tile_spread_bits[t];
    if ((bits & (1u << SPREAD_ALWAYS)) || ((bits & (1u << SPREAD_UNDER_PRESSURE)) &&
                                           pressure > GAS_LIQUIFY_PRESSURE - PRESSURE_MARGIN))
        return FULL_REACH;
    tile_spreads[t] = false;
    constexpr float ASSUMED_SPEED = 8.0f;
    float b = speed_after(ASSUMED_SPEED, air);
    if (!(b < MAX_TILE_SPEED)) return FULL_REACH;
    Reach need = update_reach((int)b + 1, false);
    return {round_to_cells(need.left, REACH_SIDE), round_to_cells(need.right, REACH_SIDE),
            round_to_cells(need.up, REACH_UP), round_to_cells(need.down, REACH_DOWN)};
}

// The map and the walls of one tile (walls mark their pixels over the particles' entries).
void map_and_walls(int t) {
    StepTile& tile = tiles[t];
    map_tile(t);
    seed_rng(tile.rng, mix_seed(step_seed, (uint32_t)t));
    tile.deferred.clear();
    tile.displaced.clear();
    tile.removed.clear();
    tile.fills.clear();
    int cx0 = tile.x0 / CELL_SIZE, cx1 = tile.x1 / CELL_SIZE;
    int cy0 = tile.y0 / CELL_SIZE, cy1 = tile.y1 / CELL_SIZE;
    wall_pass_cells(step_fb, cx0, cy0, cx1, cy1);
    bool conductive = false;
    for (int cy = cy0; cy <= cy1 && !conductive; cy++)
        for (int cx = cx0; cx <= cx1 && !conductive; cx++)
            conductive = is_conductive(cx, cy);
    tile_conductive[t] = conductive;
    const Reach r = plan_reach(t, cx0, cy0, cx1, cy1);
    tile_region[t] = {tile.x0 - r.left, tile.y0 - r.up, tile.x1 + r.right, tile.y1 + r.down};
}

// Worker k does the items it owns first, in order, then helps with the others from the far end,
// away from where their owners are working.
template <typename F>
void take_items(Claim* claims, uint32_t round, const int8_t* owner, int total, int k, F&& f) {
    auto take = [&](int item) {
        Claim& c = claims[item];
        if (c.round.load(std::memory_order_relaxed) != round &&
            c.round.exchange(round, std::memory_order_relaxed) != round)
            f(item);
    };
    for (int item = 0; item < total; item++)
        if (owner[item] == k) take(item);
    for (int item = total - 1; item >= 0; item--)
        if (owner[item] != k) take(item);
}

// Live slots are seldom spread evenly, so there are several chunks per worker.
void rebuild_chunks(int k) {
    take_items(chunk_claim, chunk_round, chunk_owner, chunk_count, k, rebuild_chunk);
}

void map_tiles(int k) {
    take_items(tile_claim, tile_round, tile_band, TILE_COUNT, k, map_and_walls);
}

// After the map, on one thread: hand out free slots and plan the run of the tiles. The bands cut
// here serve the next frame's map as well: which thread maps a tile changes nothing in the world.
void prepare_phases(int) {
    int live = (int)serial_deferred.size();
    for (int t = 0; t < TILE_COUNT; t++)
        live += tile_filed[t];
    last_step_stats.live = live;
    share_free_slots();
    plan_bands(step_workers);
    step_in_progress = true;
    slot_element_current = true; // every chunk has filled its slots' elements
    plan_segments();
    last_step_stats.prepare_ms = ms_since(step_start);
    phases_start = std::chrono::steady_clock::now();
}

// The number of threads taking part, published once every thread that could start has started.
std::atomic<int> step_gate{0};
WakeSignal gate_signal;

void step_thread(int k, Framebuffer fb) {
    sleep_until(gate_signal, [] { return step_gate.load(std::memory_order_acquire) != 0; });
    const int n = step_gate.load(std::memory_order_acquire);
    rebuild_chunks(k);
    arrive_and_wait(join_rebuild, 0);
    map_tiles(k);
    arrive_and_wait(prepare_phases, 0);
    particle_worker(k, n, fb);
    worker_cpu[k] = current_cpu();
}

// The processor for worker k's thread: where it ran last, unless the calling thread or an earlier
// worker of this frame is there.
int cpu_for_worker(int k, int main_cpu) {
    const int cpu = worker_cpu[k];
    if (cpu < 0 || cpu == main_cpu) return -1;
    for (int j = 1; j < k; j++)
        if (worker_cpu[j] == cpu) return -1;
    return cpu;
}

void run_step_thread(void* k) {
    step_thread((int)(intptr_t)k, step_fb);
}

// Each worker's thread runs on the same stack every frame; one that cannot be made leaves its
// worker on the system's.
ThreadStack step_stacks[MAX_WORKERS];
constexpr size_t STEP_STACK_SIZE = 8u << 20;
const ThreadStack* stack_of_worker(int k) {
    ThreadStack& s = step_stacks[k];
    if (!s.base && make_thread_stack(s, STEP_STACK_SIZE) != 0) return nullptr;
    return &s;
}
} // namespace

void rebuild_map_and_free_list(int r) {
    if (!layout_ready) build_layout();
    rebuild_draw = r;
    plan_chunks(1);
    rebuild_chunk(0);
    join_chunks();
    for (int t = 0; t < TILE_COUNT; t++)
        map_tile(t);
}

void simulation_step(Framebuffer fb) {
    step_start = std::chrono::steady_clock::now(); // figures only; nothing depends on the clock
    if (!layout_ready) build_layout();
    rebuild_draw = sim_rand();
    step_seed = ((uint32_t)sim_rand() << 15) ^ (uint32_t)sim_rand();
    step_fb = fb;
    int workers = std::max(1, std::min(worker_count, MAX_WORKERS));
    if (previous_live < MIN_PARALLEL_LIVE) workers = 1;
    // The calling thread is worker 0. A worker whose thread cannot be created leaves its share to
    // the others: the tiles are handed out as workers come, and the result is the same for any
    // number of them.
    Thread threads[MAX_WORKERS];
    int started = 0;
    if (workers > 1) {
        step_gate.store(0, std::memory_order_relaxed);
        const int main_cpu = current_cpu();
        for (int k = 1; k < workers; k++) {
            if (step_thread_limit >= 0 && k > step_thread_limit) break;
            if (start_thread(threads[started], run_step_thread, (void*)(intptr_t)k,
                             stack_of_worker(k), cpu_for_worker(k, main_cpu)) != 0)
                break;
            started++;
        }
        workers = started + 1;
    }
    step_workers = workers;
    for (int k = 0; k < STAT_WORKERS; k++) {
        last_step_stats.worker_tile_ms[k] = 0.0;
        last_step_stats.worker_tile_particles[k] = 0;
    }
    plan_chunks(workers);
    chunk_round++;
    last_step_stats.workers = workers;
    last_step_stats.start_ms = ms_since(step_start);
    if (workers == 1) {
        rebuild_chunk(0);
        join_rebuild(0);
        map_tiles(0);
        prepare_phases(0);
        particle_worker(0, 1, fb);
    } else {
        phase_barrier.total = workers;
        phase_barrier.waiting.store(0, std::memory_order_relaxed);
        step_gate.store(workers, std::memory_order_release);
        wake_sleepers(gate_signal);
        step_thread(0, fb);
    }
    last_step_stats.parallel_ms = ms_since(phases_start);
    auto t2 = std::chrono::steady_clock::now();
    // Every tile has run: the workers touch nothing more and end while the serial work goes on.
    gather_free_slots();
    run_serial_pass(fb);
    step_in_progress = false;
    slot_element_current = false;
    draw_streamlines(fb);
    for (int k = 0; k < started; k++)
        join_thread(threads[k]);
    last_step_stats.finish_ms = ms_since(t2);
    previous_live = last_step_stats.live;
}
