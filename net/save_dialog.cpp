/*
 * Shows a modal box asking for a simulation's name beside a thumbnail built once on entry, and
 * records the answer in the shared save_ variables. Each pass polls, draws, updates the text field
 * and then looks at clicks and keys. Those variables are written only when the user saves with a
 * non-empty name: choose_name does it and picks the result.
 */
#include <cstring>
#include <vector>

#include "net/account.h"
#include "net/server_dialogs.h"
#include "render/text.h"
#include "storage/thumbnail.h"
#include "ui/dialog.h"
#include "ui/events.h"
#include "ui/text_field.h"

static void draw_save(Framebuffer fb, const TextField& name, const std::vector<uint8_t>& preview) {
    clear_rect_inside(fb, 176, 110, 192, 164);
    draw_rect(fb, 176, 110, 192, 164, 192, 192, 192);
    draw_text(fb, 184, 118, "New simulation name:", 255, 255, 255, 255);
    draw_char(fb, 186, 133, 0x82, 192, 192, 192, 255);
    draw_rect(fb, 184, 130, 176, 16, 192, 192, 192);
    draw_text_field(fb, &name);
    draw_rect(fb, 202, 152, 139, 99, 128, 128, 128);
    draw_thumbnail(preview.data(), preview.size(), 0, fb, 204, 154, 4);
    draw_text(fb, 181, 263, "Save simulation", 255, 255, 255, 255);
    draw_rect(fb, 176, 258, 192, 16, 192, 192, 192);
}

// Applies the chosen name: 0 for an empty one, 2 when it starts a new simulation (another name,
// or a simulation that is not the user's), else 1.
static int choose_name(const char* name) {
    if (!name[0]) return 0;
    int result = 1;
    // Both tests need the old values, so they come before the copy and the assignment below.
    // Another name, or a simulation that is not the user's, drops the id and tags so that neither
    // carries over to the new one.
    if (std::strcmp(name, save_name) != 0 || !save_is_own) {
        save_id[0] = 0;
        save_tags[0] = 0;
        result = 2;
    }
    copy_cut(save_name, sizeof save_name, name);
    save_from_server = 1;
    save_is_own = 1;
    return result;
}

int save_dialog(Framebuffer fb) {
    std::vector<uint8_t> preview = build_thumbnail(0);
    DialogInput in;
    dialog_enter(&in); // a quit request only ends this wait
    TextField name = make_text_field(201, 135, 158, "[simulation name]");
    text_field_set(&name, save_name);
    name.cursor = (int)std::strlen(name.text);
    name.focused = 1;
    dim_framebuffer(fb);
    for (;;) {
        if (dialog_poll(&in)) return 0;
        draw_save(fb, name, preview);
        present_frame(fb);
        text_field_update(in.mx, in.my, in.buttons, &name);
        bool save = last_key == KEY_RETURN;
        if (in.clicked &&
            (in_box(in.mx, in.my, 185, 198, 132, 145) || in_box(in.mx, in.my, 176, 367, 258, 273)))
            save = true;
        if (save) return choose_name(name.text);
        // The first Escape only takes the focus from the field; the next one cancels.
        if (last_key == KEY_ESCAPE) {
            if (!name.focused) return 0;
            name.focused = 0;
        }
    }
}
