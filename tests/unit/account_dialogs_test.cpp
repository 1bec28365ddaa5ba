// The server dialogs' pictures and keys where no answer is needed. The network is not started,
// so every request ends at once with 604 "Network Not Available".
#include <gtest/gtest.h>

#include "platform/window.h"
#include <cstring>

#include "app/app_state.h"
#include "net/account.h"
#include "net/server_dialogs.h"
#include "sim/world.h"
#include "app/preferences.h"
#include "support/box_expect.h"
#include "render/text.h"
#include "support/input_script.h"
#include "support/storage_helpers.h"
#include "ui/message_box.h"

namespace {

uint32_t screen[SCREEN_WIDTH * SCREEN_HEIGHT];
uint32_t px(int x, int y) {
    return screen[y * SCREEN_WIDTH + x];
}

bool dark(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (px(x, y) & 0xF0F0F0) return false;
    return true;
}

class AccountDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        input_open_window();
        input_reset();
        world_init();
        clear_account();
        save_from_server = 1;
        save_is_own = 0;
        std::strcpy(save_id, "7");
        std::strcpy(save_name, "Sim");
        save_tags[0] = 0;
        for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; i++)
            screen[i] = 0xFFFFFF;
    }
    void TearDown() override {
        input_reset();
        clear_account();
        save_from_server = 0;
        save_id[0] = save_name[0] = save_tags[0] = 0;
    }
};

} // namespace

TEST(DimFramebuffer, EveryChannelTimes63Over256) {
    static uint32_t fb[SCREEN_WIDTH * SCREEN_HEIGHT];
    fb[0] = 0xFFFFFF;
    fb[1] = 0x804020;
    fb[2] = 0x030405;
    dim_framebuffer(fb);
    EXPECT_EQ(fb[0], 0x3E3E3Eu);
    EXPECT_EQ(fb[1], (uint32_t)((0x80 * 63 >> 8) << 16 | (0x40 * 63 >> 8) << 8 | (0x20 * 63 >> 8)));
    EXPECT_EQ(fb[2], 0x000001u);
}

TEST_F(AccountDialogs, TagEditorWithoutTagsShowsOnlyTitleFieldAndClose) {
    input_step(0, 0, 0);
    input_key(KEY_ESCAPE, 27);  // no focus: closes
    input_step(0, 0, 0);        // the leave wait
    input_start();
    tag_editor(screen);
    EXPECT_EQ(input_overruns(), 0);
    EXPECT_EQ(px(176, 64), 0xC0C0C0u);    // box
    EXPECT_EQ(px(184, 280), 0xC0C0C0u);   // new-tag row
    EXPECT_EQ(px(176, 304), 0xC0C0C0u);   // Close
    EXPECT_TRUE(dark(177, 90, 367, 276)); // no rows
    EXPECT_EQ(px(0, 0), 0x3E3E3Eu);       // dimmed once around it
}

TEST_F(AccountDialogs, TagEditorButtonsByStanding) {
    std::strcpy(save_tags, "fire water");
    struct Case {
        int own, admin;
        bool del, vote;
    } cases[] = {{0, 0, false, true}, {1, 0, true, false}, {0, 1, true, true}, {1, 1, true, true}};
    for (const Case& c : cases) {
        save_is_own = c.own;
        is_admin = c.admin;
        for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; i++)
            screen[i] = 0;
        input_reset();
        input_step(0, 0, 0);
        input_key(KEY_ESCAPE, 27);
        input_step(0, 0, 0);
        input_start();
        tag_editor(screen);
        int d = (c.own || c.admin) ? 14 : 0;
        // Row 1 (band 114..127): delete icon at 196, vote icons from 196 + d.
        EXPECT_EQ(!dark(194, 115, 207, 126), c.del || c.vote) << c.own << c.admin;
        EXPECT_EQ(!dark(196 + d + 14, 115, 207 + d + 14, 126), c.vote) << c.own << c.admin;
        // The tag text moves right by d.
        EXPECT_FALSE(dark(224 + d, 116, 224 + d + 4, 125));
        if (d && !c.vote) {
            EXPECT_TRUE(dark(224, 116, 224 + d - 3, 125));
        }
    }
}

