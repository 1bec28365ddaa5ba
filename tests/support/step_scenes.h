// Busy scenes of the particle step tests.
#pragma once

// Falling dust, a pool of water flowing across tile edges, gas, and particles thrown by a strong
// fan and neutrons.
void busy_scene();
// Falling dust, a heap at rest, a gas cloud and a slab of stone in still air: no tile reaches
// further than its neighbours.
void calm_scene();
// Every element in stripes, walls of each kind, sparks.
void mixed_scene();
