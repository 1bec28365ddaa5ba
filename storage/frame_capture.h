// Frame capture: the simulation area of the framebuffer as a raw PPM (P6) file.
#pragma once

#include "render/framebuffer.h"

constexpr int CAPTURE_HEADER_SIZE = 15;

// The number of the next capture file.
extern int capture_number;

// Writes "frame%04d.ppm" with capture_number and counts it up; 0 on success, -1 when the file
// could not be written (the number then stays).
int capture_frame(Framebuffer fb);
