// The sign-in, save, tag and delete operations and the online browser against the reference
// server on 127.0.0.1, with the dialogs driven through the window's input queue.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/window.h"
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/online_browser.h"
#include "net/account.h"
#include "net/auth_request.h"
#include "net/md5.h"
#include "net/server_dialogs.h"
#include "net/server_url.h"
#include "platform/clock.h"
#include "sim/particle_ops.h"
#include "sim/world.h"
#include "storage/save_format.h"
#include "storage/thumb_cache.h"
#include "support/box_expect.h"
#include "support/input_script.h"
#include "support/storage_helpers.h"
#include "support/test_server.h"
#include "tools/signs.h"
#include "ui/message_box.h"

namespace {

uint32_t screen[SCREEN_WIDTH * SCREEN_HEIGHT];

void reset_identity() {
    clear_account();
    save_from_server = 0;
    save_is_own = 0;
    save_id[0] = save_name[0] = save_tags[0] = 0;
    opened_save.clear();
    browser_query[0] = 0;
    browser_own = browser_by_date = browser_page = 0;
}

int count_type(int type) {
    int n = 0;
    for (int i = 0; i < MAX_PARTICLES; i++)
        if (particles[i].type == type) n++;
    return n;
}

// Types a text into the focused field, one key per script step.
void type_text(const char* text, int x = 0, int y = 0) {
    for (const char* p = text; *p; p++) {
        input_step(x, y, 0);
        int sym = (*p >= 'A' && *p <= 'Z') ? *p - 'A' + 'a' : *p;
        input_key(sym, *p);
    }
}

TestServer start_server_with_users() {
    TestServer s;
    EXPECT_EQ(test_server_start(&s), 0);
    EXPECT_EQ(test_server_add_user(s, "alice", "secret"), 0);
    EXPECT_EQ(test_server_add_user(s, "bob", "hunter2"), 0);
    EXPECT_EQ(test_server_add_user(s, "root", "toor", true), 0);
    return s;
}

// One server for the whole file: every test works on saves of titles of its own. Tests that
// count what a whole search finds use OnlineFreshServer.
class OnlineServer : public ::testing::Test {
  protected:
    static TestServer shared;
    TestServer* server = &shared;

    static void SetUpTestSuite() { shared = start_server_with_users(); }
    static void TearDownTestSuite() { test_server_stop(&shared); }

    void SetUp() override {
        input_open_window();
        input_reset();
        ASSERT_GT(server->pid, 0);
        std::strcpy(server_host, server->host.c_str());
        ASSERT_EQ(http_startup(nullptr), 0);
        storage_reset_world();
        reset_identity();
        thumb_cache_clear();
        std::memset(screen, 0, sizeof screen);
    }

    void TearDown() override {
        http_cleanup();
        clock_set_source(nullptr);
        input_reset();
        reset_identity();
    }

    void sign_in_as(const char* user, const char* password) {
        ServerError err;
        ASSERT_EQ(sign_in(user, password, &err), 0) << err.message;
    }

    // A small world with some water and a stone wall, uploaded as a new simulation.
    std::string upload_world(const char* name, int water = 30) {
        storage_reset_world();
        for (int i = 0; i < water; i++)
            storage_put_particle(i, WATR, 100.0f + i, 200.0f);
        storage_put_particle(water, STNE, 50, 50);
        std::strcpy(save_name, name);
        save_id[0] = 0;
        save_is_own = 1;
        ServerError err;
        EXPECT_EQ(upload_current_save(&err), 0) << err.message;
        return save_id;
    }

    // Runs browser frames with the pointer resting at (x, y) until pred holds (or 5 s pass).
    bool frames_until(OnlineBrowser& b, const std::function<bool()>& pred, int x = 2, int y = 2) {
        input_reset();
        input_set_mouse(x, y, 0);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            int open;
            if (browser_frame(screen, &b, &open) != BROWSER_GO_ON) return false;
            if (pred()) return true;
        }
        return false;
    }

    bool search_done(OnlineBrowser& b) {
        return frames_until(b, [&] { return b.last.valid && !b.in_flight; });
    }

    bool thumbs_done(OnlineBrowser& b) {
        return frames_until(b, [&] {
            if (b.in_flight || !b.last.valid) return false;
            for (int i = 0; i < std::min(b.result_count, b.capacity); i++)
                if (!search_results[i].has_thumb) return false;
            return true;
        });
    }