TEST_F(AccountDialogs, TagEditorPagesTagsThatDoNotFitAndStaysInsideItsBox) {
    // 25 tags and one longer than a row: ten rows a page, three pages.
    std::string tags;
    for (int i = 0; i < 25; i++)
        tags += "t" + std::to_string(i) + " ";
    tags += std::string(60, 'W');
    std::strcpy(save_tags, tags.c_str());
    is_admin = 1; // delete and vote icons: the narrowest room for the text
    struct Case {
        int next_clicks;
        const char* first_row;
        bool prev_arrow, next_arrow;
    } cases[] = {{0, "t0", false, true},
                 {1, "t10", true, true},
                 {2, "t20", true, false},
                 {3, "t20", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next_clicks);
        for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; i++)
            screen[i] = 0xFFFFFF;
        input_reset();
        input_step(0, 0, 0);
        for (int k = 0; k < c.next_clicks; k++) {
            input_step(350, 262, 1); // the next-page arrow
            input_step(350, 262, 0);
        }
        input_step(300, 200, 0);
        input_key(KEY_ESCAPE, 27);
        input_step(0, 0, 0);
        input_start();
        tag_editor(screen);
        EXPECT_EQ(input_overruns(), 0);
        // Nothing outside the box changed from the dimmed picture.
        for (int y = 0; y < SCREEN_HEIGHT; y++)
            for (int x = 0; x < SCREEN_WIDTH; x++)
                if (x < 176 || x > 368 || y < 64 || y > 320) {
                    ASSERT_EQ(px(x, y), 0x3E3E3Eu) << x << "," << y;
                }
        // No row runs into the new-tag row or past the box's right side.
        for (int y = 272; y < 280; y++)
            for (int x = 177; x < 368; x++)
                ASSERT_EQ(px(x, y), 0u) << x << "," << y;
        for (int y = 98; y < 272; y++)
            for (int x = 362; x < 368; x++)
                ASSERT_EQ(px(x, y), 0u) << x << "," << y;
        // The first row shows the page's first tag, drawn as on a black ground.
        static uint32_t alone[SCREEN_WIDTH * SCREEN_HEIGHT];
        std::memset(alone, 0, sizeof alone);
        draw_text(alone, 238, 100, c.first_row, 192, 192, 192, 255);
        for (int y = 100; y < 110; y++)
            for (int x = 238; x < 238 + text_advance(c.first_row) + 4; x++)
                ASSERT_EQ(px(x, y), alone[y * SCREEN_WIDTH + x]) << x << "," << y;
        EXPECT_EQ(!dark(186, 259, 197, 269), c.prev_arrow);
        EXPECT_EQ(!dark(346, 259, 357, 269), c.next_arrow);
        EXPECT_FALSE(dark(230, 260, 310, 269)); // "page n of 3"
    }
}

