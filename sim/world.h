// The world: particle array, free list, pixel occupancy map, per-cell grids and the element table.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int GRID_WIDTH = 544;
constexpr int GRID_HEIGHT = 384;
constexpr int CELL_SIZE = 4;
constexpr int CELL_COLS = GRID_WIDTH / CELL_SIZE;  // 136
constexpr int CELL_ROWS = GRID_HEIGHT / CELL_SIZE; // 96
constexpr int CELL_COUNT = CELL_COLS * CELL_ROWS;
constexpr int MAX_PARTICLES = GRID_WIDTH * GRID_HEIGHT; // 0x33000
constexpr uint32_t WALL_BLOCKED = 0x7FFFFFFF;

enum Element : int {
    EMPTY = 0,
    DUST,
    WATR,
    OIL,
    FIRE,
    STNE,
    LAVA,
    GUN,
    NITR,
    CLNE,
    GAS,
    C4,
    GOO,
    ICE,
    METL,
    SPRK,
    SNOW,
    WOOD,
    NEUT,
    PLUT,
    PLNT,
    ACID,
    ELEMENT_COUNT
};

constexpr uint32_t BLOCKED = 1u;

// Eight 32-bit fields in this order; saves and the particle step rely on the layout.
struct Particle {
    int32_t type;
    int32_t life; // in a free slot: the next free slot, or -1
    int32_t ctype;
    float x;
    float y;
    float vx;
    float vy;
    uint32_t flags;
};
static_assert(sizeof(Particle) == 32, "Particle must be 32 bytes");

struct ElementRow {
    const char* name;
    const char* description;
    uint32_t colour;
    float advection;
    float air_drag;
    float air_loss;
    float loss;
    float collision;
    float gravity;
    float diffusion;
    float hot_air;
    int32_t falldown;
    int32_t flammable;
    int32_t explosive;
    int32_t meltable;
    int32_t acid_chance;
    uint32_t displaces;   // bit o: a mover of this element may trade places with an occupant of o
    int32_t turns_liquid; // LIQUID_* : whether its own update may make it a liquid before it moves
};
// Values of turns_liquid. The particle step plans wider reaches for elements that may turn liquid:
// a liquid spreads sideways and sinks when it is blocked.
constexpr int32_t LIQUID_NEVER = 0;
constexpr int32_t LIQUID_MAY_BECOME = 1;         // a spark ending, snow melting, ice crushing
constexpr int32_t LIQUID_MAY_BECOME_PRESSED = 2; // only above the liquifying pressure (gas)

// The table itself, ElementTable[ELEMENT_COUNT], one row per element.
#include "sim/element_table.h"

// Wall codes of wall_grid.
enum WallCode : uint8_t {
    WALL_NONE = 0,
    WALL_SOLID = 1,
    WALL_ABSORB = 2,
    WALL_LIQUID = 3,
    WALL_FAN = 4,
    WALL_STREAM = 5,
    WALL_DETECTOR = 6,
    WALL_EWALL = 7,
    WALL_CONDUCTOR = 8,
    WALL_AIRONLY = 9,
    WALL_SOLIDONLY = 10,
    WALL_FAN_MARK = 255,
};
constexpr int WALL_CODE_COUNT = 11;

// Tool ids: 0..ELEMENT_COUNT - 1 are the element ids (0 erases particles); the wall, detector,
// streamline, sign and fan tools follow them (22..33 today).
constexpr int TOOL_CONDUCTOR = ELEMENT_COUNT + 0;
constexpr int TOOL_EWALL = ELEMENT_COUNT + 1;
constexpr int TOOL_DETECTOR = ELEMENT_COUNT + 2;
constexpr int TOOL_STREAMLINE = ELEMENT_COUNT + 3;
constexpr int TOOL_SIGN = ELEMENT_COUNT + 4;
constexpr int TOOL_FAN = ELEMENT_COUNT + 5;
constexpr int TOOL_LIQUID_WALL = ELEMENT_COUNT + 6;
constexpr int TOOL_ABSORB_WALL = ELEMENT_COUNT + 7;
constexpr int TOOL_WALL_ERASER = ELEMENT_COUNT + 8;
constexpr int TOOL_WALL = ELEMENT_COUNT + 9;
constexpr int TOOL_AIR_WALL = ELEMENT_COUNT + 10;
constexpr int TOOL_SOLID_WALL = ELEMENT_COUNT + 11;
constexpr int TOOL_COUNT = ELEMENT_COUNT + 12;
// Tools 0..ELEMENT_COUNT - 1 spawn the element of their id (0 erases particles).
inline bool is_element_tool(int tool) {
    return tool >= 0 && tool < ELEMENT_COUNT;
}
// Transient code that marks a group of fan cells while their direction is set.
constexpr int TOOL_FAN_MARK = 255;

