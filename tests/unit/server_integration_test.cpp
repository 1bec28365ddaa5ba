// Signed requests through the client against the reference simulation server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_state.h"
#include "net/auth_request.h"
#include "net/md5.h"
#include "net/server_url.h"
#include "sim/particle_ops.h"
#include "sim/world.h"
#include "storage/save_format.h"
#include "storage/thumbnail.h"
#include "support/test_server.h"

namespace {

// Runs the client's HTTP and signing code against a reference server that is started once for all
// tests. Accounts hold a user name and a password digest; the fixture's helpers sign a list of
// fields with them, post it and hand back the answer text, often an id that later calls need.
// Saves and tags stay on the server from one test to the next, so each test uploads its own and
// works with the ids it got. The client side, in contrast, is started and shut down around every
// test.
struct Account {
    const char* user;
    char hash[33];
};

// Built from a range and not from a C string, so zero bytes inside a save or thumbnail survive.
std::string text(const HttpResult& r) {
    return std::string(r.body.begin(), r.body.end());
}

std::string bytes_of(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// A real save and thumbnail of a small world: the server takes only what decodes.
std::string save_bytes, thumb_bytes;

// Fills save_bytes and thumb_bytes, which every valid upload sends, so it has to run before the
// first one.
void make_small_world() {
    world_init();
    for (int x = 100; x < 140; x++)
        spawn_particle(-1, x, 200, x % 2 ? WATR : DUST);
    wall_grid[10 * CELL_COLS + 10] = WALL_SOLID;
    save_bytes = bytes_of(encode_save(0, 0, GRID_WIDTH, GRID_HEIGHT));
    thumb_bytes = bytes_of(build_thumbnail(1));
}

// A save that compresses badly: every pixel a particle of a varying type, velocity and life.
std::string noisy_save() {
    world_init();
    uint32_t x = 7;
    for (int py = 0; py < GRID_HEIGHT; py++)
        for (int px = 0; px < GRID_WIDTH; px++) {
            // Unsigned arithmetic wraps at 32 bits, so the sequence and with it the save are the
            // same on every run.
            x = x * 1664525u + 1013904223u;
            int types[] = {DUST, WATR, OIL, STNE, GAS, METL, WOOD, SNOW};
            int i = spawn_particle(-1, px, py, types[(x >> 8) % 8]);
            // A negative slot means that no particle was made, and it must not be used as an
            // index.
            if (i < 0) continue;
            // Bits 16 to 23 give 0 to 255, which becomes a speed from -127/16 to 128/16, about
            // -7.9 to 8.
            particles[i].vx = static_cast<float>(static_cast<int>(x >> 16 & 0xFF) - 127) / 16.0f;
            particles[i].vy = static_cast<float>(static_cast<int>(x >> 24) - 127) / 16.0f;
            particles[i].life = static_cast<int>(x & 0x3FF);
        }
    return bytes_of(encode_save(0, 0, GRID_WIDTH, GRID_HEIGHT));
}

// Server, directory and accounts are static because all tests share them. The helpers use EXPECT
// and not ASSERT, so a test goes on after a failed call, with whatever text came back.
class ReferenceServer : public ::testing::Test {
  protected:
    static TestServer server;
    static std::string update_dir;
    static Account alice, bob, root;

    // The update files are written before the server starts on their directory, and the users can
    // only be added once it runs. The digests are computed last and stay valid for all tests.
    static void SetUpTestSuite() {
        make_small_world();
        update_dir =
            (std::filesystem::temp_directory_path() / "granulon-update-test-XXXXXX").string();
        // mkdtemp writes the final name over the six X in place, so update_dir names the real
        // directory from here on.
        ASSERT_NE(mkdtemp(update_dir.data()), nullptr);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything reads it.
        std::ofstream(update_dir + "/version.txt") << "24.10";
        // The length of 9 is given because the content has zero bytes, at which a plain C string
        // would end.
        std::ofstream(update_dir + "/granulon-win32-sse3.bin", std::ios::binary)
            << std::string("BuTT\x03\0\0\0z", 9);
        std::ofstream(update_dir + "/granulon-win32-sse3.bin.sig", std::ios::binary)
            << std::string(64, '\x5a');
        ASSERT_EQ(test_server_start(&server, update_dir.c_str()), 0);
        ASSERT_EQ(test_server_add_user(server, "alice", "wonderland"), 0);
        ASSERT_EQ(test_server_add_user(server, "bob", "builder"), 0);
        ASSERT_EQ(test_server_add_user(server, "root", "toor", true), 0);
        md5_hex("wonderland", 0, alice.hash);
        md5_hex("builder", 0, bob.hash);
        md5_hex("toor", 0, root.hash);
    }
    static void TearDownTestSuite() {
        // The server is stopped before the directory it serves is deleted.
        test_server_stop(&server);
        std::filesystem::remove_all(update_dir);
    }
    void SetUp() override {
        ASSERT_EQ(http_startup(nullptr), 0);
        // Points the client at the address of the running server; snprintf cuts the text to the
        // buffer and ends it with a zero.
        std::snprintf(server_host, sizeof(server_host), "%s", server.host.c_str());
    }
    void TearDown() override { http_cleanup(); }

    // The fields are taken by value, so the request gets a pointer to a list of its own and
    // callers can pass a braced list.
    static HttpResult post(const char* path, std::vector<AuthField> fields, const Account& a) {
        return http_auth_request(server_url(path).c_str(), &fields, a.user, a.hash);
    }
    // Without an id this makes a new save, with one it overwrites that save. The answer "OK 12"
    // gives back "12".
    static std::string upload(const Account& a, const std::string& name,
                              const std::string& id = "") {
        std::vector<AuthField> f = {
            {"name", name}, {"data:save.bin", save_bytes}, {"thumb:thumb.bin", thumb_bytes}};
        if (!id.empty()) f.push_back({"id", id});
        HttpResult r = post("/granulon/save.php", f, a);
        EXPECT_EQ(r.status, 200);
        std::string body = text(r);
        EXPECT_EQ(body.compare(0, 3, "OK "), 0) << body;
        // A shorter body gives an empty id, as substr would throw if the start lay beyond the end.
        return body.size() > 3 ? body.substr(3) : "";
    }
    // The action becomes part of the path, so "vote" posts to /granulon/tagvote.php. The answer is
    // returned whole, because refusals are checked as well as tag lists.
    static std::string tag(const Account& a, const char* action, const std::string& id,
                           const std::string& t) {
        std::string path = std::string("/granulon/tag") + action + ".php";
        HttpResult r = post(path.c_str(), {{"id", id}, {"tag", t}}, a);
        EXPECT_EQ(r.status, 200);
        return text(r);
    }
    static HttpResult get(const std::string& path, size_t limit = HTTP_DEFAULT_BODY_LIMIT) {
        return http_get(server_url(path.c_str()).c_str(), limit);
    }
};

TestServer ReferenceServer::server;
std::string ReferenceServer::update_dir;
// The digests are empty until SetUpTestSuite fills them in.
Account ReferenceServer::alice = {"alice", ""};
Account ReferenceServer::bob = {"bob", ""};
Account ReferenceServer::root = {"root", ""};

} // namespace

// A refused sign-in also has status 200, so the outcome is read from the body. An unknown user
// gets the same answer as a wrong password.
TEST_F(ReferenceServer, SignIn) {
    struct Case {
        const char* user;
        const char* password;
        const char* answer;
    } cases[] = {
        {"alice", "wonderland", "OK"},
        {"root", "toor", "OK ADMIN"},
        {"alice", "wonderlanD", "Bad password"},
        {"nobody", "x", "Bad password"},
    };
    for (const Case& c : cases) {
        char hash[33];
        md5_hex(c.password, 0, hash);
        HttpResult r =
            http_auth_request(server_url("/granulon/login.php").c_str(), nullptr, c.user, hash);
        EXPECT_EQ(r.status, 200) << c.user;
        EXPECT_EQ(text(r), c.answer) << c.user << " " << c.password;
    }
    // The plain password is no key: only its digest signs.
    HttpResult r = http_auth_request(server_url("/granulon/login.php").c_str(), nullptr, "alice",
                                     "wonderland");
    EXPECT_EQ(text(r), "Bad password");
    // Without a digest the request counts as not signed at all, which has an answer of its own.
    r = http_auth_request(server_url("/granulon/login.php").c_str(), nullptr, "alice", nullptr);
    EXPECT_EQ(text(r), "Not signed in");
}

TEST_F(ReferenceServer, UploadUpdateAndFetch) {
    std::string id = upload(alice, "Falling water");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(upload(alice, "Falling water 2", id), id); // an own save keeps its id
    HttpResult r = get("/granulon/saves/" + id);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(text(r), save_bytes);
    r = get("/granulon/thumbs/" + id);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(text(r), thumb_bytes);
    EXPECT_EQ(get("/granulon/saves/99999").status, 404);
    // %2F is an encoded slash. The id must not be taken as a path that leads out of the
    // thumbnails.
    EXPECT_EQ(get("/granulon/thumbs/..%2Fx").status, 404);

    // Another user cannot overwrite it, and bad data is refused.
    std::vector<AuthField> f = {{"name", "mine now"},
                                {"data:save.bin", save_bytes},
                                {"thumb:thumb.bin", thumb_bytes},
                                {"id", id}};
    // The data is valid and the signature is bob's own; only the id belongs to someone else.
    EXPECT_EQ(text(post("/granulon/save.php", f, bob)), "Not your simulation");
    f = {{"name", "junk"}, {"data:save.bin", "nope"}, {"thumb:thumb.bin", thumb_bytes}};
    // The thumbnail is good, so the refusal comes from the save data alone.
    EXPECT_EQ(text(post("/granulon/save.php", f, bob)), "Simulation data corrupted");
    f = {{"name", "line\nbreak"}, {"data:save.bin", save_bytes}, {"thumb:thumb.bin", thumb_bytes}};
    // Search answers hold one save per line, which a line break in a name would split.
    EXPECT_EQ(text(post("/granulon/save.php", f, bob)), "Bad simulation name");
}

// The request is put together by hand, because the usual helper signs exactly the fields it sends.
TEST_F(ReferenceServer, TamperedSignatureIsRefused) {
    std::string id = upload(alice, "Signed");
    // Signed over other values than those sent.
    std::vector<AuthField> signed_fields = {{"id", id + "0"}};
    std::vector<AuthField> sent = {{"id", id}};
    // The boundary Q must match the one named in the Content-type header below.
    std::string body = build_multipart_body(sent, "Q");
    HttpRequest* req = http_start(nullptr, server_url("/granulon/delete.php").c_str(), body.data(),
                                  body.size(), false);
    http_add_header(req, "X-Auth-User", "alice");
    http_add_header(req, "X-Auth-Objects", "id");
    http_add_header(req, "X-Auth-Hash", auth_digest("alice", &signed_fields, alice.hash).c_str());
    http_add_header(req, "Content-type", "multipart/form-data, boundary=Q");
    HttpResult r = http_finish(req);
    EXPECT_EQ(text(r), "Bad password");
    // The save is still there, so the refused request deleted nothing.
    EXPECT_EQ(get("/granulon/saves/" + id).status, 200);
}

// The calls build on each other, so their order matters. Both tags start in the order they were
// added; bob's vote then moves water ahead of fire. Adding is open to any user, voting to all but
// the owner, and deleting to the owner and the admin.
TEST_F(ReferenceServer, TagsAndVotes) {
    std::string id = upload(alice, "Tagged");
    EXPECT_EQ(tag(alice, "add", id, "fire"), "OK fire");
    EXPECT_EQ(tag(bob, "add", id, "water"), "OK fire water");
    EXPECT_EQ(tag(bob, "vote", id, "water"), "OK water fire");
    EXPECT_EQ(tag(bob, "down", id, "fire"), "OK water fire");
    EXPECT_EQ(tag(alice, "vote", id, "fire"), "You cannot vote on your own simulation");
    EXPECT_EQ(tag(bob, "delete", id, "fire"), "Not your simulation");
    EXPECT_EQ(tag(bob, "add", id, "two words"), "Invalid tag");
    EXPECT_EQ(tag(bob, "vote", id, "missing"), "No such tag");
    EXPECT_EQ(tag(bob, "add", "424242", "x"), "No such simulation");
    EXPECT_EQ(tag(alice, "delete", id, "fire"), "OK water");
    EXPECT_EQ(tag(root, "delete", id, "water"), "OK "); // the list is now empty
    EXPECT_EQ(tag(root, "add", id, "steam"), "OK steam");
    HttpResult r = get("/granulon/tags.php?id=" + id);
    EXPECT_EQ(r.status, 200);
    // This page gives the bare list, without the OK that the tag actions put in front.
    EXPECT_EQ(text(r), "steam");
    EXPECT_EQ(get("/granulon/tags.php?id=x").status, 404);
}

// bob votes on root's save because nobody may vote on their own.
TEST_F(ReferenceServer, Search) {
    std::string a1 = upload(bob, "Lava lamp");
    std::string a2 = upload(bob, "Big lava flow");
    std::string c1 = upload(root, "Snow globe");
    tag(bob, "add", c1, "winter");
    tag(bob, "vote", c1, "winter");

    auto search = [](const std::string& query) {
        HttpResult r = get("/granulon/search.php?" + query);
        EXPECT_EQ(r.status, 200) << query;
        return text(r);
    };
    // The query reads "lava user:bob sort:date" once decoded. The newest save comes first, so the
    // second upload leads.
    EXPECT_EQ(search("s=0&n=21&q=lava%20user%3Abob%20sort%3Adate"),
              a2 + " bob Big lava flow\n" + a1 + " bob Lava lamp\n");
    // s skips one result and n allows one, which leaves the older save.
    EXPECT_EQ(search("s=1&n=1&q=lava%20user%3Abob%20sort%3Adate"), a1 + " bob Lava lamp\n");
    // The word is found through the tag, as it is not in the name. v=1 puts the votes in front of
    // the id.
    EXPECT_EQ(search("s=0&n=21&v=1&q=winter"), "1 " + c1 + " root Snow globe\n");
    // A globe exists, but it belongs to root, so the user filter leaves nothing.
    EXPECT_EQ(search("s=0&n=21&q=globe%20user%3Abob"), "");
    // By votes, the voted save comes first; the front page lists tags before saves.
    std::string front = search("s=0&n=16&t=30&q=");
    EXPECT_NE(front.find("TAG winter 1\n"), std::string::npos);
    // Finds the last TAG line and steps past its line end, to where the first save begins.
    size_t first_save = front.find('\n', front.rfind("TAG ")) + 1;
    // The space is compared too, so that id 1 does not match a line that starts with 12.
    EXPECT_EQ(front.compare(first_save, c1.size() + 1, c1 + " "), 0) << front;
    EXPECT_EQ(get("/granulon/search.php?s=x&n=1&q=").status, 400);
}

TEST_F(ReferenceServer, KeptConnectionCarriesSeveralSearches) {
    HttpRequest* req = nullptr;
    for (int i = 0; i < 3; i++) {
        // The first pass hands in null and gets a new request; later ones hand the same request
        // back in to go on using its connection.
        req = http_start(req, server_url("/granulon/search.php?s=0&n=1&q=").c_str(), nullptr, 0,
                         true);
        HttpResult r = http_finish(req);
        EXPECT_EQ(r.status, 200);
        ASSERT_NE(req, nullptr);
        // After finishing, a kept request is back in the state where the next one can be composed.
        EXPECT_EQ(req->state, HTTP_COMPOSE);
    }
    // A kept request is not released by http_finish, so the caller has to do it.
    http_destroy(req);
}

// Both the owner and the admin can delete a save, another user cannot. Deleting takes the
// thumbnail along, and a second attempt finds nothing.
TEST_F(ReferenceServer, Deletion) {
    std::string mine = upload(alice, "Short lived");
    std::string theirs = upload(bob, "Keep me");
    EXPECT_EQ(text(post("/granulon/delete.php", {{"id", theirs}}, alice)), "Not your simulation");
    EXPECT_EQ(get("/granulon/saves/" + theirs).status, 200);
    EXPECT_EQ(text(post("/granulon/delete.php", {{"id", mine}}, alice)), "OK");
    EXPECT_EQ(get("/granulon/saves/" + mine).status, 404);
    EXPECT_EQ(text(post("/granulon/delete.php", {{"id", theirs}}, root)), "OK");
    EXPECT_EQ(get("/granulon/thumbs/" + theirs).status, 404);
    EXPECT_EQ(text(post("/granulon/delete.php", {{"id", theirs}}, root)), "No such simulation");
}

TEST_F(ReferenceServer, VersionAndUpdateFiles) {
    HttpResult r = get("/granulon/version.txt");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(text(r), "24.10");
    r = get("/update/granulon-win32-sse3.bin");
    EXPECT_EQ(text(r), std::string("BuTT\x03\0\0\0z", 9));
    r = get("/update/granulon-win32-sse3.bin.sig");
    EXPECT_EQ(r.body.size(), 64u);
    // The directory holds no such file, so a name that looks right is not enough.
    EXPECT_EQ(get("/update/other.bin").status, 404);
}

TEST_F(ReferenceServer, ThroughAProxy) {
    // The server also takes the absolute form a proxy forwards.
    http_cleanup();
    // SetUp started the client without a proxy, so it is started again with the server in that
    // role.
    ASSERT_EQ(http_startup(server.host.c_str()), 0);
    // Names under .invalid never resolve, so an answer can only have come through the proxy.
    HttpResult r = http_get("http://granulon.invalid/granulon/version.txt");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(text(r), "24.10");
}

TEST_F(ReferenceServer, LargeSaveRoundTrip) {
    // Hundreds of kilobytes go out in partial sends and come back over many reads.
    std::string big = noisy_save();
    // Makes sure the save is large enough for the test to mean anything.
    ASSERT_GT(big.size(), 400u * 1024);
    std::vector<AuthField> f = {
        {"name", "Big"}, {"data:save.bin", big}, {"thumb:thumb.bin", thumb_bytes}};
    HttpResult r = post("/granulon/save.php", f, alice);
    // This one stops the test, because the id is cut out of the same text next.
    ASSERT_EQ(text(r).compare(0, 3, "OK "), 0) << text(r);
    // The limit is exactly the size of the save, so a body that just fits must still be accepted.
    r = get("/granulon/saves/" + text(r).substr(3), big.size());
    EXPECT_EQ(r.status, 200);
    // Compared as a plain truth value, so a failure does not print hundreds of kilobytes.
    EXPECT_TRUE(text(r) == big);
}
