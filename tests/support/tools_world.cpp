/*
 * Reads and edits the global map, wall grid and free list directly. occupied_pixels and disc
 * return the same kind of set, so a test can compare what a tool painted with the expected dab.
 */
#include "support/tools_world.h"

Pixels occupied_pixels(int type) {
    Pixels out;
    for (int y = 0; y < GRID_HEIGHT; y++)
        for (int x = 0; x < GRID_WIDTH; x++) {
            uint32_t e = particle_grid[pixel_index(x, y)];
            if (entry_is_particle(e) && (type < 0 || (int)(e & 0xFF) == type)) out.insert({x, y});
        }
    return out;
}

Cells cells_with_code(int code) {
    Cells out;
    for (int cy = 0; cy < CELL_ROWS; cy++)
        for (int cx = 0; cx < CELL_COLS; cx++)
            if (wall_grid[cy * CELL_COLS + cx] == code) out.insert({cx, cy});
    return out;
}

Pixels disc(int x, int y, int r) {
    Pixels out;
    // Radius 0 gives one pixel, radius 1 a plus of five.
    for (int dy = -r; dy <= r; dy++)
        for (int dx = -r; dx <= r; dx++)
            if (dx * dx + dy * dy <= r * r && in_area(x + dx, y + dy)) out.insert({x + dx, y + dy});
    return out;
}

void put_wall(int cx, int cy, int code, bool with_markers) {
    wall_grid[cy * CELL_COLS + cx] = (uint8_t)code;
    if (!with_markers) return;
    // Cell (2, 3) covers x 8 to 11 and y 12 to 15.
    for (int dy = 0; dy < CELL_SIZE; dy++)
        for (int dx = 0; dx < CELL_SIZE; dx++)
            particle_grid[pixel_index(cx * CELL_SIZE + dx, cy * CELL_SIZE + dy)] = WALL_BLOCKED;
}

void limit_free_slots(int n) {
    // Follows n - 1 links to the nth free slot and ends the list there; a shorter list stays as it
    // is. Slots cut off keep type 0, so sim_invariant_errors would then report a mismatch.
    int s = free_list_head;
    for (int i = 1; i < n && s != -1; i++)
        s = particles[s].life;
    if (n == 0)
        free_list_head = -1;
    else if (s != -1) {
        particles[s].life = -1;
        note_record_changed(s);
    }
}

int free_slot_count() {
    // The bound ends the count at MAX_PARTICLES + 1 if the list loops.
    int n = 0;
    for (int s = free_list_head; s != -1 && n <= MAX_PARTICLES; s = particles[s].life)
        n++;
    return n;
}
