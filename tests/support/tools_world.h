// World set-up and inspection helpers for the editing-tool tests.
#pragma once
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "sim/world.h"

using Pixels = std::set<std::pair<int, int>>;
using Cells = std::set<std::pair<int, int>>;

// Pixels whose map entry is a particle of `type` (any particle when type is -1).
Pixels occupied_pixels(int type = -1);
// Cells whose wall code is `code`.
Cells cells_with_code(int code);
// The pixels of a disc dab of radius r at (x, y) that lie inside the area.
Pixels disc(int x, int y, int r);
// Paints one cell and, for blocking walls, writes the marker into its 16 map entries as the
// particle step does between frames.
void put_wall(int cx, int cy, int code, bool with_markers);
// Leaves exactly `n` slots on the free list.
void limit_free_slots(int n);
// Counts the slots of the free list.
int free_slot_count();
