/*
 * Holds the state the simulation works on as fixed-size global arrays: particle records, the map
 * of pixels to slots, and the per-cell wall, fan, air and glow grids. Free slots need no storage
 * of their own, since each one's life field links to the next. world_init brings this to an empty
 * world and marks all record blocks, because it writes records directly and the next map rebuild
 * would otherwise pass over them. A constant table beside the state links wall codes to tools and
 * looks.
 */
#include "sim/world.h"

#include <cstring>

// The sparse look: every other pixel of the first and third rows, offset by one between them.
static constexpr const char* SPARSE = "a.a......a.a....";
// The row number is the wall code, so the rows must keep the order of WallCode: the fan row is at
// index 4, which is WALL_FAN.
const WallLook wall_looks[WALL_CODE_COUNT] = {
    {TOOL_WALL_ERASER, "Erases walls.", "................", 0, 0, 0},
    {TOOL_WALL, "Wall. Indestructible. Blocks everything.", "aaaaaaaaaaaaaaaa", 0x808080, 0, 1},
    {TOOL_ABSORB_WALL, "Wall. Absorbs particles but lets air currents through.", SPARSE, 0x808080,
     0, 1},
    {TOOL_LIQUID_WALL, "Wall. Blocks most particles but lets liquids through. Conductive.",
     "a.a.....a.a.....", 0xC0C0C0, 0, 1},
    {TOOL_FAN, "Fan. Accelerates air. Use line tool to set direction and strength.", SPARSE,
     0x8080FF, 0, 1},
    {TOOL_STREAMLINE, "Streamline. Set start point of a streamline.", "................", 0, 0, 0},
    {TOOL_DETECTOR, "Detector. Generates electricity when a particle is inside.", SPARSE, 0xFF8080,
     0, 1},
    {TOOL_EWALL, "E-Wall. Becomes transparent when electricity is connected.", "aaaaa.a.aaaaa.a.",
     0x808080, 0, 1},
    {TOOL_CONDUCTOR, "Wall. Indestructible. Blocks everything. Conductive.", "ababbbbbababbbbb",
     0xC0C0C0, 0x808080, 1},
    {TOOL_AIR_WALL, "Wall. Indestructible. Blocks particles, allows air", SPARSE, 0x3C3C3C, 0, 0},
    {TOOL_SOLID_WALL, "Wall. Indestructible. Blocks liquids, allows solids", SPARSE, 0x575757, 0,
     0},
};

int wall_code_of_tool(int tool) {
    // The eraser matches row 0 and so gives 0, the code of no wall; that differs from the -1 of a
    // tool without a row, such as TOOL_SIGN.
    for (int code = 0; code < WALL_CODE_COUNT; code++)
        if (wall_looks[code].tool == tool) return code;
    return -1;
}

Particle particles[MAX_PARTICLES];
uint8_t slot_element[MAX_PARTICLES];
uint8_t record_block_changed[MAX_PARTICLES / RECORD_BLOCK_SLOTS];
bool slot_element_current = false;
// Starts true because nothing can be said about the map's entries before the first rebuild.
std::atomic<bool> map_elements_lag{true};
int32_t free_list_head = 0;
uint32_t particle_grid[GRID_HEIGHT * GRID_WIDTH];

uint8_t wall_grid[CELL_COUNT];
uint8_t wall_charge[CELL_COUNT];
float fan_vx[CELL_COUNT];
float fan_vy[CELL_COUNT];
float air_pressure[CELL_COUNT];
float air_vx[CELL_COUNT];
float air_vy[CELL_COUNT];
float air_pressure_next[CELL_COUNT];
float air_vx_next[CELL_COUNT];
float air_vy_next[CELL_COUNT];
uint8_t glow_r[CELL_COUNT];
uint8_t glow_g[CELL_COUNT];
uint8_t glow_b[CELL_COUNT];

int paused = 0;
int display_mode = 3;

void note_all_records_changed() {
    std::memset(record_block_changed, 1, sizeof(record_block_changed));
}

void world_init() {
    std::memset(particles, 0, sizeof(particles));
    note_all_records_changed();
    std::memset(slot_element, 0, sizeof(slot_element));
    // Slot 0 links to 1, slot 1 to 2 and so on. The last pass stores MAX_PARTICLES, which is no
    // slot, so the line after the loop replaces it with the end mark -1.
    for (int i = 0; i < MAX_PARTICLES; i++) particles[i].life = i + 1;
    particles[MAX_PARTICLES - 1].life = -1;
    free_list_head = 0;
    std::memset(particle_grid, 0, sizeof(particle_grid));
    std::memset(air_pressure, 0, sizeof(air_pressure));
    std::memset(air_vx, 0, sizeof(air_vx));
    std::memset(air_vy, 0, sizeof(air_vy));
    std::memset(fan_vx, 0, sizeof(fan_vx));
    std::memset(fan_vy, 0, sizeof(fan_vy));
    std::memset(wall_grid, 0, sizeof(wall_grid));
    std::memset(wall_charge, 0, sizeof(wall_charge));
}
