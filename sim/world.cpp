#include "sim/world.h"

#include <cstring>

// name, description, colour, advection, air_drag, air_loss, loss, collision, gravity, diffusion,
// hot_air, falldown, flammable, explosive, meltable, acid_chance
const ElementRow ElementTable[ELEMENT_COUNT] = {
    {"", "Erases particles.", 0x000000, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 1},
    {"DUST", "Very light dust. Flammable.", 0xFFE0A0, 0.7f, 0.02f, 0.96f, 0.8f, 0.0f, 0.1f, 0.0f, 0.0f, 1, 10, 0, 0, 30},
    {"WATR", "Liquid. Conducts electricity. Freezes. Extinguishes fires.", 0x2030D0, 0.6f, 0.01f, 0.98f, 0.95f, 0.0f, 0.1f, 0.0f, 0.0f, 2, 0, 0, 0, 20},
    {"OIL", "Liquid. Flammable.", 0x404010, 0.6f, 0.01f, 0.98f, 0.95f, 0.0f, 0.1f, 0.0f, 0.0f, 2, 20, 0, 0, 5},
    {"FIRE", "Ignites flammable materials. Heats air.", 0xFF1000, 0.9f, 0.04f, 0.97f, 0.2f, 0.0f, -0.1f, 0.0f, 0.001f, 1, 0, 0, 0, 1},
    {"STNE", "Heavy particles. Meltable.", 0xA0A0A0, 0.4f, 0.04f, 0.94f, 0.95f, -0.1f, 0.3f, 0.0f, 0.0f, 1, 1, 0, 5, 1},
    {"LAVA", "Heavy liquid. Ignites flammable materials. Solidifies when cold.", 0xE05010, 0.3f, 0.02f, 0.95f, 0.8f, 0.0f, 0.15f, 0.0f, 0.0003f, 2, 0, 0, 0, 2},
    {"GUN", "Light dust. Explosive.", 0xC0C0D0, 0.7f, 0.02f, 0.94f, 0.8f, -0.1f, 0.1f, 0.0f, 0.0f, 1, 600, 1, 0, 10},
    {"NITR", "Liquid. Pressure sensitive explosive.", 0x20E010, 0.5f, 0.02f, 0.92f, 0.97f, 0.0f, 0.2f, 0.0f, 0.0f, 2, 1000, 2, 0, 3},
    {"CLNE", "Solid. Duplicates any particles it touches.", 0xFFD010, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 1},
    {"GAS", "Gas. Diffuses. Flammable. Liquifies under pressure.", 0xE0FF20, 1.0f, 0.01f, 0.99f, 0.3f, -0.1f, 0.0f, 0.75f, 0.001f, 0, 600, 0, 0, 1},
    {"C-4", "Solid. Pressure sensitive explosive.", 0xD080E0, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 1000, 2, 50, 1},
    {"GOO", "Solid. Deforms and disappears under pressure.", 0x804000, 0.1f, 0.0f, 0.97f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 12},
    {"ICE", "Solid. Freezes water. Crushes under pressure. Cools down air.", 0xA0C0FF, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, -0.0003f, 0, 0, 0, 0, 20},
    {"METL", "Solid. Conducts electricity. Meltable.", 0x404060, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 1, 1},
    {"SPRK", "Electricity. Conducted by metal and water.", 0xFFFF80, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.001f, 0, 0, 0, 0, 1},
    {"SNOW", "Light particles.", 0xC0E0FF, 0.7f, 0.01f, 0.96f, 0.9f, -0.1f, 0.05f, 0.01f, -0.00005f, 1, 0, 0, 0, 20},
    {"WOOD", "Solid. Flammable.", 0xC0A040, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 20, 0, 0, 15},
    {"NEUT", "Neutrons. Interact with matter in odd ways.", 0x20E0FF, 0.0f, 0.0f, 1.0f, 1.0f, -0.99f, 0.0f, 0.01f, 0.002f, 0, 0, 0, 0, 0},
    {"PLUT", "Heavy particles. Fissile. Generates neutrons under pressure.", 0x407020, 0.4f, 0.01f, 0.99f, 0.95f, 0.0f, 0.4f, 0.0f, 0.0f, 1, 0, 0, 0, 0},
    {"PLNT", "Plant, drinks water and grows.", 0x0CAC00, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 20, 0, 0, 10},
    {"ACID", "Dissolves almost everything", 0xA5A774, 0.6f, 0.01f, 0.98f, 0.95f, 0.0f, 0.1f, 0.0f, 0.0f, 2, 1000, 1, 0, 1},
};

const int wall_code_tool[WALL_CODE_COUNT] = {30, 31, 29, 28, 27, 25, 24, 23, 22, 32, 33};
const char* const wall_code_text[WALL_CODE_COUNT] = {
    "Erases walls.",
    "Wall. Indestructible. Blocks everything.",
    "Wall. Absorbs particles but lets air currents through.",
    "Wall. Blocks most particles but lets liquids through. Conductive.",
    "Fan. Accelerates air. Use line tool to set direction and strength.",
    "Streamline. Set start point of a streamline.",
    "Detector. Generates electricity when a particle is inside.",
    "E-Wall. Becomes transparent when electricity is connected.",
    "Wall. Indestructible. Blocks everything. Conductive.",
    "Wall. Indestructible. Blocks particles, allows air",
    "Wall. Indestructible. Blocks liquids, allows solids",
};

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
