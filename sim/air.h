// The coarse air field: pressure and velocity on the cell grid.
#pragma once

// The 3 x 3 smoothing kernel, K[dy + 1][dx + 1]; built once at start-up.
extern float air_kernel[3][3];
void build_air_kernel();

// Damps the field at the edges and stops it at blocking walls; every frame, paused or not.
void air_boundary_pass();
// One air step: divergence, pressure gradient, smoothing with self-advection, fans, clamping.
void air_step();
// The three passes of air_step, in its order (tests run them one by one).
void air_divergence_pass();
void air_gradient_pass();
void air_smooth_pass(); // writes the next grids and copies them back
// Runs air_step on a thread of its own and waits for it.
void air_step_on_thread();
// Wall codes 1 and 8, and 7 while uncharged, stop the air.
bool air_blocking_cell(int cell);
