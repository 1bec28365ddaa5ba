// The server dialogs' pictures and keys where no answer is needed. The network is not started,
// so every request ends at once with 604 "Network Not Available".
#include <gtest/gtest.h>

#include "platform/window.h"
#include <cstring>

#include "app/app_state.h"
#include "net/account.h"
#include "net/server_dialogs.h"
#include "sim/world.h"
#include "support/box_expect.h"
#include "support/input_script.h"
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

TEST_F(AccountDialogs, FailedTagActionClosesTheEditorAtOnce) {
    std::strcpy(save_tags, "fire");
    std::strcpy(login_user, "bob");
    signed_in = 1;
    input_step(200, 105, 1); // vote up on "fire"
    // The error box: entry wait, Return, leave wait. Nothing after it reads the mouse.
    input_step(200, 105, 0);
    input_step(200, 105, 0);
    input_key(KEY_RETURN, 13);
    input_step(0, 0, 0);
    input_start();
    tag_editor(screen);
    EXPECT_EQ(input_steps_used(), 4);
    EXPECT_EQ(input_overruns(), 0);
    EXPECT_STREQ(save_tags, "fire");
    // The box showed the client's code.
    EXPECT_TRUE(shows_error_box(screen, 604, "Network Not Available"));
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
