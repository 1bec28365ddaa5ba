/*
 * Draws the stamp thumbnails four to a row and runs a modal loop until the user picks one or
 * cancels. Each frame redraws the stamps and works out afresh which one lies under the mouse, so
 * the input that ends the loop applies to the stamp hovered in that same frame. Slots without a
 * name or thumbnail are neither drawn nor selectable.
 */
#include <cstring>

#include "render/framebuffer.h"
#include "storage/stamps.h"
#include "ui/dialog.h"
#include "ui/events.h"

// Copies a thumbnail clipped to the framebuffer and frames it with dots.
static void draw_stamp(Framebuffer fb, const StampSlot& s, int x0, int y0) {
    const int w = s.thumb_width, h = s.thumb_height;
    for (int r = 0; r < h; r++) {
        int y = y0 + r;
        if (y < 0 || y >= SCREEN_HEIGHT) continue;
        for (int c = 0; c < w; c++) {
            int x = x0 + c;
            // The source index uses the unclipped r and c, so cutting off an edge does not shift
            // the rest of the picture.
            if (x >= 0 && x < SCREEN_WIDTH)
                fb[y * SCREEN_WIDTH + x] = s.thumbnail[(size_t)r * w + c];
        }
    }
    contrast_dotted_rect(fb, x0, y0, w, h);
}

int stamp_browser(Framebuffer fb) {
    DialogInput in;
    dialog_enter(&in);
    int selection = -1;
    // A quit request leaves at once, with the selection of the last frame.
    while (!dialog_poll(&in)) {
        std::memset(fb, 0, sizeof(uint32_t) * SCREEN_WIDTH * SCREEN_HEIGHT);
        selection = -1;
        for (int i = 0; i < MAX_STAMPS; i++) {
            const StampSlot& s = stamp_table[i];
            if (!s.name[0] || s.thumbnail.empty()) continue;
            const int w = s.thumb_width, h = s.thumb_height;
            // Centres the thumbnail in its tile: slot 5 is column 1, row 1, with its centre at
            // 204, 144, so a 50 x 96 thumbnail starts at 179, 96.
            int x0 = STAMP_THUMB_WIDTH * (i % 4) + STAMP_THUMB_WIDTH / 2 - w / 2;
            int y0 = STAMP_THUMB_HEIGHT * (i / 4) + STAMP_THUMB_HEIGHT / 2 - h / 2;
            draw_stamp(fb, s, x0, y0);
            if (in.mx >= x0 && in.mx < x0 + w && in.my >= y0 && in.my < y0 + h) selection = i;
        }
        present_frame(fb);
        if (in.buttons == BUTTON_LEFT) break;
        if (in.buttons == BUTTON_RIGHT) {
            selection = -1;
            break;
        }
        if (last_key == KEY_RETURN) break;
        if (last_key == KEY_ESCAPE) {
            selection = -1;
            break;
        }
    }
    // The closing click must not reach the simulation.
    dialog_leave();
    return selection;
}
