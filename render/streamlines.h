// Streamlines: from each streamline start, a trace along the air velocity field and a marker.
#pragma once

#include "render/framebuffer.h"

// Traces every streamline start and draws its marker, after the particle step of the frame.
void draw_streamlines(Framebuffer fb);
// Traces one streamline from the centre of cell (cx, cy) without its marker; returns the number
// of pixels brightened.
int trace_streamline(Framebuffer fb, int cx, int cy);
