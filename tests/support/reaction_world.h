// A small world for the element-rule tests: placing particles, pinning random draws and running
// the rules of one particle's update directly.
#pragma once
#include <initializer_list>
#include <vector>

#include "sim/update.h"

// Empties the world and the map and seeds the main generator; no scripted draws remain.
void reaction_reset(uint32_t seed = 1);
// Places a particle of `type` with the given life; returns its slot (slots are taken in
// ascending order after reaction_reset). A SPRK is laid as metal and sparked (ctype METL).
int put(int x, int y, int type, int life = 0);
// Sets the air pressure of the cell holding pixel (x, y).
void set_pressure(int x, int y, float p);
// Sets the wall code of the cell (cx, cy), and optionally its charge.
void set_wall(int cx, int cy, int code, int charge = 0);
// The next draws of the main generator are these values (then the generator goes on).
void script_draws(std::initializer_list<int> draws);
// Scripted draws not yet consumed.
int draws_left();
// The locals of slot i's update at the point of the element rules, set up by the update's own
// code (rule_context): start pixel, cell, and the neighbourhood flags read from the map; the
// generator is the main one.
UpdateCtx rule_ctx(int i);
// Runs the element rules on slot i; returns what element_rules returned.
bool run_rules(int i);
// Element in the record of the particle whose map entry is at (x, y), or 0 when none.
int type_at(int x, int y);
// Charge of cell (cx, cy).
int charge(int cx, int cy);