    // One browser frame driven by the script queued with input_step: its first step is the
    // frame's own mouse read, the rest go to the dialogs the frame opens.
    int scripted_frame(OnlineBrowser& b, int* open) {
        input_start();
        return browser_frame(screen, &b, open);
    }
};

TestServer OnlineServer::shared;

class OnlineFreshServer : public OnlineServer {
  protected:
    TestServer own;
    void SetUp() override {
        own = start_server_with_users();
        server = &own;
        OnlineServer::SetUp();
    }
    void TearDown() override {
        OnlineServer::TearDown();
        test_server_stop(&own);
    }
};

} // namespace

TEST_F(OnlineServer, SignInThroughTheDialog) {
    std::strcpy(login_user, "alice");
    input_reset();
    input_step(0, 0, 0); // the entry wait
    input_step(0, 0, 0); // Return in the user field moves to the password
    input_key(KEY_RETURN, 13);
    type_text("secret");
    input_step(0, 0, 0);
    input_key(KEY_RETURN, 13);  // Return in the password field signs in
    input_step(0, 0, 0);        // the leave wait
    input_start();
    login_dialog(screen);
    EXPECT_EQ(input_overruns(), 0);
    EXPECT_EQ(signed_in, 1);
    EXPECT_EQ(is_admin, 0);
    EXPECT_STREQ(login_user, "alice");
    char hash[33];
    md5_hex("secret", 0, hash);
    EXPECT_STREQ(login_hash, hash);
}

TEST_F(OnlineServer, SignInButtonClickAsAdministrator) {
    input_reset();
    input_step(0, 0, 0);
    type_text("root");
    input_step(250, 200, 1); // click into the password field
    input_step(250, 200, 0);
    type_text("toor");
    input_step(300, 222, 1); // Sign in
    input_step(300, 222, 0);
    input_start();
    login_dialog(screen);
    EXPECT_EQ(input_overruns(), 0);
    EXPECT_EQ(signed_in, 1);
    EXPECT_EQ(is_admin, 1);
    EXPECT_STREQ(login_user, "root");
}

TEST_F(OnlineServer, BadPasswordShowsTheServersTextAndSignsOut) {
    sign_in_as("alice", "secret");
    save_is_own = 1;
    input_reset();
    input_step(0, 0, 0);
    input_step(250, 200, 1);
    input_step(250, 200, 0);
    type_text("wrong");
    input_step(0, 0, 0);
    input_key(KEY_RETURN, 13);
    // The error box: its entry wait, then Return dismisses it, then its leave wait.
    input_step(0, 0, 0);
    input_step(0, 0, 0);
    input_key(KEY_RETURN, 13);
    input_step(0, 0, 0);
    input_start();
    login_dialog(screen);
    EXPECT_EQ(input_overruns(), 0);
    EXPECT_EQ(signed_in, 0);
    EXPECT_STREQ(login_user, "");
    EXPECT_STREQ(login_hash, "");
    EXPECT_EQ(save_is_own, 0);
    // What the box showed: the same as an error box with the server's text.
    static uint32_t expect[SCREEN_WIDTH * SCREEN_HEIGHT];
    std::memcpy(expect, screen, sizeof expect);
    input_reset();
    input_step(0, 0, 0);
    input_start(); // the script runs out: the box closes on the quit request
    error_box(expect, 0, "Bad password");
    for (int y = 161; y < 224; y++)
        for (int x = 151; x < 394; x++)
            ASSERT_EQ(screen[y * SCREEN_WIDTH + x], expect[y * SCREEN_WIDTH + x]) << x << "," << y;
}

TEST_F(OnlineServer, EscapeClosesTheLoginDialogWithoutChange) {
    sign_in_as("alice", "secret");
    input_reset();
    input_step(0, 0, 0);
    input_step(0, 0, 0);
    input_key(KEY_ESCAPE, 27); // the user field loses the focus
    input_step(0, 0, 0);
    input_key(KEY_ESCAPE, 27); // closes
    input_start();
    login_dialog(screen);
    EXPECT_EQ(input_overruns(), 0);
    EXPECT_EQ(signed_in, 1);
    EXPECT_STREQ(login_user, "alice");
}