TEST_F(AccountDialogs, TagEditorRefusesAnInvalidTagNamingTheAllowedCharacters) {
    EXPECT_LE(text_width(INVALID_TAG_TEXT), 392 - 160);
    const std::string longest(32, 'a');
    struct Case {
        const char* tag;
        bool valid;
    } cases[] = {{"fire", true},          {"a_b.c-9", true},      {"", false},
                 {"two words", false},    {"caf\xC3\xA9", false}, {"x!", false},
                 {longest.c_str(), true}, {"a/b", false}};
    for (const Case& c : cases)
        EXPECT_EQ(tag_is_valid(c.tag), c.valid) << c.tag;
    std::string too_long(33, 'a');
    EXPECT_FALSE(tag_is_valid(too_long.c_str()));

    std::strcpy(save_tags, "fire");
    input_step(250, 288, 1); // focus the new-tag field
    input_step(250, 288, 0);
    input_step(250, 288, 0);
    input_key(KEY_X, 'x');
    input_step(250, 288, 0);
    input_key(KEY_1, '!');
    input_step(250, 288, 0);
    input_key(KEY_RETURN, 13); // add "x!": refused before anything is sent
    input_step(0, 0, 0);        // the error box: its wait for release,
    input_step(0, 0, 0);
    input_key(KEY_RETURN, 13); // dismissed,
    input_step(0, 0, 0);        // its leave wait
    input_step(0, 0, 0);        // the editor again, its field still holding the text
    input_step(200, 310, 1);    // Close
    input_step(0, 0, 0);
    input_start();
    tag_editor(screen);
    EXPECT_EQ(input_steps_used(), 11); // every step: the editor went on after the box
    EXPECT_EQ(input_overruns(), 0);
    EXPECT_STREQ(save_tags, "fire");
    EXPECT_FALSE(dark(201, 286, 220, 295)); // "x!" kept in the field to be mended
    // The box named the rule, without an HTTP status: nothing was sent.
    static uint32_t box[SCREEN_WIDTH * SCREEN_HEIGHT];
    std::memset(box, 0, sizeof box);
    input_reset();
    input_step(0, 0, 0);
    input_start();
    error_box(box, 0, INVALID_TAG_TEXT);
    int white = 0;
    for (int x = 160; x < 392; x++)
        for (int y = 188; y < 198; y++)
            white += box[y * SCREEN_WIDTH + x] == 0xFFFFFFu;
    EXPECT_GT(white, 50);
}

TEST_F(AccountDialogs, TagEditorEscapeEmptiesTheFocusedFieldFirst) {
    input_step(250, 288, 1); // focus the new-tag field
    input_step(250, 288, 0);
    input_step(250, 288, 0);
    input_key(KEY_X, 'x');
    input_step(250, 288, 0);
    input_key(KEY_ESCAPE, 27); // empties and unfocuses
    input_step(250, 288, 0);
    input_key(KEY_RETURN, 13); // no focus: Return closes without adding
    input_step(0, 0, 0);
    input_start();
    tag_editor(screen);
    EXPECT_EQ(input_overruns(), 0);
    EXPECT_STREQ(save_tags, "");
    // The field shows only its grey placeholder: no white text, no caret.
    for (int y = 280; y <= 296; y++)
        for (int x = 199; x <= 358; x++)
            ASSERT_NE(px(x, y), 0xFFFFFFu) << x << "," << y;
}

