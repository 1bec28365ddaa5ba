// Text signs pinned to the simulation area: the table, box geometry, drawing and the editor.
#pragma once

#include "render/framebuffer.h"

constexpr int MAX_SIGNS = 16;
constexpr int SIGN_TEXT_SIZE = 256;

enum SignJustification : int { SIGN_LEFT = 0, SIGN_CENTRE = 1, SIGN_RIGHT = 2 };

// Fields in this order; saves walk the slots in order. A slot is free while its text is empty.
struct Sign {
    int x;
    int y;
    int justification;
    char text[SIGN_TEXT_SIZE];
};

extern Sign signs[MAX_SIGNS];

// Outline box of a sign in the draw_rect convention: columns left..left + width, rows
// top..top + height.
struct SignBox {
    int left;
    int top;
    int width;
    int height;
};

SignBox sign_box(const Sign& sign);
// True when (x, y) lies inside the box or on its outline.
bool sign_box_contains(const SignBox& box, int x, int y);
// Zeroes every slot.
void clear_signs();
// First slot in use whose box contains (x, y), else -1.
int sign_at(int x, int y);
// First free slot, else -1.
int free_sign_slot();
// Draws every sign in use, in slot order.
void draw_signs(Framebuffer fb);
// The modal editor for the sign under (mx, my), or a new sign anchored there.
void sign_editor(Framebuffer fb, int mx, int my);