TEST_F(OnlineServer, SaveDialogThenUploadKeepsTheIdUnderTheSameName) {
    sign_in_as("alice", "secret");
    storage_put_particle(0, WATR, 10, 10);
    input_reset();
    input_step(0, 0, 0);
    type_text("Tower");
    input_step(0, 0, 0);
    input_key(KEY_RETURN, 13);
    input_start();
    ASSERT_EQ(save_dialog(screen), 2);
    EXPECT_STREQ(save_name, "Tower");
    EXPECT_EQ(save_from_server, 1);
    EXPECT_EQ(save_is_own, 1);
    EXPECT_STREQ(save_id, "");
    upload_save(screen);
    ASSERT_STRNE(save_id, "");
    std::string first = save_id;
    EXPECT_EQ(opened_save.size() > 12 && std::memcmp(opened_save.data(), "fuCK", 4) == 0, true);

    // Same name, own simulation: result 1, the id stays and the server updates that save.
    input_reset();
    input_step(0, 0, 0);
    input_step(300, 265, 1); // "Save simulation"
    input_start();
    ASSERT_EQ(save_dialog(screen), 1);
    EXPECT_EQ(save_id, first);
    storage_put_particle(1, OIL, 20, 10);
    upload_save(screen);
    EXPECT_EQ(save_id, first);
    HttpResult got = http_get(server_url(("/granulon/saves/" + first).c_str()).c_str());
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.body, opened_save);

    // A new name starts a new simulation.
    input_reset();
    input_step(0, 0, 0);
    input_step(0, 0, 0);
    input_key(KEY_BACKSPACE, 8, KEYMOD_LCTRL); // Ctrl+Backspace empties the field
    type_text("Other");
    input_step(0, 0, 0);
    input_key(KEY_RETURN, 13);
    input_start();
    ASSERT_EQ(save_dialog(screen), 2);
    EXPECT_STREQ(save_id, "");
    upload_save(screen);
    EXPECT_STRNE(save_id, "");
    EXPECT_NE(save_id, first);
}

TEST_F(OnlineServer, SaveDialogCancelAndEmptyName) {
    std::strcpy(save_name, "Kept");
    std::strcpy(save_id, "12");
    save_is_own = 1;
    struct Case {
        std::function<void()> script;
    } cases[] = {
        {[] { // Escape with the focus only removes it; the second closes
            input_step(0, 0, 0);
            input_step(0, 0, 0);
            input_key(KEY_ESCAPE, 27);
            input_step(0, 0, 0);
            input_key(KEY_ESCAPE, 27);
        }},
        {[] { // an emptied name saves nothing
            input_step(0, 0, 0);
            input_step(0, 0, 0);
            input_key(KEY_BACKSPACE, 8, KEYMOD_LCTRL);
            input_step(0, 0, 0);
            input_key(KEY_RETURN, 13);
        }},
        {[] { input_step(0, 0, 0); }}, // the window closes
    };
    for (Case& c : cases) {
        input_reset();
        c.script();
        input_start();
        EXPECT_EQ(save_dialog(screen), 0);
        EXPECT_STREQ(save_name, "Kept");
        EXPECT_STREQ(save_id, "12");
    }
}

TEST_F(OnlineServer, UploadRefusedKeepsTheBuiltSaveForReload) {
    // Nobody signed in: the server refuses, the error box shows it, the save is kept anyway.
    storage_put_particle(0, DUST, 5, 5);
    std::strcpy(save_name, "x");
    input_reset();
    input_step(0, 0, 0);
    input_start();
    upload_save(screen);
    EXPECT_FALSE(opened_save.empty());
    EXPECT_STREQ(save_id, "");
    EXPECT_EQ(save_is_own, 0);
}

TEST_F(OnlineServer, TagsVotesAndDeletion) {
    sign_in_as("alice", "secret");
    std::string id = upload_world("Tagged");
    save_from_server = 1;
    ASSERT_EQ(tag_action(screen, "add", "fire"), 0);
    ASSERT_EQ(tag_action(screen, "add", "water"), 0);
    EXPECT_STREQ(save_tags, "fire water");

    // The owner cannot vote: the error box, result 1, tags unchanged.
    input_reset();
    input_step(0, 0, 0);
    input_start();
    EXPECT_EQ(tag_action(screen, "vote", "fire"), 1);
    EXPECT_STREQ(save_tags, "fire water");

    sign_in_as("bob", "hunter2");
    save_is_own = 0;
    input_reset(); // the error box's closing quit request must not cancel the next wait
    EXPECT_EQ(tag_action(screen, "vote", "fire"), 0);
    EXPECT_EQ(tag_action(screen, "down", "water"), 0);
    input_reset();
    input_step(0, 0, 0);
    input_start();
    EXPECT_EQ(tag_action(screen, "delete", "fire"), 1); // not bob's simulation

    // bob cannot delete alice's simulation; alice can.
    input_reset();
    input_step(0, 0, 0);
    input_start();
    delete_save(screen, id.c_str());
    EXPECT_EQ(http_get(server_url(("/granulon/saves/" + id).c_str()).c_str()).status, 200);
    sign_in_as("alice", "secret");
    input_reset();
    delete_save(screen, id.c_str());
    EXPECT_EQ(http_get(server_url(("/granulon/saves/" + id).c_str()).c_str()).status, 404);
}

