// The start-up introduction and the centred info message, both fading overlays of the main loop.
#pragma once

#include "render/framebuffer.h"

constexpr int INTRO_FRAMES = 2047; // 1996 opaque frames, then a 51-frame fade
constexpr int FADE_FRAMES = 51;    // alpha 5 per frame

// The whole intro text: lines separated by newlines, colour escapes where a colour starts.
const char* intro_text();

// Alpha of a fading text whose timer was just decremented to timer.
int fade_alpha(int timer);

// When *timer is above 0: decrements it and draws the intro text at (16, 20).
void draw_intro_text(Framebuffer fb, int* timer);

// When *timer is above 0: decrements it and draws message centred at y 182.
void draw_info_message(Framebuffer fb, const char* message, int* timer);
