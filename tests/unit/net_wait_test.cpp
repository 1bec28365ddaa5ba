// The dialogs that wait for the server keep the window drawn, show that they wait, and end the
// wait on Escape or a window close, leaving the world and the account as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/online_browser.h"
#include "net/account.h"
#include "net/http.h"
#include "net/server_dialogs.h"
#include "render/text.h"
#include "sim/particle_ops.h"
#include "sim/world.h"
#include "support/net_scripted_server.h"
#include "platform/window.h"
#include "support/input_script.h"

namespace {

uint32_t screen[SCREEN_WIDTH * SCREEN_HEIGHT];

// Whether the busy box with text is on the screen (its outline's top and bottom rows).
bool shows_busy_box(const char* text) {
    int w = text_advance(text), bx = (SCREEN_WIDTH - (w + 15)) / 2;
    for (int x = bx; x <= bx + w + 15; x++)
        if (screen[180 * SCREEN_WIDTH + x] != 0xC0C0C0u ||
            screen[204 * SCREEN_WIDTH + x] != 0xC0C0C0u)
            return false;
    return true;
}

// Forty polls of waiting, then Escape or a window close.
void script_give_up(bool close_window) {
    for (int i = 0; i < 40; i++) input_step(0, 0, 0);
    if (close_window)
        input_quit();
    else
        input_key(KEY_ESCAPE, 27);
}

bool sign_in_close = false;

struct NetWait : ::testing::Test {
    ScriptedServer silent;
    char old_host[sizeof server_host];

    void SetUp() override {
        input_open_window();
        input_reset();
        ASSERT_EQ(http_startup(nullptr), 0);
        ScriptedReply never;
        never.never_answer = true;
        ASSERT_EQ(scripted_server_start(&silent, {never, never, never, never}), 0);
        std::memcpy(old_host, server_host, sizeof old_host);
        std::string host = scripted_server_host(silent);
        std::strcpy(server_host, host.c_str());
        world_init();
        spawn_particle(-1, 200, 100, WATR);
        wall_grid[40] = WALL_SOLID;
        clear_account();
        std::strcpy(login_user, "carol");
        std::strcpy(login_hash, "0123456789abcdef0123456789abcdef");
        signed_in = 1;
        save_from_server = 1;
        save_is_own = 1;
        std::strcpy(save_id, "42");
        std::strcpy(save_name, "Mine");
        std::strcpy(save_tags, "fire");
        std::memset(screen, 0, sizeof screen);
    }
    void TearDown() override {
        scripted_server_stop(&silent);
        std::memcpy(server_host, old_host, sizeof old_host);
        http_cleanup();
        input_reset();
        clear_account();
        save_from_server = save_is_own = 0;
        save_id[0] = save_name[0] = save_tags[0] = 0;
    }
};

} // namespace

TEST_F(NetWait, EscapeOrAWindowCloseEndsEveryWait) {
    struct Dialog {
        const char* name;
        const char* text; // what the busy box says
        std::function<void()> run;
    } dialogs[] = {
        {"tag", WAITING_TEXT, [] { EXPECT_EQ(tag_action(screen, "add", "water"), 1); }},
        {"delete", WAITING_TEXT, [] { delete_save(screen, "42"); }},
        {"upload", WAITING_TEXT, [] { upload_save(screen); }},
        {"open", "Loading... (Escape cancels)",
         [] { EXPECT_EQ(open_online_save(screen, "7", "Other", "dave"), 1); }},
        {"sign in", WAITING_TEXT,
         [] {
             // The dialog: its wait for release, Return to the password field, Return to send.
             input_reset();
             input_step(0, 0, 0);
             input_step(0, 0, 0);
             input_key(KEY_RETURN, 13);
             input_step(0, 0, 0);
             input_key(KEY_RETURN, 13);
             script_give_up(sign_in_close);
             input_start();
             login_dialog(screen);
         }},
    };
    for (bool close_window : {false, true})
        for (const Dialog& d : dialogs) {
            SCOPED_TRACE(std::string(d.name) + (close_window ? " closed" : " escaped"));
            std::vector<Particle> world(particles, particles + MAX_PARTICLES);
            std::memset(screen, 0, sizeof screen);
            // The user gives up after a while: each poll of the wait takes one step of the
            // script (about 10 ms apart), and the last one brings Escape or a window close.
            if (std::strcmp(d.name, "sign in") != 0) {
                input_reset();
                script_give_up(close_window);
                input_start();
            } else {
                sign_in_close = close_window;
            }
            auto start = std::chrono::steady_clock::now();
            d.run();
            double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_GE(took, 0.3);
            EXPECT_EQ(input_overruns(), 0); // it was the give-up step that ended the wait
            EXPECT_LT(took, 5.0); // far from the 16 s time-out
            EXPECT_TRUE(shows_busy_box(d.text)) << "no error box after a cancel, the wait shown";
            EXPECT_EQ(0, std::memcmp(world.data(), particles, sizeof(Particle) * MAX_PARTICLES));
            EXPECT_EQ(wall_grid[40], WALL_SOLID);
            // The account and the current save are as they were.
            EXPECT_STREQ(login_user, "carol");
            EXPECT_STREQ(login_hash, "0123456789abcdef0123456789abcdef");
            EXPECT_EQ(signed_in, 1);
            EXPECT_STREQ(save_id, "42");
            EXPECT_STREQ(save_tags, "fire");
            input_reset();
        }
    EXPECT_GE(scripted_server_requests(&silent).size(), 1u);
}