TEST_F(OnlineServer, TagEditorDeletesAndAddsForTheOwner) {
    sign_in_as("alice", "secret");
    upload_world("Editor");
    save_from_server = 1;
    ASSERT_EQ(tag_action(screen, "add", "fire"), 0);
    ASSERT_EQ(tag_action(screen, "add", "water"), 0);
    input_reset();
    input_step(200, 105, 1); // delete icon of row 0 (band 98..111)
    input_step(200, 105, 0);
    input_step(250, 288, 1); // into the new-tag field
    input_step(250, 288, 0);
    type_text("lava");
    input_step(250, 288, 0);
    input_key(KEY_RETURN, 13);  // adds
    input_step(300, 310, 1);    // Close, held
    input_step(300, 310, 0);    // the leave wait
    input_start();
    tag_editor(screen);
    EXPECT_EQ(input_overruns(), 0);
    EXPECT_STREQ(save_tags, "lava water"); // the server lists equal scores alphabetically
}

TEST_F(OnlineServer, TagEditorVoteHidesTheButtonsForAVisitor) {
    sign_in_as("alice", "secret");
    upload_world("Votes");
    ASSERT_EQ(tag_action(screen, "add", "aaa"), 0);
    ASSERT_EQ(tag_action(screen, "add", "zzz"), 0);
    sign_in_as("bob", "hunter2");
    save_is_own = 0;
    save_from_server = 1;
    // Vote "aaa" (row 0) up, then click where its down button was: had it still been there,
    // "aaa" would fall below "zzz" in the server's list.
    input_reset();
    input_step(200, 105, 1);
    input_step(200, 105, 0);
    input_step(214, 105, 1);
    input_step(214, 105, 0);
    input_step(0, 0, 0);
    input_key(KEY_ESCAPE, 27);
    input_step(0, 0, 0);
    input_start();
    tag_editor(screen);
    EXPECT_EQ(input_overruns(), 0);
    EXPECT_STREQ(save_tags, "aaa zzz");
    // The last frame drawn: row 0 has no buttons left, row 1 still has them.
    auto dark = [](int x0, int x1, int y0, int y1) {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                if (screen[y * SCREEN_WIDTH + x] & 0xF0F0F0) return false;
        return true;
    };
    EXPECT_TRUE(dark(194, 221, 99, 111));
    EXPECT_FALSE(dark(194, 221, 115, 127));
    // " - voted!" follows "aaa" in green.
    bool green = false;
    for (int y = 100; y < 110; y++)
        for (int x = 224; x < 360; x++)
            if (screen[y * SCREEN_WIDTH + x] == 0x30C030u) green = true;
    EXPECT_TRUE(green);
}

TEST_F(OnlineServer, BrowserFindsOpensAndLoadsASave) {
    sign_in_as("alice", "secret");
    std::string id = upload_world("Waterfall", 40);
    ASSERT_EQ(tag_action(screen, "add", "wet"), 0);
    upload_world("Desert", 5);
    storage_reset_world();
    reset_identity();
    sign_in_as("bob", "hunter2");

    std::strcpy(browser_query, "Waterfall");
    OnlineBrowser b;
    browser_begin(&b);
    ASSERT_TRUE(thumbs_done(b));
    ASSERT_EQ(b.result_count, 1);
    EXPECT_EQ(b.capacity, 20);
    EXPECT_EQ(search_results[0].id, id);
    EXPECT_EQ(search_results[0].title, "Waterfall");
    EXPECT_EQ(search_results[0].author, "alice");
    ASSERT_TRUE(search_results[0].has_thumb);
    ASSERT_GE(search_results[0].thumb.size(), 8u);
    EXPECT_EQ(std::memcmp(search_results[0].thumb.data(), "ShIt", 4), 0);
    // The thumbnail went into the cache under its id.
    std::vector<uint8_t> cached;
    EXPECT_EQ(thumb_cache_get(id.c_str(), cached), 0);
    EXPECT_EQ(cached, search_results[0].thumb);

    // A click on the save opens it.
    SaveCell cell = save_cell(0, false);
    input_reset();
    input_step(cell.X - 40, cell.T + 30, 1);
    int open;
    ASSERT_EQ(scripted_frame(b, &open), BROWSER_OPEN);
    EXPECT_EQ(open, 0);
    SearchResult chosen = search_results[open];
    browser_end(&b);
    EXPECT_STREQ(browser_query, "Waterfall");
    EXPECT_TRUE(search_results[0].id.empty());
    ASSERT_EQ(
        open_online_save(screen, chosen.id.c_str(), chosen.title.c_str(), chosen.author.c_str()),
        0);
    EXPECT_EQ(count_type(WATR), 40);
    EXPECT_EQ(count_type(STNE), 1);
    EXPECT_EQ(save_from_server, 1);
    EXPECT_EQ(save_is_own, 0); // bob opened alice's save
    EXPECT_EQ(std::string(save_id), id);
    EXPECT_STREQ(save_name, "Waterfall");
    EXPECT_STREQ(save_tags, "wet");
    ASSERT_FALSE(opened_save.empty());

    // Reload puts the opened save back after the world was erased.
    storage_reset_world();
    EXPECT_EQ(load_save(opened_save.data(), opened_save.size(), 1, 0, 0), LOAD_OK);
    EXPECT_EQ(count_type(WATR), 40);
}

