#include <SDL/SDL.h>
#include <cstring>

#include "app/app_state.h"
#include "net/account.h"
#include "net/server_dialogs.h"
#include "render/text.h"
#include "ui/dialog.h"
#include "ui/events.h"
#include "ui/message_box.h"
#include "ui/text_field.h"

static bool in_box(int x, int y, int x0, int x1, int y0, int y1) {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

static void draw_login(Framebuffer fb, const TextField& user, const TextField& pass) {
    clear_rect_inside(fb, 176, 152, 192, 80);
    draw_rect(fb, 176, 152, 192, 80, 192, 192, 192);
    draw_text(fb, 184, 160, "Server login:", 255, 255, 255, 255);
    draw_char(fb, 188, 175, 0x8B, 32, 64, 128, 255);
    draw_char(fb, 188, 175, 0x8A, 255, 255, 255, 255);
    draw_rect(fb, 184, 172, 176, 16, 192, 192, 192);
    draw_text_field(fb, &user);
    draw_char(fb, 187, 196, 0x8C, 160, 144, 32, 255);
    draw_char(fb, 187, 196, 0x84, 255, 255, 255, 255);
    draw_rect(fb, 184, 192, 176, 16, 192, 192, 192);
    draw_text_field(fb, &pass);
    draw_text(fb, 181, 221, "Sign in", 255, 255, 255, 255);
    draw_rect(fb, 176, 216, 192, 16, 192, 192, 192);
}

void login_dialog(Framebuffer fb) {
    TextField user = make_text_field(201, 177, 158, "[user name]");
    text_field_set(&user, login_user);
    user.cursor = (int)std::strlen(user.text);
    user.focused = 1;
    TextField pass = make_text_field(201, 197, 158, "[password]");
    pass.masked = 1;

    DialogInput in;
    dialog_enter(&in); // a quit request only ends this wait
    dim_framebuffer(fb);
    for (;;) {
        bool submit = false;
        if (dialog_poll(&in)) {
            submit = true;
        } else {
            draw_login(fb, user, pass);
            present_frame(fb);
            text_field_update(in.mx, in.my, in.buttons, &user);
            text_field_update(in.mx, in.my, in.buttons, &pass);
            if (in.clicked && (in_box(in.mx, in.my, 176, 367, 216, 232) ||
                               in_box(in.mx, in.my, 185, 198, 174, 187) ||
                               in_box(in.mx, in.my, 185, 198, 194, 197)))
                submit = true;
            if (last_key == SDLK_RETURN) {
                if (user.focused) {
                    user.focused = 0;
                    pass.focused = 1;
                    pass.cursor = (int)std::strlen(pass.text);
                } else {
                    submit = true;
                }
            }
            if (last_key == SDLK_ESCAPE) {
                if (!user.focused && !pass.focused) return;
                user.focused = pass.focused = 0;
            }
        }
        if (!submit) continue;
        ServerError err;
        // A cancelled sign-in leaves the account as it was.
        char old_user[sizeof login_user], old_hash[sizeof login_hash];
        std::memcpy(old_user, login_user, sizeof old_user);
        std::memcpy(old_hash, login_hash, sizeof old_hash);
        int old_signed_in = signed_in, old_admin = is_admin, old_own = save_is_own;
        int failed;
        {
            ModalNetWait wait(fb, WAITING_TEXT);
            failed = sign_in(user.text, pass.text, &err);
        }
        // The password is wiped from the field's memory once its digest is taken.
        std::memset(pass.text, 0, sizeof pass.text);
        if (failed && err.status == HTTP_REQUEST_CANCELLED) {
            std::memcpy(login_user, old_user, sizeof old_user);
            std::memcpy(login_hash, old_hash, sizeof old_hash);
            signed_in = old_signed_in, is_admin = old_admin, save_is_own = old_own;
        } else if (failed) {
            error_box(fb, err.status, err.message.c_str());
        } else {
            // The click that signed in must not reach the simulation area below the dialog.
            dialog_leave();
        }
        return;
    }
}
