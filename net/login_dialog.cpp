#include <cstring>

#include "net/account.h"
#include "net/server_dialogs.h"
#include "render/text.h"
#include "ui/dialog.h"
#include "ui/events.h"
#include "ui/message_box.h"
#include "ui/text_field.h"

namespace {
// An outline as draw_rect takes it: columns x..x + w, rows y..y + h.
struct Outline {
    int x, y, w, h;
};
// The dialog's layout, shared by drawing and the clicks that submit.
constexpr Outline LOGIN_BOX{176, 152, 192, 80};
constexpr Outline USER_ROW{184, 172, 176, 16};
constexpr Outline PASSWORD_ROW{184, 192, 176, 16};
constexpr Outline SIGN_IN_BUTTON{176, 216, 192, 16};

void outline(Framebuffer fb, const Outline& o) {
    draw_rect(fb, o.x, o.y, o.w, o.h, 192, 192, 192);
}

// A press that submits: on the sign-in button (all but its right edge), or on the user icon or
// the top rows of the key icon at the left of the rows.
bool submits(int x, int y) {
    const Outline& b = SIGN_IN_BUTTON;
    return in_box(x, y, b.x, b.x + b.w - 1, b.y, b.y + b.h) ||
           in_box(x, y, USER_ROW.x + 1, USER_ROW.x + 14, USER_ROW.y + 2, USER_ROW.y + 15) ||
           in_box(x, y, PASSWORD_ROW.x + 1, PASSWORD_ROW.x + 14, PASSWORD_ROW.y + 2,
                  PASSWORD_ROW.y + 5);
}

void draw_login(Framebuffer fb, const TextField& user, const TextField& pass) {
    clear_rect_inside(fb, LOGIN_BOX.x, LOGIN_BOX.y, LOGIN_BOX.w, LOGIN_BOX.h);
    outline(fb, LOGIN_BOX);
    draw_text(fb, LOGIN_BOX.x + 8, LOGIN_BOX.y + 8, "Server login:", 255, 255, 255, 255);
    draw_char(fb, USER_ROW.x + 4, USER_ROW.y + 3, 0x8B, 32, 64, 128, 255);
    draw_char(fb, USER_ROW.x + 4, USER_ROW.y + 3, 0x8A, 255, 255, 255, 255);
    outline(fb, USER_ROW);
    draw_text_field(fb, &user);
    draw_char(fb, PASSWORD_ROW.x + 3, PASSWORD_ROW.y + 4, 0x8C, 160, 144, 32, 255);
    draw_char(fb, PASSWORD_ROW.x + 3, PASSWORD_ROW.y + 4, 0x84, 255, 255, 255, 255);
    outline(fb, PASSWORD_ROW);
    draw_text_field(fb, &pass);
    draw_text(fb, SIGN_IN_BUTTON.x + 5, SIGN_IN_BUTTON.y + 5, "Sign in", 255, 255, 255, 255);
    outline(fb, SIGN_IN_BUTTON);
}
} // namespace

void login_dialog(Framebuffer fb) {
    TextField user = make_text_field(USER_ROW.x + 17, USER_ROW.y + 5, 158, "[user name]");
    text_field_set(&user, login_user);
    user.cursor = (int)std::strlen(user.text);
    user.focused = 1;
    TextField pass = make_text_field(PASSWORD_ROW.x + 17, PASSWORD_ROW.y + 5, 158, "[password]");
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
            if (in.clicked && submits(in.mx, in.my)) submit = true;
            if (last_key == KEY_RETURN) {
                if (user.focused) {
                    user.focused = 0;
                    pass.focused = 1;
                    pass.cursor = (int)std::strlen(pass.text);
                } else {
                    submit = true;
                }
            }
            if (last_key == KEY_ESCAPE) {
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