TEST_F(OnlineServer, EnterOpensTheOnlyResultAndTheOwnerOwnsIt) {
    sign_in_as("alice", "secret");
    std::string id = upload_world("Lonely");
    storage_reset_world();
    reset_identity();
    sign_in_as("alice", "secret");
    std::strcpy(browser_query, "Lonely");
    OnlineBrowser b;
    browser_begin(&b);
    ASSERT_TRUE(search_done(b));
    ASSERT_EQ(b.result_count, 1);
    input_reset();
    push_key(KEY_RETURN, 13);
    int open;
    ASSERT_EQ(browser_frame(screen, &b, &open), BROWSER_OPEN);
    EXPECT_EQ(open, 0);
    SearchResult chosen = search_results[0];
    browser_end(&b);
    ASSERT_EQ(
        open_online_save(screen, chosen.id.c_str(), chosen.title.c_str(), chosen.author.c_str()),
        0);
    EXPECT_EQ(save_is_own, 1);
    EXPECT_STREQ(save_tags, ""); // no tags: an empty answer
}

TEST_F(OnlineServer, BrowserDeletesAnOwnSaveAfterConfirmation) {
    sign_in_as("alice", "secret");
    std::string keep = upload_world("Doomed one");
    std::string gone = upload_world("Doomed two");
    std::strcpy(browser_query, "Doomed");
    browser_by_date = 1; // newest first
    OnlineBrowser b;
    browser_begin(&b);
    ASSERT_TRUE(search_done(b));
    ASSERT_EQ(b.result_count, 2);
    int victim = search_results[0].id == gone ? 0 : 1;
    SaveCell cell = save_cell(victim, false);
    // Click the delete button; the confirmation box reads the next steps: Return confirms.
    input_reset();
    input_step(cell.X + 3, cell.T + 3, 1);
    input_step(cell.X + 3, cell.T + 3, 0); // the box's entry wait
    input_step(cell.X + 3, cell.T + 3, 0);
    input_key(KEY_RETURN, 13);
    input_step(cell.X + 3, cell.T + 3, 0); // its leave wait
    int open;
    EXPECT_EQ(scripted_frame(b, &open), BROWSER_GO_ON);
    EXPECT_EQ(input_overruns(), 0);
    EXPECT_EQ(http_get(server_url(("/granulon/saves/" + gone).c_str()).c_str()).status, 404);
    // The view is searched again at once.
    ASSERT_TRUE(search_done(b));
    ASSERT_EQ(b.result_count, 1);
    EXPECT_EQ(search_results[0].id, keep);
    browser_end(&b);
}

