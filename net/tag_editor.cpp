#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "net/account.h"
#include "net/server_dialogs.h"
#include "render/text.h"
#include "ui/dialog.h"
#include "ui/events.h"
#include "ui/text_field.h"

namespace {

struct Voted {
    std::set<std::string> up, down; // only for as long as the dialog is open
};

std::vector<std::string> split_tags(const char* tags) {
    std::vector<std::string> out;
    const char* p = tags;
    while (*p) {
        const char* sp = std::strchr(p, ' ');
        size_t n = sp ? (size_t)(sp - p) : std::strlen(p);
        if (n) out.emplace_back(p, n);
        if (!sp) break;
        p = sp + 1;
    }
    return out;
}

int row_top(int i) {
    return 98 + 16 * i;
}
bool may_delete() {
    return save_is_own || is_admin;
}
int indent() {
    return may_delete() ? 14 : 0;
}
bool votes_shown(const Voted& v, const std::string& tag) {
    return is_admin || (!save_is_own && !v.up.count(tag) && !v.down.count(tag));
}

void draw_tags(Framebuffer fb, const std::vector<std::string>& tags, const Voted& v,
               const TextField& field) {
    clear_rect_inside(fb, 176, 64, 192, 256);
    draw_rect(fb, 176, 64, 192, 256, 192, 192, 192);
    draw_text(fb, 184, 72, "Current tags:", 255, 255, 255, 255);
    int d = indent();
    for (size_t i = 0; i < tags.size(); i++) {
        int y = row_top((int)i);
        const std::string& tag = tags[i];
        if (may_delete()) {
            draw_char(fb, 196, y + 1, 0x86, 160, 48, 32, 255);
            draw_char(fb, 196, y + 1, 0x85, 255, 255, 255, 255);
        }
        if (votes_shown(v, tag)) {
            draw_char(fb, 196 + d, y + 1, 0x88, 32, 144, 32, 255);
            draw_char(fb, 196 + d, y + 1, 0x87, 255, 255, 255, 255);
            draw_char(fb, 210 + d, y + 1, 0x88, 144, 48, 32, 255);
            draw_char(fb, 210 + d, y + 1, 0xA2, 255, 255, 255, 255);
        }
        int end = draw_text(fb, 224 + d, y + 2, tag.c_str(), 192, 192, 192, 255);
        if (v.up.count(tag))
            draw_text(fb, end, y + 2, " - voted!", 48, 192, 48, 255);
        else if (v.down.count(tag))
            draw_text(fb, end, y + 2, " - voted.", 192, 64, 32, 255);
    }
    draw_char(fb, 187, 283, 0x86, 32, 144, 32, 255);
    draw_char(fb, 187, 283, 0x89, 255, 255, 255, 255);
    draw_rect(fb, 184, 280, 176, 16, 192, 192, 192);
    draw_text_field(fb, &field);
    draw_text(fb, 181, 309, "Close", 255, 255, 255, 255);
    draw_rect(fb, 176, 304, 192, 16, 192, 192, 192);
}

// The row action under a click: "delete", "vote", "down" or nullptr, and the tag it is for.
const char* row_action(const std::vector<std::string>& tags, const Voted& v, int mx, int my,
                       std::string* tag) {
    int d = indent();
    for (size_t i = 0; i < tags.size(); i++) {
        int y = row_top((int)i);
        if (my < y || my > y + 13) continue;
        *tag = tags[i];
        if (may_delete() && mx >= 194 && mx <= 207) return "delete";
        if (votes_shown(v, tags[i])) {
            if (mx >= 194 + d && mx <= 207 + d) return "vote";
            if (mx >= 208 + d && mx <= 221 + d) return "down";
        }
        return nullptr;
    }
    return nullptr;
}

} // namespace

void tag_editor(Framebuffer fb) {
    TextField field = make_text_field(201, 285, 158, "[new tag]");
    Voted voted;
    DialogInput in{};
    dim_framebuffer(fb);
    for (;;) {
        if (dialog_poll(&in)) break;
        std::vector<std::string> tags = split_tags(save_tags);
        draw_tags(fb, tags, voted, field);
        present_frame(fb);
        bool field_had_focus = field.focused;
        text_field_update(in.mx, in.my, in.buttons, &field);
        if (in.buttons && in.mx >= 176 && in.mx <= 368 && in.my >= 304 && in.my <= 319) break;
        std::string tag;
        const char* action = in.clicked ? row_action(tags, voted, in.mx, in.my, &tag) : nullptr;
        if (action) {
            if (tag_action(fb, action, tag.c_str())) return; // the error box was the last word
            if (!std::strcmp(action, "vote")) voted.up.insert(tag);
            if (!std::strcmp(action, "down")) voted.down.insert(tag);
        }
        bool add = in.clicked && in.mx >= 185 && in.mx <= 198 && in.my >= 282 && in.my <= 295;
        if (last_key == KEY_RETURN) {
            if (field_had_focus)
                add = true;
            else
                break;
        }
        if (add) {
            if (tag_action(fb, "add", field.text)) return;
            text_field_set(&field, "");
            field.cursor = 0;
        }
        if (last_key == KEY_ESCAPE) {
            if (!field.focused) break;
            text_field_set(&field, "");
            field.cursor = 0;
            field.focused = 0;
        }
    }
    dialog_leave();
}
