#include "render/tool_strip.h"

#include <cmath>

#include "app/app_state.h"
#include "render/text.h"
#include "sim/world.h"

static const uint32_t wall_tool_colours[12] = {0xC0C0C0, 0x808080, 0xFF8080, 0x808080,
                                               0x808080, 0x8080FF, 0xC0C0C0, 0x808080,
                                               0x808080, 0x808080, 0x3C3C3C, 0x575757};

static const char* const wall_tool_tips[12] = {
    "Wall. Indestructible. Blocks everything. Conductive.",
    "E-Wall. Becomes transparent when electricity is connected.",
    "Detector. Generates electricity when a particle is inside.",
    "Streamline. Set start point of a streamline.",
    "Sign. Click on a sign to edit it or anywhere else to place a new one.",
    "Fan. Accelerates air. Use line tool to set direction and strength.",
    "Wall. Blocks most particles but lets liquids through. Conductive.",
    "Wall. Absorbs particles but lets air currents through.",
    "Erases walls.",
    "Wall. Indestructible. Blocks everything.",
    "Wall. Indestructible. Blocks particles, allows air",
    "Wall. Indestructible. Blocks liquids, allows solids",
};

static const char* const bar_tips[15] = {
    "Add simulation tags.",
    "Add and remove simulation tags.",
    "Save the simulation under the current name.",
    "Save the simulation under a new name.",
    "Sign into the Simulation Server.",
    "Sign into the Simulation Server under a new name.",
    "Find & open a simulation",
    "Pause the simulation",
    "Resume the simulation",
    "Reload the simulation",
    "Erase all particles and walls",
    "Change display mode",
    "Annuit C\xA5ptis",
    "Click-and-drag to specify a rectangle to copy (right click = cancel).",
    "Sign out of the Simulation Server.",
};

int tool_at(int x, int y) {
    if (x < 0 || x >= SCREEN_WIDTH || y < 384 || y > 423) return -1;
    int id = (x / 32) * 2 + (y - 384) / 20;
    return id < TOOL_COUNT ? id : -1;
}

uint32_t tool_colour(int id) {
    if (id >= 0 && id < ELEMENT_COUNT) return ElementTable[id].colour;
    if (id >= ELEMENT_COUNT && id < TOOL_COUNT) return wall_tool_colours[id - ELEMENT_COUNT];
    return 0;
}

bool name_is_black(uint32_t colour) {
    int r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    return b + 2 * r + 3 * g >= 544;
}

const char* tooltip_text(int id) {
    if (id >= 0 && id < ELEMENT_COUNT) return ElementTable[id].description;
    if (id >= ELEMENT_COUNT && id < TOOL_COUNT) return wall_tool_tips[id - ELEMENT_COUNT];
    if (id >= TIP_TAGS_ADD && id <= TIP_SIGN_OUT) return bar_tips[id - TIP_TAGS_ADD];
    return "";
}

static inline void put(Framebuffer fb, int x, int y, uint32_t c) {
    if (x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT) fb[y * SCREEN_WIDTH + x] = c;
}

// The staggered dot grid over the face: odd rows, every other column, shifted on rows 3, 7, 11.
static void face_dots(Framebuffer fb, int x0, int y0, int c_max, uint32_t colour) {
    for (int k = 1; k <= 13; k += 2) {
        int s = (k % 4 == 1) ? 1 : 2;
        for (int c = s; c <= c_max; c += 2)
            put(fb, x0 + c, y0 + k, colour);
    }
}

static void face_frame(Framebuffer fb, int x0, int y0) {
    const uint32_t grey = 0xA0A0A0;
    for (int c = 1; c <= 26; c++) {
        put(fb, x0 + c, y0 + 1, grey);
        put(fb, x0 + c, y0 + 14, grey);
    }
    for (int k = 2; k <= 13; k++) {
        put(fb, x0 + 1, y0 + k, grey);
        put(fb, x0 + 26, y0 + k, grey);
        for (int c = 2; c <= 25; c++)
            put(fb, x0 + c, y0 + k, 0);
    }
}