TEST_F(OnlineServer, DeletingWhileASearchRunsLetsItFinishFirst) {
    sign_in_as("alice", "secret");
    upload_world("Racing one");
    std::string gone = upload_world("Racing two");
    std::strcpy(browser_query, "Racing");
    OnlineBrowser b;
    browser_begin(&b);
    ASSERT_TRUE(search_done(b));
    ASSERT_EQ(b.result_count, 2);
    // Asking for page 1 keeps the shown saves while its search is sent...
    browser_page = 1;
    b.frames = 100;
    int open;
    input_reset();
    input_set_mouse(300, 300, 0);
    browser_frame(screen, &b, &open); // sends
    browser_frame(screen, &b, &open); // composes: the record is busy from now on
    ASSERT_TRUE(b.in_flight);
    ASSERT_NE(b.search->state, (uint32_t)HTTP_COMPOSE);
    ASSERT_NE(b.search->state, (uint32_t)HTTP_RESOLVE);
    // ...and a deletion confirmed before it is answered must not restart the busy request.
    int victim = search_results[0].id == gone ? 0 : 1;
    SaveCell cell = save_cell(victim, false);
    input_reset();
    input_step(cell.X + 3, cell.T + 3, 1);
    input_step(cell.X + 3, cell.T + 3, 0);
    input_step(cell.X + 3, cell.T + 3, 0);
    input_key(KEY_RETURN, 13);
    input_step(cell.X + 3, cell.T + 3, 0);
    EXPECT_EQ(scripted_frame(b, &open), BROWSER_GO_ON);
    EXPECT_EQ(http_get(server_url(("/granulon/saves/" + gone).c_str()).c_str()).status, 404);
    ASSERT_TRUE(search_done(b));
    EXPECT_EQ(b.last.page, 1);
    EXPECT_EQ(b.result_count, 0);
    browser_end(&b);
}

TEST_F(OnlineServer, CancelledDeletionKeepsTheSave) {
    sign_in_as("alice", "secret");
    std::string id = upload_world("Survivor");
    std::strcpy(browser_query, "Survivor");
    OnlineBrowser b;
    browser_begin(&b);
    ASSERT_TRUE(search_done(b));
    SaveCell cell = save_cell(0, false);
    input_reset();
    input_step(cell.X + 3, cell.T + 3, 1);
    input_step(cell.X + 3, cell.T + 3, 0);
    input_step(cell.X + 3, cell.T + 3, 0);
    input_key(KEY_ESCAPE, 27);
    input_step(cell.X + 3, cell.T + 3, 0);
    int open;
    EXPECT_EQ(scripted_frame(b, &open), BROWSER_GO_ON);
    EXPECT_EQ(http_get(server_url(("/granulon/saves/" + id).c_str()).c_str()).status, 200);
    browser_end(&b);
}

TEST_F(OnlineFreshServer, FrontPagePagingAndTagCloud) {
    sign_in_as("alice", "secret");
    for (int i = 0; i < 22; i++) {
        upload_world(("Sim " + std::to_string(i)).c_str(), 1);
        if (i < 3) {
            ASSERT_EQ(tag_action(screen, "add", ("tag" + std::to_string(i)).c_str()), 0);
        }
    }
    sign_in_as("bob", "hunter2");
    OnlineBrowser b;
    browser_begin(&b);
    ASSERT_TRUE(search_done(b));
    EXPECT_EQ(b.capacity, 15);
    EXPECT_EQ(b.result_count, 16);
    EXPECT_EQ(popular_tags.size(), 3u);
    EXPECT_EQ(b.last.page, 0);

    // The next arrow acts: page 1 starts five saves early and holds 20.
    input_reset();
    input_step(530, 430, 1);
    int open;
    EXPECT_EQ(scripted_frame(b, &open), BROWSER_GO_ON);
    EXPECT_EQ(browser_page, 1);
    ASSERT_TRUE(search_done(b));
    EXPECT_EQ(b.last.page, 1);
    EXPECT_EQ(b.capacity, 20);
    EXPECT_EQ(b.result_count, 7); // 22 saves - 15 on the front page

    // With 7 results the next arrow does nothing; the wheel goes back.
    input_reset();
    input_step(530, 430, 1);
    scripted_frame(b, &open);
    EXPECT_EQ(browser_page, 1);
    input_reset();
    input_wheel(1);
    input_start();
    input_set_mouse(300, 300, 0);
    browser_frame(screen, &b, &open);
    EXPECT_EQ(browser_page, 0);
    ASSERT_TRUE(search_done(b));
    EXPECT_EQ(b.capacity, 15);

    // A tag of the cloud becomes the search text and is sent at once.
    ASSERT_FALSE(popular_tags.empty());
    std::string first_tag = popular_tags[0].name;
    input_reset();
    input_step(50, 50, 1);
    scripted_frame(b, &open);
    EXPECT_EQ(std::string(b.field.text), first_tag);
    EXPECT_TRUE(b.in_flight);
    ASSERT_TRUE(search_done(b));
    EXPECT_EQ(b.last.text, first_tag);
    EXPECT_EQ(b.result_count, 1);
    EXPECT_EQ(b.capacity, 20);
    browser_end(&b);
}

