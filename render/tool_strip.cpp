/*
 * Draws the two rows of tool buttons and the bar below them, and maps mouse positions to tools,
 * bar buttons and tooltip ids. A tool id picks its place, colour, face pattern and tooltip text,
 * while one table gives each bar button both its drawn box and its hit range. What the bar shows
 * and which tooltip it offers both follow from the BarState passed in, so the enabling conditions
 * in the two paths have to agree. Nothing is remembered between calls.
 */
#include "render/tool_strip.h"

#include <cmath>

#include "render/text.h"
#include "sim/world.h"

static const char SIGN_TOOL_TIP[] =
    "Sign. Click on a sign to edit it or anywhere else to place a new one.";

// Indexed by id - TIP_TAGS_ADD, so the order has to follow the TIP_ constants up to TIP_SIGN_OUT.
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
    // Ids run down each 32-pixel column before moving right, in rows 20 pixels high. For x = 70, y
    // = 405 the column is 2 and the row 1, giving id 5. The last column may have unused places,
    // hence the check against TOOL_COUNT.
    int id = (x / 32) * 2 + (y - 384) / 20;
    return id < TOOL_COUNT ? id : -1;
}

uint32_t tool_colour(int id) {
    if (id >= 0 && id < ELEMENT_COUNT) return ElementTable[id].colour;
    if (id >= ELEMENT_COUNT && id < TOOL_COUNT) {
        // A wall tool's button has its wall's first colour; the others are grey.
        int code = wall_code_of_tool(id);
        // A first colour of 0 also falls back to grey, so the button stays visible.
        return code >= 0 && wall_looks[code].a ? wall_looks[code].a : 0x808080u;
    }
    return 0;
}

// Chooses black or white lettering by a weighted brightness of 0..1530, green counting most. Pure
// green gives 765 and black text; pure red gives 510 and white text.
bool name_is_black(uint32_t colour) {
    int r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    return b + 2 * r + 3 * g >= 544;
}

// Ids of elements, other tools and bar tips share one number range, tested in turn; an id outside
// them gives an empty string, not null.
const char* tooltip_text(int id) {
    if (id >= 0 && id < ELEMENT_COUNT) return ElementTable[id].description;
    if (id >= ELEMENT_COUNT && id < TOOL_COUNT) {
        int code = wall_code_of_tool(id);
        return code >= 0 ? wall_looks[code].text : id == TOOL_SIGN ? SIGN_TOOL_TIP : "";
    }
    if (id >= TIP_TAGS_ADD && id <= TIP_SIGN_OUT) return bar_tips[id - TIP_TAGS_ADD];
    return "";
}

static inline void put(Framebuffer fb, int x, int y, uint32_t c) {
    if (x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT) fb[y * SCREEN_WIDTH + x] = c;
}

// The staggered dot grid over the face: odd rows, every other column, shifted on rows 3, 7, 11.
static void face_dots(Framebuffer fb, int x0, int y0, int c_max, uint32_t colour) {
    // c_max limits the dots to part of the face: 26 covers its full width, 12 only the left half.
    for (int k = 1; k <= 13; k += 2) {
        int s = (k % 4 == 1) ? 1 : 2;
        for (int c = s; c <= c_max; c += 2)
            put(fb, x0 + c, y0 + k, colour);
    }
}

// Blackens the inside as well as drawing the border, so it has to come before the glyphs put on
// the face.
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

