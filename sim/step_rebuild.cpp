#include "sim/step_rebuild.h"

#include <cstring>

#include "sim/particle_ops.h"
#include "sim/step_layout.h"

namespace step {

uint32_t mix_seed(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

namespace {

// Where the rebuild files each tile's next slot, and the end of the tile's storage.
struct FilingCursors {
    FiledSlot* next[TILE_COUNT];
    FiledSlot* end[TILE_COUNT];
};

// Grows the storage of every tile's list that has room for less than a block more.
[[gnu::noinline]] void make_room(RebuildChunk& ch, FilingCursors& at) {
    for (int t = 0; t < TILE_COUNT; t++) {
        if (at.end[t] - at.next[t] >= BLOCK_SLOTS) continue;
        std::vector<FiledSlot>& v = ch.filed[t];
        const size_t used = (size_t)(at.next[t] - v.data());
        v.resize(std::max(2 * v.size(), used + BLOCK_SLOTS));
        at.next[t] = v.data() + used;
        at.end[t] = v.data() + v.size();
    }
}

// True when every tile's list has room for a block more.
inline bool has_room(const FilingCursors& at) {
    bool room = true;
    for (int t = 0; t < TILE_COUNT; t++)
        room &= at.end[t] - at.next[t] >= BLOCK_SLOTS;
    return room;
}

// The first free slot of block b in visiting order, or -1.
template <bool ASCENDING> int32_t first_free_slot(int b) {
    for (int k = 0; k < BLOCK_SLOTS; k++) {
        const int i = b * BLOCK_SLOTS + (ASCENDING ? k : BLOCK_SLOTS - 1 - k);
        if (particles[i].type == 0) return i;
    }
    return -1;
}

// The slots of a chunk's blocks in visiting order. The direction is fixed at compile time and the
// chain's ends are kept in locals, so that the loop over free slots, most of a sparse world, holds
// nothing but the link it writes. The lists get their room before each block and the slots
// outside the area wait in a local array, so that nothing in the loop calls out and the counters
// stay in registers. Kept out of line: inlined into its caller, the compiler was seen to keep the
// chain's end in memory instead.
template <bool ASCENDING>
[[gnu::noinline]] void rebuild_blocks(RebuildChunk& ch, int first_block, int blocks) {
    FilingCursors at;
    for (int t = 0; t < TILE_COUNT; t++) {
        at.next[t] = ch.filed[t].data();
        at.end[t] = at.next[t] + ch.filed[t].size();
    }
    // One sum per block counts the filed slots (high half) and adds up their tiles' positions.
    uint64_t weight[TILE_COUNT];
    for (int t = 0; t < TILE_COUNT; t++)
        weight[t] = (uint64_t{1} << 32) | frame.tile_position[t];
    // The tile of a pixel from two small tables on the stack, which needs no register of its own.
    uint8_t tile_of_x[GRID_WIDTH], first_tile_of_y[GRID_HEIGHT];
    for (int x = 0; x < GRID_WIDTH; x++)
        tile_of_x[x] = (uint8_t)layout.tile_col_of_x[x];
    for (int y = 0; y < GRID_HEIGHT; y++)
        first_tile_of_y[y] = (uint8_t)(layout.tile_row_of_y[y] * TILE_COLS);
    int32_t outside[BLOCK_SLOTS];
    int32_t first_free = -1, prev = -1;
    constexpr uint8_t FREE_DRAW = ASCENDING ? 1 : 2;
    for (int k = 0; k < blocks; k++) {
        const int b = ASCENDING ? first_block + k : first_block + blocks - 1 - k;
        // A wholly free block that nothing touched since it was chained this way: only its first
        // slot's link is new. Its records stay out of the caches, which most of a sparse world's
        // rebuild spent its time fetching and writing back.
        if (record_block_changed[b] == 0 && frame.block_free_draw[b] == FREE_DRAW) {
            const int32_t first = ASCENDING ? b * BLOCK_SLOTS : b * BLOCK_SLOTS + BLOCK_SLOTS - 1;
            particles[first].life = prev;
            if (first_free < 0) first_free = first;
            prev = ASCENDING ? first + BLOCK_SLOTS - 1 : first - (BLOCK_SLOTS - 1);
            frame.block_live[b] = 0;
            frame.block_filed[b] = 0;
            frame.block_position[b] = 0;
            continue;
        }
        if (!has_room(at)) make_room(ch, at);
        uint64_t filed = 0;
        int outside_count = 0;
        const int32_t chain_before = prev;
        // The block's slots in visiting order: it ends where the slot's low bits wrap, which
        // keeps the end out of a register.
        constexpr int LAST = BLOCK_SLOTS - 1;
        static_assert((BLOCK_SLOTS & LAST) == 0, "blocks of a power of two slots");
        int i = ASCENDING ? b * BLOCK_SLOTS : b * BLOCK_SLOTS + LAST;
        do {
            Particle& p = particles[i];
            const int type = p.type;
            slot_element[i] = (uint8_t)type;
            if (type == 0) {
                p.life = prev; // the chunk's first free slot is linked when the chunks are joined
                // A particle spawned into this slot during the frame belongs to no tile: without
                // this, the tile of an earlier life (even of an earlier world) would decide
                // whether it runs.
                frame.tile_of_slot[i] = -1;
                prev = i;
                continue;
            }
            // in_area(safe_pixel(x), safe_pixel(y)) on the floats: a pixel truncates v + 0.5
            // towards zero, so it lies in [0, size) exactly when -1 < v + 0.5 < size (which
            // positions that are not finite, or far out, fail).
            const float fx = p.x + 0.5f, fy = p.y + 0.5f;
            if (!(fx > -1.0f && fx < (float)GRID_WIDTH && fy > -1.0f && fy < (float)GRID_HEIGHT)) {
                frame.tile_of_slot[i] = -1;
                frame.slot_state[i] = SLOT_DEFER;
                outside[outside_count++] = i;
                continue;
            }
            const int px = (int)fx, py = (int)fy;
            const int t = first_tile_of_y[py] + tile_of_x[px];
            frame.tile_of_slot[i] = (int8_t)t;
            frame.slot_state[i] = SLOT_TILE;
            filed += weight[t];
            *at.next[t]++ = {i, ((uint32_t)pixel_index(px, py) << 8) | ((uint32_t)type & 0xFF)};
            if (type == CLNE) ch.clones[t]++;
        } while (ASCENDING ? (++i & LAST) != 0 : (i-- & LAST) != 0);
        // The chain's first slot is found once, in the first block that had free slots.
        if (first_free < 0 && prev != chain_before) first_free = first_free_slot<ASCENDING>(b);
        ch.outside.insert(ch.outside.end(), outside, outside + outside_count);
        frame.block_live[b] = (int)(filed >> 32) + outside_count;
        frame.block_filed[b] = (int)(filed >> 32);
        frame.block_position[b] = (int)(uint32_t)filed;
        frame.block_free_draw[b] = filed == 0 && outside_count == 0 ? FREE_DRAW : 0;
        record_block_changed[b] = 0;
    }
    for (int t = 0; t < TILE_COUNT; t++)
        ch.filed_count[t] = (int)(at.next[t] - ch.filed[t].data());
    ch.first_free = first_free;
    ch.last_free = prev;
}

} // namespace

void rebuild_chunk(int c) {
    RebuildChunk& ch = frame.chunks[c];
    const int lo = frame.chunk_bound[c], hi = frame.chunk_bound[c + 1];
    for (int t = 0; t < TILE_COUNT; t++)
        ch.clones[t] = 0;
    ch.outside.clear();
    if (frame.chunk_count == 1)
        for (bool& cleared : frame.band_cleared)
            cleared = false;
    const int first_block = lo / BLOCK_SLOTS, blocks = (hi - lo) / BLOCK_SLOTS;
    if (frame.draw % 2 == 0)
        rebuild_blocks<true>(ch, first_block, blocks);
    else
        rebuild_blocks<false>(ch, first_block, blocks);
}

void plan_chunks(int workers) {
    frame.chunk_count = workers == 1 ? 1 : std::min(MAX_CHUNKS, workers * CHUNKS_PER_WORKER);
    const int chunk_count = frame.chunk_count;
    int* const chunk_bound = frame.chunk_bound;
    constexpr int64_t LIVE_COST = 4;
    auto block_cost = [](int b) { return BLOCK_SLOTS + (LIVE_COST - 1) * frame.block_live[b]; };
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
            filed += frame.block_filed[b];
            position += frame.block_position[b];
            cost[c] += block_cost(b);
        }
        frame.chunk_owner[c] = -1;
        if (filed > 0) {
            frame.chunk_owner[c] = (int8_t)band_of_position((int)(position / filed), workers);
            load[frame.chunk_owner[c]] += cost[c];
        }
    }
    for (c = 0; c < chunk_count; c++) {
        if (frame.chunk_owner[c] >= 0) continue;
        int least = 0;
        for (int k = 1; k < workers; k++)
            if (load[k] < load[least]) least = k;
        frame.chunk_owner[c] = (int8_t)least;
        load[least] += cost[c];
    }
}

