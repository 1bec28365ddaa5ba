// The element table: one row of constants per element. Constant expressions, so that code
// compiled for one element reads its row's values as immediates. Included by sim/world.h after
// the row's type.
#pragma once
#include <cstdint>

#include "sim/world.h"

namespace element_table_masks {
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
} // namespace element_table_masks

// clang-format off
// name, description, colour, advection, air_drag, air_loss, loss, collision, gravity, diffusion,
// hot_air, falldown, flammable, explosive, meltable, acid_chance, displaces, turns_liquid
inline constexpr ElementRow ElementTable[ELEMENT_COUNT] = {
    {"", "Erases particles.", 0x000000, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 1, 0, LIQUID_NEVER},
    {"DUST", "Very light dust. Flammable.", 0xFFE0A0, 0.7f, 0.02f, 0.96f, 0.8f, 0.0f, 0.1f, 0.0f, 0.0f, 1, 10, 0, 0, 30, element_table_masks::SINKS_LIGHT, LIQUID_NEVER},
    {"WATR", "Liquid. Conducts electricity. Freezes. Extinguishes fires.", 0x2030D0, 0.6f, 0.01f, 0.98f, 0.95f, 0.0f, 0.1f, 0.0f, 0.0f, 2, 0, 0, 0, 20, element_table_masks::bit(OIL) | element_table_masks::bit(NITR) | element_table_masks::bit(GAS), LIQUID_NEVER},
    {"OIL", "Liquid. Flammable.", 0x404010, 0.6f, 0.01f, 0.98f, 0.95f, 0.0f, 0.1f, 0.0f, 0.0f, 2, 20, 0, 0, 5, element_table_masks::bit(FIRE) | element_table_masks::bit(GAS), LIQUID_NEVER},
    {"FIRE", "Ignites flammable materials. Heats air.", 0xFF1000, 0.9f, 0.04f, 0.97f, 0.2f, 0.0f, -0.1f, 0.0f, 0.001f, 1, 0, 0, 0, 1, element_table_masks::bit(LAVA), LIQUID_NEVER},
    {"STNE", "Heavy particles. Meltable.", 0xA0A0A0, 0.4f, 0.04f, 0.94f, 0.95f, -0.1f, 0.3f, 0.0f, 0.0f, 1, 1, 0, 5, 1, element_table_masks::SINKS_HEAVY, LIQUID_NEVER},
    {"LAVA", "Heavy liquid. Ignites flammable materials. Solidifies when cold.", 0xE05010, 0.3f, 0.02f, 0.95f, 0.8f, 0.0f, 0.15f, 0.0f, 0.0003f, 2, 0, 0, 0, 2, element_table_masks::SINKS_LAVA, LIQUID_NEVER},
    {"GUN", "Light dust. Explosive.", 0xC0C0D0, 0.7f, 0.02f, 0.94f, 0.8f, -0.1f, 0.1f, 0.0f, 0.0f, 1, 600, 1, 0, 10, element_table_masks::SINKS_LIGHT, LIQUID_NEVER},
    {"NITR", "Liquid. Pressure sensitive explosive.", 0x20E010, 0.5f, 0.02f, 0.92f, 0.97f, 0.0f, 0.2f, 0.0f, 0.0f, 2, 1000, 2, 0, 3, element_table_masks::bit(OIL) | element_table_masks::bit(GAS), LIQUID_NEVER},
    {"CLNE", "Solid. Duplicates any particles it touches.", 0xFFD010, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 1, 0, LIQUID_NEVER},
    {"GAS", "Gas. Diffuses. Flammable. Liquifies under pressure.", 0xE0FF20, 1.0f, 0.01f, 0.99f, 0.3f, -0.1f, 0.0f, 0.75f, 0.001f, 0, 600, 0, 0, 1, 0, LIQUID_MAY_BECOME_PRESSED},
    {"C-4", "Solid. Pressure sensitive explosive.", 0xD080E0, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 1000, 2, 50, 1, 0, LIQUID_NEVER},
    {"GOO", "Solid. Deforms and disappears under pressure.", 0x804000, 0.1f, 0.0f, 0.97f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0, 12, 0, LIQUID_NEVER},
    {"ICE", "Solid. Freezes water. Crushes under pressure. Cools down air.", 0xA0C0FF, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, -0.0003f, 0, 0, 0, 0, 20, 0, LIQUID_MAY_BECOME},
    {"METL", "Solid. Conducts electricity. Meltable.", 0x404060, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 1, 1, 0, LIQUID_NEVER},
    {"SPRK", "Electricity. Conducted by metal and water.", 0xFFFF80, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.001f, 0, 0, 0, 0, 1, 0, LIQUID_MAY_BECOME},
    {"SNOW", "Light particles.", 0xC0E0FF, 0.7f, 0.01f, 0.96f, 0.9f, -0.1f, 0.05f, 0.01f, -0.00005f, 1, 0, 0, 0, 20, element_table_masks::SINKS_LIGHT, LIQUID_MAY_BECOME},
    {"WOOD", "Solid. Flammable.", 0xC0A040, 0.0f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 20, 0, 0, 15, 0, LIQUID_NEVER},
    {"NEUT", "Neutrons. Interact with matter in odd ways.", 0x20E0FF, 0.0f, 0.0f, 1.0f, 1.0f, -0.99f, 0.0f, 0.01f, 0.002f, 0, 0, 0, 0, 0, 0, LIQUID_NEVER},
    {"PLUT", "Heavy particles. Fissile. Generates neutrons under pressure.", 0x407020, 0.4f, 0.01f, 0.99f, 0.95f, 0.0f, 0.4f, 0.0f, 0.0f, 1, 0, 0, 0, 0, element_table_masks::SINKS_HEAVY, LIQUID_NEVER},
    {"PLNT", "Plant, drinks water and grows.", 0x0CAC00, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 20, 0, 0, 10, 0, LIQUID_NEVER},
    {"ACID", "Dissolves almost everything", 0xA5A774, 0.6f, 0.01f, 0.98f, 0.95f, 0.0f, 0.1f, 0.0f, 0.0f, 2, 1000, 1, 0, 1, 0, LIQUID_NEVER},
};
// clang-format on
