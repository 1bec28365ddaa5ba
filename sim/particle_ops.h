// Placing, removing and moving particles: keeps particles, the free list and particle_grid in step.
#pragma once
#include <array>
#include <cstdint>

#include "sim/world.h"

// Creates a particle of `type` at pixel (x, y); index -1 takes a free slot, otherwise
// re-initialises that slot in place. SPRK converts the WATR/METL particle found there instead.
// Returns the slot or -1. During the particle step, slots come from the running tile's own share of
// free slots (so spawning from an element rule is safe); start values (FIRE, LAVA, NEUT) draw from
// the thread's generator.
int spawn_particle(int index, int x, int y, int type);
// Frees slot `index` and clears the map entry at its pixel; during the step the slot returns to the
// running tile's share.
void remove_particle(int index);
// Frees whatever particle occupies pixel (x, y); walls and empty pixels are left alone.
void remove_particle_at(int x, int y);
// Bit o of displace_masks[m]: an element m may trade places with an occupant of element o
// (neutrons have their own rule); the element table's displaces, in a table of their own.
extern const std::array<uint32_t, ELEMENT_COUNT> displace_masks;
// True when `mover` may trade places with an occupant whose element (map low byte) is `occupant`.
inline bool may_displace(int mover, int occupant) {
    if (mover == NEUT)
        return occupant != STNE && occupant != LAVA && occupant != CLNE && occupant != METL;
    if ((unsigned)mover >= (unsigned)ELEMENT_COUNT || (unsigned)occupant >= (unsigned)ELEMENT_COUNT)
        return false;
    return (displace_masks[mover] >> occupant) & 1u;
}
// Bit w of refusing_walls[m]: wall code w refuses a mover of element m, whatever stands in the
// target pixel (an e-wall only while uncharged). The last entry holds for values outside the
// element range.
extern const std::array<uint16_t, ELEMENT_COUNT + 1> refusing_walls;
// True when the wall of cell `tcell` refuses mover `m`, whatever stands in the target pixel.
inline bool wall_refuses_mover(int m, int tcell) {
    const unsigned k =
        (unsigned)m < (unsigned)ELEMENT_COUNT ? (unsigned)m : (unsigned)ELEMENT_COUNT;
    const unsigned tw = wall_grid[tcell];
    if (tw >= 16 || !((refusing_walls[k] >> tw) & 1u)) return false;
    return tw != WALL_EWALL || wall_charge[tcell] == 0;
}
// The wall rules and the move of attempt_move, for a target in the area whose entry e (its low
// byte the occupant's record element) the mover m may take.
int attempt_move_into(int index, int x, int y, int nx, int ny, int m, uint32_t e);
// attempt_move for a mover whose element m (its record's type) the caller already holds: a
// particle trying several targets in one update reads its record once. Always inlined: a large
// update may otherwise call it out of line at some of its tries, which was measured to cost a
// tenth of the step on dust at rest.
[[gnu::always_inline]] inline int attempt_move_as(int index, int m, int x, int y, int nx, int ny) {
    if (!in_area(nx, ny)) return 0;
    if (nx == x && ny == y) return 1;
    uint32_t e = particle_grid[pixel_index(nx, ny)];
    if (e != 0) {
        if (entry_is_particle(e)) {
            if (m != NEUT && ((unsigned)m >= (unsigned)ELEMENT_COUNT || displace_masks[m] == 0))
                return 0; // refuses every occupant
            // The map's low byte may lag behind an element change: the record decides, through
            // its one-byte mirror while the step runs.
            const uint32_t o = slot_element_current ? slot_element[e >> 8]
                                                    : ((uint32_t)particles[e >> 8].type & 0xFF);
            e = (e & ~0xFFu) | o;
        }
        if (!may_displace(m, (int)(e & 0xFF))) return 0;
    }
    return attempt_move_into(index, x, y, nx, ny, m, e);
}
// 1 when the particle in `index`, standing at (x, y), may now stand at (nx, ny) (map updated, an
// occupant traded to (x, y)); 0 when it must stay, and then nothing was written. The mover's own
// x/y are the caller's to change. Inline: most tries meet an occupant that stays, and end here.
inline int attempt_move(int index, int x, int y, int nx, int ny) {
    return attempt_move_as(index, particles[index].type, x, y, nx, ny);
}
// Wall codes 3, 6, 7 and 8 carry electricity.
bool is_conductive(int cx, int cy);
// Conductive and charge at most 7: the electricity fill may (re)charge it.
bool accepts_charge(int cx, int cy);
// Frees `index` as a death inside its own update: clears the map entries that name it at its
// record pixel and at (map_x, map_y), where the map may still hold it after a bounce.
void release_particle(int index, int map_x, int map_y);
// The pixel of a float position, or a far-outside value for positions that are not finite.
inline int safe_pixel(float v) {
    // One test for both bounds (false for NaN too), which lets the compiler select.
    return __builtin_fabsf(v) < 1.0e6f ? pixel_of(v) : -1000000;
}
// The slot of a map entry, or -1 when the entry is empty or a wall marker.
inline int entry_slot(uint32_t e) {
    return entry_is_particle(e) ? (int)(e >> 8) : -1;
}