void draw_tool_button(Framebuffer fb, int n, int left_tool, int right_tool, uint32_t colour) {
    const int x0 = tool_button_x(n), y0 = tool_button_y(n);
    if (n <= 21 || n == 31) {
        for (int k = 1; k <= 14; k++)
            for (int c = 1; c <= 26; c++)
                put(fb, x0 + c, y0 + k, colour);
    } else if (n == 22) {
        for (int k = 1; k <= 14; k++)
            for (int c = 1; c <= 26; c++)
                put(fb, x0 + c, y0 + k, ((k & 1) || (c & 1)) ? 0x808080u : colour);
    } else if (n == 23) {
        for (int k = 1; k <= 14; k++) {
            if (k % 2 == 0) {
                for (int c = 1; c <= k + 5; c++)
                    put(fb, x0 + c, y0 + k, colour);
            } else {
                for (int c = 2; c <= k + 5; c += 2)
                    put(fb, x0 + c, y0 + k, colour);
                for (int c = k + 6; c <= 25; c++)
                    if (c & 1) put(fb, x0 + c, y0 + k, colour);
            }
        }
    } else if (n == 24 || n == 27 || n == 29 || n == 32 || n == 33) {
        face_dots(fb, x0, y0, 26, colour);
    } else if (n == 28) {
        for (int k = 2; k <= 14; k += 2)
            for (int c = 2; c <= 26; c += 2)
                put(fb, x0 + c, y0 + k, colour);
    } else if (n == 30) {
        face_dots(fb, x0, y0, 12, colour);
        for (int k = 1; k <= 14; k++)
            for (int c = 14; c <= 26; c++)
                put(fb, x0 + c, y0 + k, colour);
    } else if (n == 25) {
        face_frame(fb, x0, y0);
        draw_char(fb, x0 + 4, y0 + 3, 141, 255, 255, 255, 255);
        for (int i = 9; i <= 26; i++)
            put(fb, x0 + i, y0 + 8 + (int)(3.9 * std::cos(0.3 * i)), 0xFFFFFF);
    } else if (n == 26) {
        face_frame(fb, x0, y0);
        draw_char(fb, x0 + 9, y0 + 3, 161, 32, 64, 128, 255);
        draw_char(fb, x0 + 9, y0 + 3, 160, 255, 255, 255, 255);
    }
    if (n == 0 || n == 30) {
        for (int t = 0; t <= 7; t++) {
            put(fb, x0 + 10 + t, y0 + 4 + t, 0xFF0000);
            put(fb, x0 + 11 + t, y0 + 4 + t, 0xFF0000);
            put(fb, x0 + 17 - t, y0 + 4 + t, 0xFF0000);
            put(fb, x0 + 18 - t, y0 + 4 + t, 0xFF0000);
        }
    }
    if (n >= 1 && n <= 21) {
        const char* name = ElementTable[n].name;
        int w = text_width(name);
        int v = name_is_black(colour) ? 0 : 255;
        draw_text(fb, x0 + 14 - w / 2, y0 + 4, name, v, v, v, 255);
    }
    if (n == left_tool || n == right_tool) {
        uint32_t mark = n == left_tool ? (n == right_tool ? 0xFF00FFu : 0xFF0000u) : 0x0000FFu;
        draw_rect(fb, x0 - 1, y0 - 1, 29, 17, (mark >> 16) & 0xFF, (mark >> 8) & 0xFF, mark & 0xFF);
    }
}

void draw_tool_strip(Framebuffer fb, int left_tool, int right_tool) {
    for (int id = 0; id < TOOL_COUNT; id++)
        draw_tool_button(fb, id, left_tool, right_tool, tool_colour(id));
}

static void box(Framebuffer fb, int x, int w, int v) {
    draw_rect(fb, x, 426, w, 14, v, v, v);
}
static void glyph(Framebuffer fb, int x, int y, int code, int v) {
    draw_char(fb, x, y, code, v, v, v, 255);
}

void draw_bottom_bar(Framebuffer fb) {
    const int white = 255, grey = 128;
    // Open.
    glyph(fb, 4, 428, 129, white);
    box(fb, 1, 16, white);
    // Reload.
    int v = save_from_server ? white : grey;
    glyph(fb, 23, 428, 145, v);
    box(fb, 19, 16, v);
    // Save.
    v = signed_in ? white : grey;
    glyph(fb, 40, 428, 130, v);
    draw_text(fb, 58, 430, save_from_server ? save_name : "[untitled simulation]", v, v, v, 255);
    box(fb, 37, 150, v);
    if (save_from_server && save_is_own) draw_dotted_vline(fb, 55, 427, 12, v, v, v, 255);
    // Tags.
    v = (signed_in && save_from_server) ? white : grey;
    glyph(fb, 192, 428, 131, v);
    if (save_tags[0])
        draw_text_ellipsis(fb, 210, 430, 154, save_tags, v, v, v, 255);
    else
        draw_text(fb, 210, 430, "[no tags set]", v, v, v, 255);
    box(fb, 189, 176, v);
    // New simulation.
    glyph(fb, 371, 428, 146, white);
    box(fb, 367, 16, white);
    // Sign in.
    glyph(fb, 388, 429, 132, white);
    draw_text(fb, 406, 430, signed_in ? login_user : "[sign in]", white, white, white, 255);
    box(fb, 385, 91, white);
    // Administrator or processor mark.
    if (is_admin) {
        draw_char(fb, 463, 428, 164, 0, 32, 0, 255);
        draw_char(fb, 463, 428, 163, 0, 255, 127, 255);
    } else if (cpu_is_amd) {
        draw_char(fb, 465, 429, 151, 0, 230, 153, 255);
    }
    // Display mode.
    switch (display_mode) {
    case 0:
        draw_char(fb, 481, 429, 152, 128, 160, 255, 255);
        break;
    case 1:
        draw_char(fb, 481, 429, 153, 255, 212, 32, 255);
        break;
    case 2:
        draw_char(fb, 481, 429, 154, 212, 212, 212, 255);
        break;
    default:
        draw_char(fb, 481, 429, 155, 255, 0, 0, 255);
        draw_char(fb, 481, 429, 156, 255, 255, 64, 255);
        break;
    }
    box(fb, 478, 14, white);
    // Pause.
    if (paused) {
        for (int y = 426; y <= 440; y++)
            for (int x = 494; x <= 508; x++)
                fb[y * SCREEN_WIDTH + x] = 0xFFFFFF;
        glyph(fb, 496, 428, 144, 0);
    } else {
        glyph(fb, 496, 428, 144, white);
        box(fb, 494, 14, white);
    }
}

void draw_tooltip(Framebuffer fb) {
    if (tooltip_timer <= 0) return;
    int a = 5 * tooltip_timer;
    if (tooltip_id == TIP_SELECT_STAMP)
        draw_text(fb, 16, 360, tooltip_text(tooltip_id), 255, 216, 32, a);
    else
        draw_text(fb, 16, 360, tooltip_text(tooltip_id), 255, 255, 255, a);
}