// Paints the face in columns 1..26 and rows 1..14 of the button, then the cross, the name and the
// selection mark over it. The dotted patterns write only their dots, so whatever was in the gaps
// stays.
void draw_tool_button(Framebuffer fb, int n, int left_tool, int right_tool, uint32_t colour) {
    const int x0 = tool_button_x(n), y0 = tool_button_y(n);
    if (is_element_tool(n) || n == TOOL_WALL) {
        for (int k = 1; k <= 14; k++)
            for (int c = 1; c <= 26; c++)
                put(fb, x0 + c, y0 + k, colour);
    } else if (n == TOOL_CONDUCTOR) {
        // Only pixels with both row and column even show the tool's colour, one in four.
        for (int k = 1; k <= 14; k++)
            for (int c = 1; c <= 26; c++)
                put(fb, x0 + c, y0 + k, ((k & 1) || (c & 1)) ? 0x808080u : colour);
    } else if (n == TOOL_EWALL) {
        // A slanted edge after column k + 5 splits the face into two complementary patterns: left
        // of it all but the odd columns of odd rows are coloured, right of it only those are. Row
        // 4 is solid over 1..9 and blank after; row 3 has the even columns 2..8, then the odd ones
        // 9..25.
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
    } else if (n == TOOL_DETECTOR || n == TOOL_FAN || n == TOOL_ABSORB_WALL || n == TOOL_AIR_WALL ||
               n == TOOL_SOLID_WALL) {
        face_dots(fb, x0, y0, 26, colour);
    } else if (n == TOOL_LIQUID_WALL) {
        for (int k = 2; k <= 14; k += 2)
            for (int c = 2; c <= 26; c += 2)
                put(fb, x0 + c, y0 + k, colour);
    } else if (n == TOOL_WALL_ERASER) {
        face_dots(fb, x0, y0, 12, colour);
        for (int k = 1; k <= 14; k++)
            for (int c = 14; c <= 26; c++)
                put(fb, x0 + c, y0 + k, colour);
    } else if (n == TOOL_STREAMLINE) {
        face_frame(fb, x0, y0);
        // Glyph 141 is the same marker that draw_streamlines puts on a start (\x8D).
        draw_char(fb, x0 + 4, y0 + 3, 141, 255, 255, 255, 255);
        // The cast truncates toward zero, so the wave stays within 3 rows of row 8, clear of the
        // top and bottom border.
        for (int i = 9; i <= 26; i++)
            put(fb, x0 + i, y0 + 8 + (int)(3.9 * std::cos(0.3 * i)), 0xFFFFFF);
    } else if (n == TOOL_SIGN) {
        face_frame(fb, x0, y0);
        // Two glyphs share one position, so the white one has to be drawn second to lie on top.
        draw_char(fb, x0 + 9, y0 + 3, 161, 32, 64, 128, 255);
        draw_char(fb, x0 + 9, y0 + 3, 160, 255, 255, 255, 255);
    }
    // The particle and wall erasers are crossed out.
    if (n == EMPTY || n == TOOL_WALL_ERASER) {
        // Two diagonals, each two pixels wide, cross in rows 4..11.
        for (int t = 0; t <= 7; t++) {
            put(fb, x0 + 10 + t, y0 + 4 + t, 0xFF0000);
            put(fb, x0 + 11 + t, y0 + 4 + t, 0xFF0000);
            put(fb, x0 + 17 - t, y0 + 4 + t, 0xFF0000);
            put(fb, x0 + 18 - t, y0 + 4 + t, 0xFF0000);
        }
    }
    if (n != EMPTY && is_element_tool(n)) {
        const char* name = ElementTable[n].name;
        int w = text_width(name);
        int v = name_is_black(colour) ? 0 : 255;
        // Centres the name on column 14: a width of 17 starts it at column 6.
        draw_text(fb, x0 + 14 - w / 2, y0 + 4, name, v, v, v, 255);
    }
    if (n == left_tool || n == right_tool) {
        // Red marks the left tool, blue the right one, and magenta a tool chosen for both.
        uint32_t mark = n == left_tool ? (n == right_tool ? 0xFF00FFu : 0xFF0000u) : 0x0000FFu;
        // The outline spans columns -1..28 and rows -1..16 of the button, so it never covers the
        // face.
        draw_rect(fb, x0 - 1, y0 - 1, 29, 17, (mark >> 16) & 0xFF, (mark >> 8) & 0xFF, mark & 0xFF);
    }
}

void draw_tool_strip(Framebuffer fb, int left_tool, int right_tool) {
    for (int id = 0; id < TOOL_COUNT; id++)
        draw_tool_button(fb, id, left_tool, right_tool, tool_colour(id));
}

// Rows are indexed by the BAR_ constants and have to keep their order. Each holds box x and width,
// first and last hit column, glyph code and glyph position. A box reaches column x + width
// inclusive: the first covers 1..17.
const BarButtonLook BAR_BUTTONS[BAR_BUTTON_COUNT] = {
    {1, 16, 1, 17, 129, 4, 428},         // open
    {19, 16, 19, 35, 145, 23, 428},      // reload
    {37, 150, 37, 187, 130, 40, 428},    // save
    {189, 176, 189, 365, 131, 192, 428}, // tags
    {367, 16, 367, 383, 146, 371, 428},  // new simulation
    {385, 91, 385, 476, 132, 388, 429},  // sign in; column 476 is its box's last
    {478, 14, 477, 491, 0, 481, 429},    // display mode: the glyph names the mode
    {494, 14, 494, 509, 144, 496, 428},  // pause
};

// Tests the column only, so the caller has to check the row. Both ends of a range count as hits,
// and a gap such as column 18 gives -1.
int bar_button_at(int x) {
    for (int b = 0; b < BAR_BUTTON_COUNT; b++)
        if (x >= BAR_BUTTONS[b].hit_x0 && x <= BAR_BUTTONS[b].hit_x1) return b;
    return -1;
}

// Gives -1 for a button that is disabled in this state, under the same conditions as
// bar_button_enabled.
int bar_tooltip(const BarState& s, int x) {
    switch (bar_button_at(x)) {
    case BAR_OPEN:
        return TIP_OPEN;
    case BAR_RELOAD:
        return s.save_from_server ? TIP_RELOAD : -1;
    case BAR_SAVE:
        if (!s.signed_in) return -1;
        // Column 55 is where draw_bottom_bar puts the dotted divider: up to it the button keeps
        // the current name, beyond it a new one is used. Without a server save of the user's own,
        // the whole button means a new name.
        return (s.save_from_server && s.save_is_own && x <= 55) ? TIP_SAVE_SAME : TIP_SAVE_NEW;
    case BAR_TAGS:
        if (!(s.signed_in && s.save_from_server)) return -1;
        return s.save_is_own ? TIP_TAGS_EDIT : TIP_TAGS_ADD;
    case BAR_ERASE:
        return TIP_ERASE;
    case BAR_SIGN_IN:
        // The name part is tested first, so it offers signing out to an administrator too.
        if (s.signed_in && x >= SIGNED_IN_NAME_X) return TIP_SIGN_OUT;
        return s.is_admin ? TIP_ADMIN : s.signed_in ? TIP_SIGN_IN_OTHER : TIP_SIGN_IN;
    case BAR_DISPLAY_MODE:
        return TIP_DISPLAY_MODE;
    case BAR_PAUSE:
        return s.paused ? TIP_RESUME : TIP_PAUSE;
    default:
        return -1;
    }
}

