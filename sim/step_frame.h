// The particle step's own state, seen only by the files of the step: the layout of its tiles
// (made once) and the record of the running or last frame.
//
// The area is cut into tiles of 9 phases, (column mod 3, row mod 3). An update may reach at most
// REACH_SIDE pixels left or right of its tile, REACH_UP above and REACH_DOWN below (a liquid
// spreads sideways and sinks, but hardly rises). Tiles of one phase are two tiles
// apart: at least 104 pixels across and 80 down, so their reaches never meet. Each frame a tile
// gets a reach from the particles filed in it: a tile without liquids, in calm air, reaches 16
// pixels beyond its edges only, and in a frame where no tile reaches further than its neighbours
// the tiles run in 4 phases, (column mod 2, row mod 2). The world is the one of running the phases
// one after another; two tiles whose reaches do not meet may run at the same time whatever their
// phases. Particles reaching further than their tile run in a serial pass after the last tile, in
// slot order.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/pixels.h"
#include "sim/random.h"
#include "sim/step.h"
#include "sim/step_context.h"
#include "sim/update.h"
#include "sim/world.h"

namespace step {

constexpr int TILE_COLS = 10;
constexpr int TILE_ROWS = 9;
constexpr int TILE_COUNT = TILE_COLS * TILE_ROWS;
constexpr int PHASE_SIDE = 3;
constexpr int PHASE_COUNT = PHASE_SIDE * PHASE_SIDE;
// When no tile reaches past its neighbours, tiles two apart never meet and 2 x 2 phases suffice.
constexpr int NEAR_PHASE_SIDE = 2;
constexpr int REACH_SIDE = LIQUID_SPREAD_RANGE + UPDATE_NEIGHBOURHOOD;
constexpr int REACH_UP = 16;
constexpr int REACH_DOWN = 64;
// Whole cells, at least REACH_SIDE wide and (REACH_UP + REACH_DOWN) / 2 high.
constexpr int TILE_WIDTH[TILE_COLS] = {56, 52, 56, 52, 56, 52, 56, 52, 56, 56};
constexpr int TILE_HEIGHT[TILE_ROWS] = {44, 40, 44, 44, 40, 44, 44, 40, 44};
// Two tiles between tiles of one phase keep their reaches apart.
constexpr bool tiles_hold(const int* size, int count, int area, int least) {
    int sum = 0;
    for (int k = 0; k < count; k++) {
        if (size[k] % CELL_SIZE != 0 || size[k] < least) return false;
        sum += size[k];
    }
    return sum == area;
}
static_assert(tiles_hold(TILE_WIDTH, TILE_COLS, GRID_WIDTH, REACH_SIDE), "tile columns");
static_assert(tiles_hold(TILE_HEIGHT, TILE_ROWS, GRID_HEIGHT, (REACH_UP + REACH_DOWN + 1) / 2),
              "tile rows");

// Worker k of n prefers the k-th band of tiles, cut to hold about a n-th of the live particles,
// and the rebuild chunks whose live slots lie mostly in its band, so that the records and the map
// of a region stay in one core's caches from frame to frame. Any worker may take any tile or
// chunk: the world is the same.
constexpr int MAX_WORKERS = 64;
// Below this many live particles one thread does the whole step: starting and meeting threads
// would cost more than it saves (the result is the same for any number of workers).
constexpr int MIN_PARALLEL_LIVE = 4096;

// The rebuild cuts the visiting order into chunks, several per worker, of whole blocks.
constexpr int MAX_CHUNKS = 64;
constexpr int CHUNKS_PER_WORKER = 4;
constexpr int BLOCK_SLOTS = 1024;
constexpr int BLOCK_COUNT = MAX_PARTICLES / BLOCK_SLOTS;
static_assert(MAX_PARTICLES % BLOCK_SLOTS == 0, "chunks are whole blocks");
static_assert(BLOCK_SLOTS == RECORD_BLOCK_SLOTS, "the rebuild's blocks are those marked changed");
static_assert(TILE_COUNT <= INT8_MAX, "a slot's tile fits in a byte");

// Pixels beyond a tile's edges that its updates may touch; whole cells, so that a cell lies either
// inside a reach or outside it.
struct Reach {
    int left, right, up, down;
};
constexpr Reach FULL_REACH = {REACH_SIDE, REACH_SIDE, REACH_UP, REACH_DOWN};

enum SlotState : uint8_t { SLOT_TILE = 0, SLOT_DEFER = 1, SLOT_SKIP = 2 };

// Whether a particle of an element is a liquid or may turn into one in its update before it moves
// (and then spreads).
enum SpreadRule : uint8_t { SPREAD_NEVER, SPREAD_ALWAYS, SPREAD_UNDER_PRESSURE };

// An item is taken in a pass when its claim holds the pass's round: nothing needs clearing between
// passes, which would mean fetching every claim's line back from the core that took it.
struct alignas(64) Claim {
    std::atomic<uint32_t> round{0};
};

// A filed slot carries its map entry, so that the map is written from the filed lists alone
// instead of from a slot-indexed table read at random.
struct FiledSlot {
    int32_t slot;
    uint32_t entry; // map index << 8 | element
};

// One chunk of the rebuild: its own chain of free slots and its live slots filed under their
// tiles. A tile's list is the first filed_count[t] entries of filed[t], whose storage only grows:
// the filing loop then writes through plain pointers.
struct alignas(64) RebuildChunk {
    int32_t first_free, last_free;
    int clones[TILE_COUNT];
    int filed_count[TILE_COUNT];
    std::vector<FiledSlot> filed[TILE_COUNT];
    std::vector<int32_t> outside;
};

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

// Made once, before the first frame: what the tiles and the element table fix.
struct StepLayout {
    bool ready = false;
    int8_t tile_col_of_x[GRID_WIDTH];
    int8_t tile_row_of_y[GRID_HEIGHT];
    // For each tile, in ascending order, the other tiles whose regions may meet its own: those
    // that meet at the full reach, which bounds every reach. Only these pairs are tested each
    // frame.
    int16_t may_meet[TILE_COUNT][TILE_COUNT];
    int may_meet_count[TILE_COUNT];
    SpreadRule spread_rules[ELEMENT_COUNT];
    uint8_t spread_bit_of_byte[256]; // 1 << rule for an element's low byte (none for others)
};
extern StepLayout layout;

// The running or last frame. Everything here is recomputed each frame from the particles, except
// the tiles' rectangles (set with the layout) and the figures kept from the frame before (the
// live slots of each block and the live count), which only steer the sharing of work.
struct StepFrame {
    Framebuffer fb = nullptr;
    uint32_t seed = 0;
    int draw = 0;    // the rebuild's draw: even visits slots ascending, odd descending
    int workers = 1; // threads taking part, the calling one included
    int previous_live = 0;
    std::chrono::steady_clock::time_point start, phases_start; // figures only