void plan_bands(int workers) {
    int total = 0;
    for (int t = 0; t < TILE_COUNT; t++)
        total += frame.tile_filed[t];
    int before = 0;
    for (int t = 0; t < TILE_COUNT; t++) {
        int64_t mid = total > 0 ? 2 * (int64_t)before + frame.tile_filed[t] : 2 * (int64_t)t + 1;
        int64_t all = total > 0 ? 2 * (int64_t)total : 2 * (int64_t)TILE_COUNT;
        frame.tile_position[t] = (uint8_t)std::min<int64_t>(255, mid * 256 / all);
        frame.tile_band[t] = (int8_t)band_of_position(frame.tile_position[t], workers);
        before += frame.tile_filed[t];
    }
}

void join_chunks() {
    int32_t prev = -1;
    frame.serial_deferred.clear();
    for (int k = 0; k < frame.chunk_count; k++) {
        RebuildChunk& ch = frame.chunks[chunk_in_visit(k)];
        if (ch.first_free >= 0) {
            particles[ch.first_free].life = prev;
            prev = ch.last_free;
        }
        frame.serial_deferred.insert(frame.serial_deferred.end(), ch.outside.begin(),
                                     ch.outside.end());
    }
    free_list_head = prev;
}

// The tile's counts are summed here, by the thread that maps it, rather than by one thread for all
// tiles.
void map_tile(int t) {
    const StepTile& tile = frame.tiles[t];
    int filed = 0, clones = 0;
    for (int k = 0; k < frame.chunk_count; k++) {
        filed += frame.chunks[k].filed_count[t];
        clones += frame.chunks[k].clones[t];
    }
    frame.tile_filed[t] = filed;
    frame.clone_count[t] = clones;
    if (frame.chunk_count == 1) {
        bool& cleared = frame.band_cleared[t / TILE_COLS];
        if (!cleared)
            std::memset(&particle_grid[pixel_index(0, tile.y0)], 0,
                        (size_t)(tile.y1 - tile.y0 + 1) * GRID_WIDTH * sizeof(uint32_t));
        cleared = true;
    } else {
        const size_t row_bytes = (size_t)(tile.x1 - tile.x0 + 1) * sizeof(uint32_t);
        for (int y = tile.y0; y <= tile.y1; y++)
            std::memset(&particle_grid[pixel_index(tile.x0, y)], 0, row_bytes);
    }
    uint32_t spread = 0;
    for (int k = 0; k < frame.chunk_count; k++) {
        const RebuildChunk& ch = frame.chunks[chunk_in_visit(k)];
        const FiledSlot* const list = ch.filed[t].data();
        for (int j = 0; j < ch.filed_count[t]; j++) {
            const uint32_t e = list[j].entry;
            particle_grid[e >> 8] = ((uint32_t)list[j].slot << 8) | (e & 0xFF);
            spread |= layout.spread_bit_of_byte[e & 0xFF];
        }
    }
    frame.tile_spread_bits[t] = (uint8_t)spread;
}