TEST_F(OnlineServer, TwentyOneLinesLetTheNextArrowAct) {
    sign_in_as("alice", "secret");
    for (int i = 0; i < 21; i++)
        upload_world(("Many " + std::to_string(i)).c_str(), 1);
    std::strcpy(browser_query, "Many");
    OnlineBrowser b;
    browser_begin(&b);
    ASSERT_TRUE(search_done(b));
    EXPECT_EQ(b.result_count, 21);
    int open;
    input_reset();
    input_wheel(-1);
    input_start();
    input_set_mouse(300, 300, 0);
    browser_frame(screen, &b, &open);
    EXPECT_EQ(browser_page, 1);
    EXPECT_EQ(b.result_count, 20); // set to the capacity until the answer arrives
    ASSERT_TRUE(search_done(b));
    EXPECT_EQ(b.result_count, 1);
    browser_end(&b);
}

TEST_F(OnlineFreshServer, MyOwnAndAuthorFilters) {
    sign_in_as("alice", "secret");
    upload_world("Mine");
    sign_in_as("bob", "hunter2");
    upload_world("Theirs");
    OnlineBrowser b;
    browser_begin(&b);
    ASSERT_TRUE(search_done(b));
    // "My Own" while signed in as bob: only bob's, with vote counts.
    input_reset();
    input_step(500, 15, 1);
    int open;
    scripted_frame(b, &open);
    EXPECT_EQ(browser_own, 1);
    ASSERT_TRUE(search_done(b));
    ASSERT_EQ(b.result_count, 1);
    EXPECT_EQ(search_results[0].title, "Theirs");
    EXPECT_TRUE(b.votes);
    // Signing out switches "My Own" off the next time the browser draws.
    clear_account();
    ASSERT_TRUE(search_done(b));
    EXPECT_EQ(browser_own, 0);
    frames_until(b, [&] { return b.last.own == 0 && !b.in_flight; });
    ASSERT_EQ(b.result_count, 2);
    EXPECT_FALSE(b.votes);
    // A click on an author searches for "user:" and the author.
    int i = search_results[0].author == "alice" ? 0 : 1;
    ASSERT_EQ(b.capacity, 15); // an empty query by votes is the front page
    SaveCell cell = save_cell(i, true);
    AuthorSpan a = author_span(cell, "alice");
    input_reset();
    input_step(a.x + 1, cell.T + 92, 1);
    scripted_frame(b, &open);
    EXPECT_STREQ(b.field.text, "user:alice");
    ASSERT_TRUE(frames_until(b, [&] { return b.last.text == "user:alice" && !b.in_flight; }));
    ASSERT_EQ(b.result_count, 1);
    EXPECT_EQ(search_results[0].title, "Mine");
    browser_end(&b);
}

namespace {
uint64_t fake_ms = 0;
uint64_t fake_clock() {
    return fake_ms;
}
} // namespace

TEST_F(OnlineFreshServer, TypingIsThrottledAndIdleConnectionsClose) {
    fake_ms = 1000000;
    clock_set_source(fake_clock);
    sign_in_as("alice", "secret");
    upload_world("Alpha");
    OnlineBrowser b;
    browser_begin(&b);
    ASSERT_TRUE(search_done(b));
    ASSERT_NE(b.search, nullptr);
    int frames_at_change = b.frames;
    text_field_set(&b.field, "Alpha"); // as if typed
    input_reset();
    input_set_mouse(2, 2, 0);
    int open, waited = 0;
    while (!b.in_flight && waited < 200) {
        browser_frame(screen, &b, &open);
        waited++;
    }
    // The search goes out in the frame where 100 frames have passed since the last one: at once
    // when the first answer itself took that long, as it may on a loaded machine.
    EXPECT_EQ(waited, std::max(1, 100 - frames_at_change + 1));
    ASSERT_TRUE(search_done(b));
    EXPECT_EQ(b.result_count, 1);

    // 10 idle seconds keep the connection; more than 10 close it.
    fake_ms += 10000;
    browser_frame(screen, &b, &open);
    EXPECT_NE(b.search, nullptr);
    fake_ms += 1000;
    browser_frame(screen, &b, &open);
    EXPECT_EQ(b.search, nullptr);
    // The next search opens a new connection.
    text_field_set(&b.field, "");
    b.frames = 100;
    ASSERT_TRUE(search_done(b));
    EXPECT_EQ(b.result_count, 1);
    browser_end(&b);
}

