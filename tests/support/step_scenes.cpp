/*
 * Builds three repeatable worlds for tests of the particle step. Each scene starts with sim_reset
 * and a fixed seed, which empties the world, so walls and particles have to follow it.
 */
#include "support/step_scenes.h"

#include "sim/world.h"
#include "support/sim_world.h"

void busy_scene() {
    sim_reset(2026);
    sim_wall_cells(0, 90, CELL_COLS - 1, 90, WALL_SOLID);
    sim_wall_cells(0, 0, 0, 90, WALL_SOLID);
    sim_wall_cells(CELL_COLS - 1, 0, CELL_COLS - 1, 90, WALL_SOLID);
    sim_wall_cells(10, 20, 12, 40, WALL_FAN);
    // The fan speed is kept per cell beside the wall code, so this covers the same 3 by 21 cells
    // as the WALL_FAN rectangle.
    for (int cy = 20; cy <= 40; cy++)
        for (int cx = 10; cx <= 12; cx++)
            fan_vx[cy * CELL_COLS + cx] = 12.0f;
    // The pool spans several tiles of the step.
    for (int y = 300; y < 356; y++)
        for (int x = 20; x < 200; x++)
            sim_place(x, y, WATR);
    for (int y = 10; y < 90; y++)
        for (int x = 200; x < 320; x += 2)
            sim_place(x, y, DUST);
    for (int y = 140; y < 190; y++)
        for (int x = 380; x < 460; x++)
            sim_place(x, y, GAS);
    // One diagonal in three is stone: x + y = 102 gives STNE, 103 and 104 give DUST.
    for (int y = 60; y < 140; y++)
        for (int x = 40; x < 80; x++)
            sim_place(x, y, (x + y) % 3 ? DUST : STNE);
    for (int k = 0; k < 200; k++)
        sim_place(100 + k, 200, NEUT);
}

void calm_scene() {
    sim_reset(7);
    sim_wall_cells(0, 90, CELL_COLS - 1, 90, WALL_SOLID);
    // The heap's lowest row is y = 359, directly on the wall, whose cell row 90 starts at pixel
    // 360 with cells of 4 pixels.
    for (int y = 280; y < 360; y++)
        for (int x = 20; x < 520; x++)
            sim_place(x, y, DUST);
    for (int y = 20; y < 120; y++)
        for (int x = 60; x < 300; x += 2)
            sim_place(x, y, DUST);
    for (int y = 120; y < 220; y++)
        for (int x = 330; x < 480; x++)
            sim_place(x, y, GAS);
    for (int y = 240; y < 260; y++)
        for (int x = 40; x < 200; x++)
            sim_place(x, y, STNE);
}

// Clones and burning matter spawn into slots that were free at the frame's rebuild, and moving
// matter shifts those new particles.
void mixed_scene() {
    sim_reset(11);
    sim_wall_cells(0, 90, CELL_COLS - 1, 90, WALL_SOLID);
    sim_wall_cells(20, 60, 40, 60, WALL_CONDUCTOR);
    sim_wall_cells(60, 70, 80, 70, WALL_EWALL);
    sim_wall_cells(90, 50, 95, 55, WALL_DETECTOR);
    sim_wall_cells(100, 80, 120, 80, WALL_LIQUID);
    sim_wall_cells(30, 30, 32, 32, WALL_FAN);
    sim_wall_cells(50, 10, 52, 12, WALL_STREAM);
    const int types[] = {DUST, WATR, OIL, FIRE, STNE, LAVA, GUN,  NITR, CLNE, GAS,
                         C4,   GOO,  ICE, METL, SNOW, WOOD, NEUT, PLUT, PLNT, ACID};
    // Leaves one pixel in five empty, so matter has room to move: (10, 20) gives 330 and is
    // skipped. Types come in blocks 17 wide and 13 high: (41, 30) gives 2 * 7 + 2 * 3 = 20, index
    // 0, DUST, and the next block to the right gives 27, index 7, NITR. The 20 must equal the
    // length of types.
    for (int y = 20; y < 350; y++)
        for (int x = 8; x < 536; x++)
            if ((x * 7 + y * 13) % 5 != 0)
                sim_place(x, y, types[((x / 17) * 7 + (y / 13) * 3) % 20]);
    for (int x = 80; x < 160; x++)
        sim_place(x, 240, SPRK);
}