TEST_F(AccountDialogs, SignOutForgetsTheAccountAndTheStoredCredential) {
    ScratchDir scratch;
    struct Case {
        int key;
        int signed_out;
    } cases[] = {{KEY_RETURN, 1}, {KEY_ESCAPE, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::strcpy(login_user, "bob");
        std::strcpy(login_hash, "0123456789abcdef0123456789abcdef");
        signed_in = 1;
        is_admin = 1;
        write_preferences_file("granulon.def", 0);
        input_reset();
        input_step(0, 0, 0); // the box's wait for release
        input_step(0, 0, 0);
        input_key(c.key, c.key == KEY_RETURN ? 13 : 27);
        input_step(0, 0, 0);
        input_start();
        EXPECT_EQ(sign_out_dialog(screen), c.signed_out);
        EXPECT_TRUE(
            shows_confirm_box(screen, "Sign out?", "You are signed in as bob.", "Sign out"));
        if (c.signed_out) write_preferences_file("granulon.def", 0);
        EXPECT_EQ(signed_in, !c.signed_out);
        EXPECT_EQ(is_admin, !c.signed_out);
        // The next start reads back what the file holds.
        read_preferences_file("granulon.def");
        EXPECT_STREQ(login_user, c.signed_out ? "" : "bob");
        EXPECT_EQ(signed_in, !c.signed_out);
        std::vector<uint8_t> file = storage_read_file("granulon.def");
        std::string bytes(file.begin(), file.end());
        EXPECT_EQ(bytes.find("bob") == std::string::npos, c.signed_out != 0);
    }
}

TEST_F(AccountDialogs, FailedTagActionKeepsTheEditorOpen) {
    std::strcpy(save_tags, "fire");
    std::strcpy(login_user, "bob");
    signed_in = 1;
    input_step(200, 105, 1); // vote up on "fire"
    // The error box: entry wait, Return, leave wait.
    input_step(200, 105, 0);
    input_step(200, 105, 0);
    input_key(KEY_RETURN, 13);
    input_step(0, 0, 0);
    // The box showed the client's code, and the editor is back: Close ends it.
    input_step(0, 0, 0);
    input_step(200, 310, 1);
    input_step(200, 310, 0);
    input_start();
    tag_editor(screen);
    EXPECT_EQ(input_steps_used(), 7);
    EXPECT_EQ(input_overruns(), 0);
    EXPECT_STREQ(save_tags, "fire");
    EXPECT_EQ(px(176, 64), 0xC0C0C0u); // the editor was drawn again after the box
}

TEST_F(AccountDialogs, SaveDialogDrawsThePreviewOfTheWorld) {
    // A wall cell in the top-left corner shows as grey at the preview's corner (factor 4).
    wall_grid[0] = WALL_SOLID;
    input_step(0, 0, 0);
    input_step(0, 0, 0);
    input_key(KEY_ESCAPE, 27);
    input_step(0, 0, 0);
    input_key(KEY_ESCAPE, 27);
    input_start();
    EXPECT_EQ(save_dialog(screen), 0);
    EXPECT_EQ(px(204, 154), 0x808080u);
    EXPECT_EQ(px(205, 155), 0u);
    EXPECT_EQ(px(202, 152), 0x808080u); // preview frame
    EXPECT_EQ(px(176, 110), 0xC0C0C0u);
    EXPECT_STREQ(save_name, "Sim");
}

TEST_F(AccountDialogs, SaveDialogOwnershipDecidesNewOrSame) {
    struct Case {
        int own;
        const char* typed;
        int result;
        const char* id_after;
    } cases[] = {{1, "", 1, "7"}, {0, "", 2, ""}, {1, "2", 2, ""}};
    for (const Case& c : cases) {
        save_is_own = c.own;
        std::strcpy(save_id, "7");
        std::strcpy(save_tags, "t");
        std::strcpy(save_name, "Sim");
        input_reset();
        input_step(0, 0, 0);
        for (const char* p = c.typed; *p; p++) {
            input_step(0, 0, 0);
            input_key(*p, *p);
        }
        input_step(0, 0, 0);
        input_key(KEY_RETURN, 13);
        input_start();
        EXPECT_EQ(save_dialog(screen), c.result) << c.own << c.typed;
        EXPECT_STREQ(save_id, c.id_after);
        EXPECT_STREQ(save_tags, c.result == 2 ? "" : "t");
        EXPECT_EQ(save_is_own, 1);
        EXPECT_EQ(save_from_server, 1);
    }
}

TEST_F(AccountDialogs, LoginFailureWithoutNetworkSignsOut) {
    std::strcpy(login_user, "bob");
    std::strcpy(login_hash, "0123456789abcdef0123456789abcdef");
    signed_in = 1;
    input_step(0, 0, 0);
    input_step(190, 180, 1); // the user icon submits
    input_step(0, 0, 0);     // the error box
    input_step(0, 0, 0);
    input_key(KEY_ESCAPE, 27);
    input_step(0, 0, 0);
    input_start();
    login_dialog(screen);
    EXPECT_EQ(input_overruns(), 0);
    EXPECT_EQ(signed_in, 0);
    EXPECT_STREQ(login_user, "");
    EXPECT_STREQ(login_hash, "");
}