static void box(Framebuffer fb, const BarButtonLook& l, int v) {
    draw_rect(fb, l.box_x, 426, l.box_w, 14, v, v, v);
}
static void glyph(Framebuffer fb, const BarButtonLook& l, int v) {
    draw_char(fb, l.glyph_x, l.glyph_y, l.glyph, v, v, v, 255);
}

static void draw_display_mode_glyph(Framebuffer fb, const BarButtonLook& l, int mode) {
    switch (mode) {
    case 0:
        draw_char(fb, l.glyph_x, l.glyph_y, 152, 128, 160, 255, 255);
        break;
    case 1:
        draw_char(fb, l.glyph_x, l.glyph_y, 153, 255, 212, 32, 255);
        break;
    case 2:
        draw_char(fb, l.glyph_x, l.glyph_y, 154, 212, 212, 212, 255);
        break;
    // Any mode other than 0..2 gets the fire look, built from two glyphs laid over each other.
    default:
        draw_char(fb, l.glyph_x, l.glyph_y, 155, 255, 0, 0, 255);
        draw_char(fb, l.glyph_x, l.glyph_y, 156, 255, 255, 64, 255);
        break;
    }
}

static bool bar_button_enabled(const BarState& s, int b) {
    if (b == BAR_RELOAD) return s.save_from_server;
    if (b == BAR_SAVE) return s.signed_in;
    if (b == BAR_TAGS) return s.signed_in && s.save_from_server;
    return true;
}

void draw_bottom_bar(Framebuffer fb, const BarState& s) {
    const int white = 255, grey = 128;
    for (int b = 0; b < BAR_BUTTON_COUNT; b++) {
        const BarButtonLook& l = BAR_BUTTONS[b];
        const int v = bar_button_enabled(s, b) ? white : grey;
        if (b == BAR_DISPLAY_MODE) {
            draw_display_mode_glyph(fb, l, s.display_mode);
            box(fb, l, white);
            continue;
        }
        if (b == BAR_PAUSE) {
            if (s.paused) {
                // While paused the button is inverted, a black glyph on a filled white box. These
                // writes are not clipped, so the table has to keep this box on screen.
                for (int y = 426; y <= 440; y++)
                    for (int x = l.box_x; x <= l.box_x + l.box_w; x++)
                        fb[y * SCREEN_WIDTH + x] = 0xFFFFFF;
                glyph(fb, l, 0);
            } else {
                glyph(fb, l, white);
                box(fb, l, white);
            }
            continue;
        }
        glyph(fb, l, v);
        if (b == BAR_SAVE)
            draw_text(fb, 58, 430, s.save_from_server ? s.save_name : "[untitled simulation]", v, v,
                      v, 255);
        if (b == BAR_TAGS) {
            // The tags are read even when the button is disabled, so save_tags must always point
            // to a string.
            if (s.save_tags[0])
                draw_text_ellipsis(fb, 210, 430, 154, s.save_tags, v, v, v, 255);
            else
                draw_text(fb, 210, 430, "[no tags set]", v, v, v, 255);
        }
        if (b == BAR_SIGN_IN)
            draw_text(fb, 406, 430, s.signed_in ? s.login_user : "[sign in]", v, v, v, 255);
        box(fb, l, v);
        if (b == BAR_SAVE && s.save_from_server && s.save_is_own)
            draw_dotted_vline(fb, 55, 427, 12, v, v, v, 255);
        // The administrator's or the processor's mark sits inside the sign-in button.
        if (b == BAR_SIGN_IN && s.is_admin) {
            draw_char(fb, 463, 428, 164, 0, 32, 0, 255);
            draw_char(fb, 463, 428, 163, 0, 255, 127, 255);
        } else if (b == BAR_SIGN_IN && s.cpu_is_amd) {
            draw_char(fb, 465, 429, 151, 0, 230, 153, 255);
        }
    }
}

void draw_tooltip(Framebuffer fb, int id, int timer) {
    if (timer <= 0) return;
    // Opacity follows the timer, so the text fades as it falls: 51 gives the full 255, 10 gives
    // 50.
    int a = 5 * timer;
    if (id == TIP_SELECT_STAMP)
        draw_text(fb, 16, 360, tooltip_text(id), 255, 216, 32, a);
    else
        draw_text(fb, 16, 360, tooltip_text(id), 255, 255, 255, a);
}
