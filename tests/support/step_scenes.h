// Busy scenes of the particle step tests.
#pragma once

// Falling dust, a pool of water flowing across tile edges, gas, and particles thrown by a strong
// fan and neutrons.
void busy_scene();
// Every element in stripes, walls of each kind, sparks.
void mixed_scene();