TEST_F(OnlineServer, FailedThumbnailIsCachedAsPlaceholder) {
    sign_in_as("alice", "secret");
    std::string id = upload_world("Thumbless");
    // The thumbnail of an id the server does not know fails with 404.
    thumb_cache_clear();
    std::strcpy(browser_query, "Thumbless");
    OnlineBrowser b;
    browser_begin(&b);
    ASSERT_TRUE(search_done(b));
    search_results[0].id = "999999"; // a save that vanished in between
    ASSERT_TRUE(thumbs_done(b));
    EXPECT_EQ(search_results[0].thumb, std::vector<uint8_t>(4, 0));
    std::vector<uint8_t> cached;
    EXPECT_EQ(thumb_cache_get("999999", cached), 0);
    EXPECT_EQ(cached, std::vector<uint8_t>(4, 0));
    browser_end(&b);
}

TEST_F(OnlineServer, OpeningFailuresKeepTheWorldAndTheCurrentSave) {
    sign_in_as("alice", "secret");
    // Saves the program cannot load, as an older server may still hold them: the server refuses
    // such uploads now, so they go straight into its database.
    std::vector<uint8_t> good = encode_save(0, 0, GRID_WIDTH, GRID_HEIGHT);
    std::vector<uint8_t> newer = good;
    newer[4] = 25;
    std::vector<uint8_t> corrupt(good.begin(), good.begin() + 20);
    std::vector<uint8_t> large = good;
    large[5] = 8;
    std::vector<uint8_t> thumb = {'S', 'h', 'I', 't', 22, 4, 136, 96};
    struct Case {
        std::vector<uint8_t>* data;
        const char* message;
    } cases[] = {{&newer, "Simulation from a newer version"},
                 {&corrupt, "Simulation corrupted"},
                 {&large, "Simulation on a too large grid"}};
    for (const Case& c : cases) {
        std::string id = test_server_put_raw_save(*server, "alice", "bad",
                                                  std::string(c.data->begin(), c.data->end()),
                                                  std::string(thumb.begin(), thumb.end()));
        ASSERT_FALSE(id.empty()) << c.message;

        save_from_server = save_is_own = 1;
        std::strcpy(save_id, "1");
        std::strcpy(save_name, "Old");
        std::strcpy(save_tags, "old");
        opened_save = {1, 2, 3};
        world_init();
        spawn_particle(-1, 100, 100, WATR);
        wall_grid[5] = WALL_SOLID;
        std::vector<Particle> before(particles, particles + MAX_PARTICLES);
        input_reset();
        input_step(0, 0, 0);
        input_start(); // the error box closes on the quit once the script runs out
        EXPECT_EQ(open_online_save(screen, id.c_str(), "bad", "alice"), 1);
        // The world is still the old save, so the old save stays the current one.
        EXPECT_EQ(save_from_server + save_is_own, 2) << c.message;
        EXPECT_STREQ(save_id, "1");
        EXPECT_STREQ(save_name, "Old");
        EXPECT_STREQ(save_tags, "old");
        EXPECT_EQ(opened_save, (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(0, std::memcmp(before.data(), particles, sizeof(Particle) * MAX_PARTICLES));
        EXPECT_EQ(wall_grid[5], WALL_SOLID);
        EXPECT_TRUE(shows_error_box(screen, 0, c.message)) << c.message;
    }
}

TEST_F(OnlineServer, OpeningAMissingSaveShowsTheStatusAndKeepsTheCurrentOne) {
    std::strcpy(save_id, "5");
    save_from_server = 1;
    opened_save = {9};
    input_reset();
    input_step(0, 0, 0);
    input_start();
    EXPECT_EQ(open_online_save(screen, "424242", "gone", "x"), 1);
    EXPECT_STREQ(save_id, "5");
    EXPECT_EQ(save_from_server, 1);
    EXPECT_EQ(opened_save, std::vector<uint8_t>{9});
    EXPECT_TRUE(shows_error_box(screen, 404, "Not Found"));
}

TEST_F(OnlineServer, ServerDownGivesTheClientStatus) {
    std::strcpy(server_host, "127.0.0.1:1"); // nothing listens there
    input_reset();
    input_step(0, 0, 0);
    input_start();
    ServerError err;
    EXPECT_EQ(sign_in("alice", "secret", &err), 1);
    EXPECT_GE(err.status, 600);
    EXPECT_LE(err.status, 605);
    EXPECT_EQ(err.message, http_status_text(err.status));
    EXPECT_EQ(signed_in, 0);
}
