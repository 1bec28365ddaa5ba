// Shared helpers of the simulation tests: world set-up, whole frames, invariants, hashing.
#pragma once
#include <cstdint>
#include <string>

#include "render/framebuffer.h"

// Empty world, still air, no walls, unpaused, normal display, seeded main generator, 3 workers.
void sim_reset(uint32_t seed = 1);
// spawn_particle(-1, x, y, type) with the main generator.
int sim_place(int x, int y, int type);
// Sets the wall code of every cell in the inclusive cell rectangle.
void sim_wall_cells(int cx0, int cy0, int cx1, int cy1, int code);
// Whole frames as the main loop runs them: boundary pass, air step unless paused, particle step.
void sim_frames(int n, Framebuffer fb = nullptr);
// Empty string when the free list, the map and the records agree; otherwise what is wrong.
// Strict also requires every live particle inside the area to be named by a map entry, except
// records sharing a pixel now or when the last frame of sim_frames began.
std::string sim_invariant_errors(bool strict = true);
// Hash of the particle records, map, air, charges and glow.
uint64_t sim_world_hash();
int sim_count(int type);
int sim_live();
// A framebuffer the size of the screen, cleared to black.
uint32_t* sim_framebuffer();