// Walls mark their pixels over the particles' entries.
void map_and_walls(int t) {
    StepTile& tile = frame.tiles[t];
    map_tile(t);
    seed_rng(tile.rng, mix_seed(frame.seed, (uint32_t)t));
    tile.deferred.clear();
    tile.displaced.clear();
    tile.removed.clear();
    tile.fills.clear();
    int cx0 = tile.x0 / CELL_SIZE, cx1 = tile.x1 / CELL_SIZE;
    int cy0 = tile.y0 / CELL_SIZE, cy1 = tile.y1 / CELL_SIZE;
    frame.tile_conductive[t] = wall_pass_cells(frame.fb, cx0, cy0, cx1, cy1);
    const Reach r = plan_reach(t, cx0, cy0, cx1, cy1);
    frame.tile_region[t] = {tile.x0 - r.left, tile.y0 - r.up, tile.x1 + r.right, tile.y1 + r.down};
}

void share_free_slots() {
    for (int t = 0; t < TILE_COUNT; t++) {
        SlotPool& pool = frame.tiles[t].pool;
        pool.head = pool.tail = -1;
        for (int k = 0; k < frame.clone_count[t] && free_list_head >= 0; k++) {
            int32_t s = free_list_head;
            free_list_head = particles[s].life;
            particles[s].life = -1;
            note_record_changed(s);
            if (pool.tail >= 0)
                particles[pool.tail].life = s;
            else
                pool.head = s;
            pool.tail = s;
        }
    }
}

void gather_free_slots() {
    int32_t head = free_list_head;
    for (int t = TILE_COUNT - 1; t >= 0; t--) {
        SlotPool& pool = frame.tiles[t].pool;
        if (pool.head < 0) continue;
        particles[pool.tail].life = head;
        note_record_changed(pool.tail);
        head = pool.head;
        pool.head = pool.tail = -1;
    }
    free_list_head = head;
}

} // namespace step
