// The four looks of the simulation area: air velocity, air pressure, fading trails and fire glow.
#pragma once
#include "render/framebuffer.h"

constexpr int DISPLAY_VELOCITY = 0;
constexpr int DISPLAY_PRESSURE = 1;
constexpr int DISPLAY_PERSISTENT = 2;
constexpr int DISPLAY_FIRE = 3;

// The persistent mode's picture of the simulation area (GRID_WIDTH x GRID_HEIGHT words, set at
// start-up) and the frame count of its fade, every third frame.
extern uint32_t* persist_buffer;
extern int persist_phase;
// The short message over the picture that names a change (the display mode, a capture), shown
// while info_message_timer counts down.
extern char info_message[64];
extern int info_message_timer;

// Glow weights of a 4 x 4 cell over the 12 x 12 pixels around it, [row][column], 0..193.
extern int glow_table[12][12];

void build_glow_table();
// Makes mode current, names it in info_message for 51 frames and clears what the mode keeps.
void set_display_mode(int mode);

// One channel of the field colour: 8 units or more is full intensity.
int field_intensity(float v);
// The colour of one air cell in the velocity (0) or pressure (1) mode.
uint32_t air_cell_colour(int mode, float pressure, float vx, float vy);
void draw_air_field(Framebuffer fb);

// Before the particle step: the background of the current mode.
void draw_mode_background(Framebuffer fb);
// After the particle step: the trail copy with its fade every third frame, or the fire glow.
void draw_mode_post_pass(Framebuffer fb);
void update_persist_buffer(Framebuffer fb);
void draw_fire_glow(Framebuffer fb);

void clear_persist_buffer();
void clear_glow();