// How each wall code 0..10 looks and which tool paints it. A cell's look is 16 characters, its
// four rows top to bottom: '.' leaves the pixel as it is, 'a' and 'b' paint the two colours.
// The wall pass draws it (an e-wall only while uncharged), and so do save previews when
// in_preview is set.
struct WallLook {
    int tool;
    const char* text; // the tool's description, its tooltip
    const char* cell;
    uint32_t a, b;
    int in_preview;
};
extern const WallLook wall_looks[WALL_CODE_COUNT];
// The wall code a tool paints, or -1 when it paints none.
int wall_code_of_tool(int tool);
// An e-wall's look while charged: open, four grey dots.
constexpr const char* EWALL_OPEN_CELL = ".....a.a.....a.a";

extern Particle particles[MAX_PARTICLES];
// The low byte of each record's type, one byte per slot: the step's move attempts read an
// occupant's element here instead of fetching its 32-byte record. Every rebuild of the map fills
// it from the records, and the particle operations and the element rules keep it with the records
// from then on, so it is exact while the step runs (writes made straight into records between
// frames show from the next rebuild on, once their blocks are marked changed: see below).
extern uint8_t slot_element[MAX_PARTICLES];
// True from the map rebuild to the end of the step: slot_element may be read.
extern bool slot_element_current;
// False from the map rebuild until a slot takes a new element other than empty: until then the low
// byte of every particle entry in the map is its slot's element, or the slot was freed. Moves
// write the entries with the elements the records hold, so only an element change makes the map
// lag. Atomic: the workers of the step set it from their tiles.
extern std::atomic<bool> map_elements_lag;
extern int32_t free_list_head;
extern uint32_t particle_grid[GRID_HEIGHT * GRID_WIDTH];

extern uint8_t wall_grid[CELL_COUNT];
extern uint8_t wall_charge[CELL_COUNT];
extern float fan_vx[CELL_COUNT];
extern float fan_vy[CELL_COUNT];
extern float air_pressure[CELL_COUNT];
extern float air_vx[CELL_COUNT];
extern float air_vy[CELL_COUNT];
extern float air_pressure_next[CELL_COUNT];
extern float air_vx_next[CELL_COUNT];
extern float air_vy_next[CELL_COUNT];
extern uint8_t glow_r[CELL_COUNT];
extern uint8_t glow_g[CELL_COUNT];
extern uint8_t glow_b[CELL_COUNT];

// Owned by the main loop, read by the simulation.
extern int paused;
extern int display_mode;

// One byte per block of RECORD_BLOCK_SLOTS slots, set when a record of the block may have been
// freed, taken or relinked since the step's last rebuild: the rebuild passes over a block of free
// slots that nothing touched without reading it. Every element change sets it (set_particle_type),
// and so does whatever relinks free slots. Code writing records straight, not through
// set_particle_type or the particle operations, marks the slots it wrote (note_record_changed, as
// the save loader does) or all of them (note_all_records_changed, as world_init does) before the
// next step.
constexpr int RECORD_BLOCK_SLOTS = 1024;
static_assert(MAX_PARTICLES % RECORD_BLOCK_SLOTS == 0, "records come in whole blocks");
extern uint8_t record_block_changed[MAX_PARTICLES / RECORD_BLOCK_SLOTS];
// Relaxed and atomic: workers of several tiles may mark one block in the same frame.
inline void note_record_changed(int n) {
    std::atomic_ref<uint8_t> mark(record_block_changed[n / RECORD_BLOCK_SLOTS]);
    // A block already marked is not written again: its line is shared by the block's neighbours.
    if (!mark.load(std::memory_order_relaxed)) mark.store(1, std::memory_order_relaxed);
}
void note_all_records_changed();

// Sets the element of slot n in its record and in slot_element.
inline void set_particle_type(int n, int type) {
    particles[n].type = type;
    slot_element[n] = (uint8_t)type;
    note_record_changed(n);
    // Only the frame's first change writes the shared flag: workers changing elements side by
    // side would otherwise pass its cache line back and forth.
    if (type != 0 && !map_elements_lag.load(std::memory_order_relaxed))
        map_elements_lag.store(true, std::memory_order_relaxed);
}

// Zero the particles, chain every slot into the free list in ascending order, clear air, fans and walls.
void world_init();

inline int cell_index(int x, int y) { return (y / CELL_SIZE) * CELL_COLS + (x / CELL_SIZE); }
inline int pixel_index(int x, int y) { return y * GRID_WIDTH + x; }
inline bool in_area(int x, int y) { return x >= 0 && x < GRID_WIDTH && y >= 0 && y < GRID_HEIGHT; }
// The pixel of a float position: truncate v + 0.5 towards zero.
inline int pixel_of(float v) { return (int)(v + 0.5f); }
// True when a map entry names a particle slot (not empty, not a wall marker).
inline bool entry_is_particle(uint32_t e) { return e != 0 && (e >> 8) < (uint32_t)MAX_PARTICLES; }
