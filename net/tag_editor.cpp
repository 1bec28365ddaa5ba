/*
 * Runs the modal tag list: each pass splits save_tags, draws one page of it and turns clicks,
 * wheel steps and keys into paging, tag requests or closing. Drawing and hit testing share
 * row_top, indent and votes_shown, so a button reacts only where it is drawn; a change to the
 * layout must be made in both draw_tags and row_action. The votes cast are remembered in a local
 * Voted, which hides the buttons of those tags from ordinary users.
 */
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "net/account.h"
#include "net/server_dialogs.h"
#include "render/text.h"
#include "ui/dialog.h"
#include "ui/events.h"
#include "ui/message_box.h"
#include "ui/text_field.h"

namespace {

struct Voted {
    std::set<std::string> up, down; // only for as long as the dialog is open
};

// Leading, trailing and doubled spaces give no empty tags: "a  b " yields "a" and "b".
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

// Ten rows fit above the new-tag row; more tags are paged, with the page line below them.
constexpr int TAG_ROWS_PER_PAGE = 10;
// Directly below the tenth row, as row_top(10) is 98 + 160 = 258.
constexpr int PAGE_LINE_Y = 258;
constexpr int ROW_TEXT_END = 360; // tag texts are cut with dots before the box's right side

int row_top(int i) {
    return 98 + 16 * i;
}
// Rounds up, and an empty list still counts as one page so that page 0 stays valid: 10 tags give
// 1, 11 give 2.
int page_count(size_t tags) {
    return tags == 0 ? 1 : (int)((tags + TAG_ROWS_PER_PAGE - 1) / TAG_ROWS_PER_PAGE);
}
bool may_delete() {
    return save_is_own || is_admin;
}
// The vote buttons and the tag text move right by one button's width when a delete button stands
// before them.
int indent() {
    return may_delete() ? 14 : 0;
}
// An admin may vote on any tag again and again; others only on a simulation that is not their own,
// and once per tag while the dialog is open.
bool votes_shown(const Voted& v, const std::string& tag) {
    return is_admin || (!save_is_own && !v.up.count(tag) && !v.down.count(tag));
}

void draw_page_line(Framebuffer fb, int page, int pages) {
    if (pages <= 1) return;
    if (page > 0) draw_char(fb, 186, PAGE_LINE_Y + 1, 0x96, 255, 255, 255, 255);
    if (page + 1 < pages) draw_char(fb, 346, PAGE_LINE_Y + 1, 0x95, 255, 255, 255, 255);
    char text[40];
    std::snprintf(text, sizeof text, "page %d of %d", page + 1, pages);
    // 272 is the middle of the box, 176 + 192 / 2.
    draw_text(fb, 272 - text_advance(text) / 2, PAGE_LINE_Y + 2, text, 192, 192, 192, 255);
}

void draw_tags(Framebuffer fb, const std::vector<std::string>& tags, int page, const Voted& v,
               const TextField& field) {
    clear_rect_inside(fb, 176, 64, 192, 256);
    draw_rect(fb, 176, 64, 192, 256, 192, 192, 192);
    draw_text(fb, 184, 72, "Current tags:", 255, 255, 255, 255);
    int d = indent();
    size_t first = (size_t)page * TAG_ROWS_PER_PAGE;
    for (size_t i = first; i < tags.size() && i < first + TAG_ROWS_PER_PAGE; i++) {
        int y = row_top((int)(i - first));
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
        const char* mark = v.up.count(tag) ? " - voted!" : v.down.count(tag) ? " - voted." : "";
        // The mark's width is set aside first, so a long tag is cut rather than its mark: with d
        // at 14 the text gets 360 - 238 = 122 pixels less the mark.
        int room = ROW_TEXT_END - (224 + d) - text_advance(mark);
        int end = draw_text_ellipsis(fb, 224 + d, y + 2, room, tag.c_str(), 192, 192, 192, 255);
        if (v.up.count(tag))
            draw_text(fb, end, y + 2, mark, 48, 192, 48, 255);
        else if (v.down.count(tag))
            draw_text(fb, end, y + 2, mark, 192, 64, 32, 255);
    }
    draw_page_line(fb, page, page_count(tags.size()));
    draw_char(fb, 187, 283, 0x86, 32, 144, 32, 255);
    draw_char(fb, 187, 283, 0x89, 255, 255, 255, 255);
    draw_rect(fb, 184, 280, 176, 16, 192, 192, 192);
    draw_text_field(fb, &field);
    draw_text(fb, 181, 309, "Close", 255, 255, 255, 255);
    draw_rect(fb, 176, 304, 192, 16, 192, 192, 192);
}

// The row action under a click: "delete", "vote", "down" or nullptr, and the tag it is for.
const char* row_action(const std::vector<std::string>& tags, int page, const Voted& v, int mx,
                       int my, std::string* tag) {
    int d = indent();
    size_t first = (size_t)page * TAG_ROWS_PER_PAGE;
    for (size_t i = first; i < tags.size() && i < first + TAG_ROWS_PER_PAGE; i++) {
        int y = row_top((int)(i - first));
        // Rows are 16 apart but take clicks on 14 lines, so the first covers 98 to 111 and a press
        // at 112 or 113 does nothing.
        if (my < y || my > y + 13) continue;
        *tag = tags[i];
        if (may_delete() && mx >= 194 && mx <= 207) return "delete";
        if (votes_shown(v, tags[i])) {
            // With a delete button d is 14, and vote covers 208 to 221 and down 222 to 235;
            // without one both start 14 further left, vote taking the columns of delete.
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
    int page = 0;
    dim_framebuffer(fb);
    for (;;) {
        if (dialog_poll(&in)) break;
        // Split anew on each pass, so a changed save_tags shows in the next drawing. If page 1
        // held only an eleventh tag and that is deleted, the clamp below goes back to page 0.
        std::vector<std::string> tags = split_tags(save_tags);
        int pages = page_count(tags.size());
        if (page >= pages) page = pages - 1; // the list may have shrunk
        draw_tags(fb, tags, page, voted, field);
        present_frame(fb);
        // Taken before the field handles this pass's input, so Return is judged by the focus the
        // field had when it was drawn.
        bool field_had_focus = field.focused;
        text_field_update(in.mx, in.my, in.buttons, &field);
        if (in.buttons && in.mx >= 176 && in.mx <= 368 && in.my >= 304 && in.my <= 319) break;
        bool on_page_line = in.my >= PAGE_LINE_Y && in.my <= PAGE_LINE_Y + 13;
        if ((in.clicked && on_page_line && in.mx >= 184 && in.mx <= 199) || wheel_steps > 0)
            page = page > 0 ? page - 1 : 0;
        if ((in.clicked && on_page_line && in.mx >= 344 && in.mx <= 359) || wheel_steps < 0)
            page = page + 1 < pages ? page + 1 : page;
        std::string tag;
        const char* action =
            in.clicked ? row_action(tags, page, voted, in.mx, in.my, &tag) : nullptr;
        // A failed action has shown its error; the editor stays open to try again or close.
        if (action && tag_action(fb, action, tag.c_str()) == 0) {
            // A vote is noted only after the request succeeded, so a failed one leaves the buttons
            // in place.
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
        // The field is emptied only once the tag was added; after a failed request the text stays
        // for another try.
        if (add) {
            // A tag the server would refuse is caught here and the text kept to be mended.
            if (!tag_is_valid(field.text)) {
                error_box(fb, 0, INVALID_TAG_TEXT);
            } else if (tag_action(fb, "add", field.text) == 0) {
                text_field_set(&field, "");
                field.cursor = 0;
            }
        }
        // With the field focused, Escape clears and leaves it; without focus it closes the editor.
        if (last_key == KEY_ESCAPE) {
            if (!field.focused) break;
            text_field_set(&field, "");
            field.cursor = 0;
            field.focused = 0;
        }
    }
    // Each way out of the loop is a break, so this runs however the editor is closed.
    dialog_leave();
}
