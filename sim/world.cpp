#include "sim/world.h"

#include <cstring>

namespace {
constexpr uint32_t bit(int e) {
    return 1u << e;
}
// What falling solids and lava trade places with: light solids sink through liquids and gas, heavy
// ones through lighter matter too, lava through what it does not melt or set alight at once.
constexpr uint32_t SINKS_LIGHT = bit(WATR) | bit(OIL) | bit(NITR) | bit(GAS);
constexpr uint32_t SINKS_HEAVY =
    bit(DUST) | bit(WATR) | bit(OIL) | bit(LAVA) | bit(GUN) | bit(NITR) | bit(GAS) | bit(SNOW);
constexpr uint32_t SINKS_LAVA =
    bit(DUST) | bit(WATR) | bit(OIL) | bit(FIRE) | bit(GUN) | bit(NITR) | bit(GAS) | bit(SNOW);
} // namespace

// name, description, colour, advection, air_drag, air_loss, loss, collision, gravity, diffusion,
// hot_air, falldown, flammable, explosive, meltable, acid_chance, displaces, turns_liquid
const ElementRow ElementTable[ELEMENT_COUNT] = {
    {"", "Erases particles.", 0x000000, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 1, 0, LIQUID_NEVER},
    {"DUST", "Very light dust. Flammable.", 0xFFE0A0, 0.7f, 0.02f, 0.96f, 0.8f, 0.0f, 0.1f, 0.0f, 0.0f, 1, 10, 0, 0, 30, SINKS_LIGHT, LIQUID_NEVER},
    {"WATR", "Liquid. Conducts electricity. Freezes. Extinguishes fires.", 0x2030D0, 0.6f, 0.01f, 0.98f, 0.95f, 0.0f, 0.1f, 0.0f, 0.0f, 2, 0, 0, 0, 20, bit(OIL) | bit(NITR) | bit(GAS), LIQUID_NEVER},
    {"OIL", "Liquid. Flammable.", 0x404010, 0.6f, 0.01f, 0.98f, 0.95f, 0.0f, 0.1f, 0.0f, 0.0f, 2, 20, 0, 0, 5, bit(FIRE) | bit(GAS), LIQUID_NEVER},
    {"FIRE", "Ignites flammable materials. Heats air.", 0xFF1000, 0.9f, 0.04f, 0.97f, 0.2f, 0.0f, -0.1f, 0.0f, 0.001f, 1, 0, 0, 0, 1, bit(LAVA), LIQUID_NEVER},
    {"STNE", "Heavy particles. Meltable.", 0xA0A0A0, 0.4f, 0.04f, 0.94f, 0.95f, -0.1f, 0.3f, 0.0f, 0.0f, 1, 1, 0, 5, 1, SINKS_HEAVY, LIQUID_NEVER},
    {"LAVA", "Heavy liquid. Ignites flammable materials. Solidifies when cold.", 0xE05010, 0.3f, 0.02f, 0.95f, 0.8f, 0.0f, 0.15f, 0.0f, 0.0003f, 2, 0, 0, 0, 2, SINKS_LAVA, LIQUID_NEVER},
    {"GUN", "Light dust. Explosive.", 0xC0C0D0, 0.7f, 0.02f, 0.94f, 0.8f, -0.1f, 0.1f, 0.0f, 0.0f, 1, 600, 1, 0, 10, SINKS_LIGHT, LIQUID_NEVER},
    {"NITR", "Liquid. Pressure sensitive explosive.", 0x20E010, 0.5f, 0.02f, 0.92f, 0.97f, 0.0f, 0.2f, 0.0f, 0.0f, 2, 1000, 2, 0, 3, bit(OIL) | bit(GAS), LIQUID_NEVER},
    {"CLNE", "Solid. Duplicates any particles it touches.", 0xFFD010, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 1, 0, LIQUID_NEVER},
    {"GAS", "Gas. Diffuses. Flammable. Liquifies under pressure.", 0xE0FF20, 1.0f, 0.01f, 0.99f, 0.3f, -0.1f, 0.0f, 0.75f, 0.001f, 0, 600, 0, 0, 1, 0, LIQUID_MAY_BECOME_PRESSED},
    {"C-4", "Solid. Pressure sensitive explosive.", 0xD080E0, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 1000, 2, 50, 1, 0, LIQUID_NEVER},
    {"GOO", "Solid. Deforms and disappears under pressure.", 0x804000, 0.1f, 0.0f, 0.97f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 12, 0, LIQUID_NEVER},
    {"ICE", "Solid. Freezes water. Crushes under pressure. Cools down air.", 0xA0C0FF, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, -0.0003f, 0, 0, 0, 0, 20, 0, LIQUID_MAY_BECOME},
    {"METL", "Solid. Conducts electricity. Meltable.", 0x404060, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 1, 1, 0, LIQUID_NEVER},
    {"SPRK", "Electricity. Conducted by metal and water.", 0xFFFF80, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.001f, 0, 0, 0, 0, 1, 0, LIQUID_MAY_BECOME},
    {"SNOW", "Light particles.", 0xC0E0FF, 0.7f, 0.01f, 0.96f, 0.9f, -0.1f, 0.05f, 0.01f, -0.00005f, 1, 0, 0, 0, 20, SINKS_LIGHT, LIQUID_MAY_BECOME},
    {"WOOD", "Solid. Flammable.", 0xC0A040, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 20, 0, 0, 15, 0, LIQUID_NEVER},
    {"NEUT", "Neutrons. Interact with matter in odd ways.", 0x20E0FF, 0.0f, 0.0f, 1.0f, 1.0f, -0.99f, 0.0f, 0.01f, 0.002f, 0, 0, 0, 0, 0, 0, LIQUID_NEVER},
    {"PLUT", "Heavy particles. Fissile. Generates neutrons under pressure.", 0x407020, 0.4f, 0.01f, 0.99f, 0.95f, 0.0f, 0.4f, 0.0f, 0.0f, 1, 0, 0, 0, 0, SINKS_HEAVY, LIQUID_NEVER},
    {"PLNT", "Plant, drinks water and grows.", 0x0CAC00, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 20, 0, 0, 10, 0, LIQUID_NEVER},
    {"ACID", "Dissolves almost everything", 0xA5A774, 0.6f, 0.01f, 0.98f, 0.95f, 0.0f, 0.1f, 0.0f, 0.0f, 2, 1000, 1, 0, 1, 0, LIQUID_NEVER},
};

// The sparse look: every other pixel of the first and third rows, offset by one between them.
static constexpr const char* SPARSE = "a.a......a.a....";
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
    for (int code = 0; code < WALL_CODE_COUNT; code++)
        if (wall_looks[code].tool == tool) return code;
    return -1;
}

Particle particles[MAX_PARTICLES];
uint8_t slot_element[MAX_PARTICLES];
bool slot_element_current = false;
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

void world_init() {
    std::memset(particles, 0, sizeof(particles));
    std::memset(slot_element, 0, sizeof(slot_element));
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