    StepTile tiles[TILE_COUNT]; // rectangles set by the layout, the rest each frame
    std::vector<int> phase_tiles[PHASE_COUNT];
    int phase_side = 0; // tile (column, row) is in phase (row mod side) * side + column mod side
    PixelRect tile_region[TILE_COUNT];    // the tile and its reach, unclipped
    int tile_filed[TILE_COUNT];           // live slots filed in each tile at the rebuild
    int clone_count[TILE_COUNT];          // of them, clones
    uint8_t tile_spread_bits[TILE_COUNT]; // spread rules of the elements filed in each tile
    bool tile_spreads[TILE_COUNT];        // planned for liquids: every particle may spread
    bool tile_conductive[TILE_COUNT];     // a cell of the tile can carry charge
    uint8_t tile_position[TILE_COUNT]; // where the tile's live particles fall among all, in 256ths
    int8_t tile_band[TILE_COUNT];

    int8_t tile_of_slot[MAX_PARTICLES]; // of live slots: -1 outside the area
    uint8_t slot_state[MAX_PARTICLES];
    // Set when another tile's finish marked a slot filed in the tile (deferred or removed): until
    // then every filed slot of the tile is still SLOT_TILE and its run need not read the states.
    uint8_t tile_marked[TILE_COUNT];
    std::vector<int32_t> serial_deferred;
    RandomState serial_rng;

    RebuildChunk chunks[MAX_CHUNKS];
    int chunk_count = 1;
    // With one chunk, the map is cleared a row of tiles at a time, when the first of them is
    // mapped: one long clear instead of one per pixel row of each tile.
    bool band_cleared[TILE_ROWS];
    // Chunk c holds slots chunk_bound[c] .. chunk_bound[c + 1] - 1, whole blocks, set from the live
    // slots each block held at the rebuild before; chunks are visited in the frame's direction.
    int chunk_bound[MAX_CHUNKS + 1] = {0, MAX_PARTICLES};
    int8_t chunk_owner[MAX_CHUNKS];
    Claim chunk_claim[MAX_CHUNKS], tile_claim[TILE_COUNT];
    uint32_t chunk_round = 0, tile_round = 0; // advanced by one thread before each pass
    int block_live[BLOCK_COUNT];
    int block_filed[BLOCK_COUNT];    // live slots within the area
    int block_position[BLOCK_COUNT]; // the sum of their tiles' positions
    // 1 + the draw's parity when the block was wholly free at its last pass, which then chained
    // its slots in that direction; 0 when it held a particle. Such a block left unmarked in
    // record_block_changed holds the same links, elements and tiles a pass in that direction
    // would write, all but the link of its first slot, which names the chain's slot before it.
    uint8_t block_free_draw[BLOCK_COUNT];

    // Busy tiles whose reaches meet may never run at the same time: the one of the earlier phase
    // runs first. Any other two tiles may run together. Worked out each frame from the reaches.
    int16_t earlier_meeting[TILE_COUNT][TILE_COUNT];
    int16_t later_meeting[TILE_COUNT][TILE_COUNT];
    int earlier_count[TILE_COUNT], later_count[TILE_COUNT];
    Schedule schedule;
};
extern StepFrame frame;

inline bool has_work(int t) {
    return frame.tile_filed[t] > 0;
}

} // namespace step
