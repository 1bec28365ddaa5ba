/*
 * Draws two overlays straight into the framebuffer: the brush marker under the pointer and the
 * magnified view of a small source square. The zoom globals only hold state here; draw_zoom_window
 * reads them and leaves them unchanged. Both outlines go through contrast_pixel, which toggles, so
 * a pixel visited twice in one outline would lose its mark. The loops are therefore shaped to
 * visit each outline pixel once.
 */
#include "render/zoom.h"

#include "sim/world.h"

// The Framebuffer holds the simulation area pixel for pixel above the tool strip.
static_assert(SCREEN_WIDTH == GRID_WIDTH && SCREEN_HEIGHT - MENU_HEIGHT == GRID_HEIGHT);

int zoom_state = 0;
int zoom_src_x = 264, zoom_src_y = 184;
int zoom_win_x = 0, zoom_win_y = 0;

void draw_brush_outline(Framebuffer fb, int x, int y, int tool, int radius) {
    if (!is_element_tool(tool)) {
        int cx = x / CELL_SIZE, cy = y / CELL_SIZE;
        if (cx < 0 || cy < 0 || CELL_SIZE * cx >= GRID_WIDTH || CELL_SIZE * cy >= GRID_HEIGHT)
            return;
        int x0 = CELL_SIZE * cx, y0 = CELL_SIZE * cy;
        for (int i = 0; i < CELL_SIZE; i++) {
            contrast_pixel(fb, x0 + i, y0);
            contrast_pixel(fb, x0 + i, y0 + 3);
        }
        // The two rows above already marked the corners, so the sides skip the first and last
        // pixel.
        for (int j = 1; j < CELL_SIZE - 1; j++) {
            contrast_pixel(fb, x0, y0 + j);
            contrast_pixel(fb, x0 + 3, y0 + j);
        }
        return;
    }
    if (radius == 0) {
        contrast_pixel(fb, x, y);
        return;
    }
    int r2 = radius * radius;
    for (int i = 0; i <= radius; i++) {
        for (int j = 0; j <= radius; j++) {
            if (i * i + j * j > r2) continue;
            // A disc pixel is on the edge when its outer neighbour in either direction falls
            // outside. With radius 2, offset (1, 1) is edge since 4 + 1 > 4, while (0, 1) is
            // inside since 4 and 2 are not.
            bool edge = (j + 1) * (j + 1) + i * i > r2 || j * j + (i + 1) * (i + 1) > r2;
            if (!edge) continue;
            // Each mirror only when it is a different pixel: the marker toggles.
            contrast_pixel(fb, x + j, y + i);
            if (i > 0) contrast_pixel(fb, x + j, y - i);
            if (j > 0) contrast_pixel(fb, x - j, y + i);
            if (i > 0 && j > 0) contrast_pixel(fb, x - j, y - i);
        }
    }
}

// Clips each pixel, because a window near the border would otherwise wrap into the next row or
// leave the buffer.
static void put(Framebuffer fb, int x, int y, uint32_t v) {
    if (x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT) fb[y * SCREEN_WIDTH + x] = v;
}

static uint32_t get(Framebuffer fb, int x, int y) {
    if (x < 0 || x >= SCREEN_WIDTH || y < 0 || y >= SCREEN_HEIGHT) return 0;
    return fb[y * SCREEN_WIDTH + x];
}

void draw_zoom_window(Framebuffer fb) {
    if (zoom_state == 0) return;
    const int wx = zoom_win_x, wy = zoom_win_y, sx = zoom_src_x, sy = zoom_src_y;
    const int n = ZOOM_SOURCE_SIZE, k = ZOOM_FACTOR;
    draw_rect(fb, wx - 2, wy - 2, ZOOM_WINDOW_SIZE + 2, ZOOM_WINDOW_SIZE + 2, 192, 192, 192);
    draw_rect(fb, wx - 1, wy - 1, ZOOM_WINDOW_SIZE, ZOOM_WINDOW_SIZE, 0, 0, 0);
    for (int y = wy; y < wy + ZOOM_WINDOW_SIZE - 1; y++)
        for (int x = wx; x < wx + ZOOM_WINDOW_SIZE - 1; x++)
            put(fb, x, y, 0);
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            uint32_t v = get(fb, sx + j, sy + i);
            // Only 7 of every 8 pixels are filled, so the black background stays as grid lines:
            // source column 2 covers wx + 16 to wx + 22 and column 23 stays black.
            for (int by = 0; by < k - 1; by++)
                for (int bx = 0; bx < k - 1; bx++)
                    put(fb, wx + k * j + bx, wy + k * i + by, v);
        }
    }
    for (int x = sx - 1; x <= sx + n; x++) {
        contrast_pixel(fb, x, sy - 1);
        contrast_pixel(fb, x, sy + n);
    }
    // The rows above include the corners, so the columns start at sy and stop before sy + n.
    for (int y = sy; y < sy + n; y++) {
        contrast_pixel(fb, sx - 1, y);
        contrast_pixel(fb, sx + n, y);
    }
}
