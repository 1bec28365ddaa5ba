// How server answers change the account and the current simulation, without a network.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/account.h"
#include "storage/thumb_cache.h"

namespace {

// Copies the body by its length, so a NUL inside it survives, as BodyTextStopsAtNul needs.
HttpResult answer(int status, const std::string& body) {
    HttpResult r;
    r.status = status;
    r.body.assign(body.begin(), body.end());
    return r;
}

// Overwrites all the sign-in globals, so a test that wants another is_admin or save_is_own must
// set it after this call.
void signed_in_as(const char* user) {
    std::strcpy(login_user, user);
    std::strcpy(login_hash, "0123456789abcdef0123456789abcdef");
    signed_in = 1;
    is_admin = 0;
    save_is_own = 1;
}

} // namespace

// With status 200 a body that begins with "OK" signs in, and any other body becomes the message
// while err.status stays 0. An empty body fails here, unlike in check_post_answer. Any other
// status in the table fails whatever the body says, and the message then comes from the status.
TEST(LoginAnswer, Table) {
    struct Case {
        int status;
        const char* body;
        int result;
        int admin;
        int err_status;
        const char* message;
    } cases[] = {
        {200, "OK", 0, 0, 0, ""},
        {200, "OK ADMIN", 0, 1, 0, ""},
        {200, "OKAY", 0, 0, 0, ""},
        {200, "OK ADMINISTRATOR", 0, 0, 0, ""}, // administrator only for the exact answer
        {200, "Bad password", 1, 0, 0, "Bad password"},
        {200, "", 1, 0, 0, "Unspecified Error"},
        {404, "OK", 1, 0, 404, "Not Found"},
        {602, "", 1, 0, 602, "Server Not Found"},
    };
    for (const Case& c : cases) {
        signed_in_as("bob");
        // Starting as administrator shows that a plain "OK" takes the right away rather than
        // leaving it alone.
        is_admin = 1;
        ServerError err;
        EXPECT_EQ(apply_login_answer(answer(c.status, c.body), &err), c.result) << c.body;
        if (c.result == 0) {
            EXPECT_EQ(signed_in, 1);
            EXPECT_EQ(is_admin, c.admin) << c.body;
            EXPECT_STREQ(login_user, "bob");
        } else {
            EXPECT_EQ(err.status, c.err_status) << c.body;
            EXPECT_EQ(err.message, c.message);
            // A failed sign-in leaves nobody signed in.
            EXPECT_STREQ(login_user, "");
            EXPECT_STREQ(login_hash, "");
            EXPECT_EQ(signed_in, 0);
            EXPECT_EQ(is_admin, 0);
            EXPECT_EQ(save_is_own, 0);
        }
    }
}

// An empty body with status 200 counts as success, and the "OK" prefix is case-sensitive, so "Ok"
// is a refusal. A refusal by the server keeps err.status at 0, which sets it apart from a failed
// request such as 500 or 605.
TEST(PostAnswer, CommonRule) {
    struct Case {
        int status;
        const char* body;
        int result;
        int err_status;
        const char* message;
    } cases[] = {
        {200, "OK", 0, 0, ""},
        {200, "", 0, 0, ""},
        {200, "OK 12", 0, 0, ""},
        {200, "No such simulation", 1, 0, "No such simulation"},
        {500, "OK", 1, 500, "Internal Server Error"},
        {605, "", 1, 605, "Request Timed Out"},
        {200, "Ok", 1, 0, "Ok"},
    };
    for (const Case& c : cases) {
        ServerError err;
        EXPECT_EQ(check_post_answer(answer(c.status, c.body), &err), c.result) << c.body;
        if (c.result) {
            EXPECT_EQ(err.status, c.err_status);
            EXPECT_EQ(err.message, c.message);
        }
    }
}

TEST(PostAnswer, BodyTextStopsAtNul) {
    // The length is given because a plain C string would end at the NUL: 7 letters, the NUL and 4
    // letters make 12. Without it the test would pass even if the whole body were used.
    HttpResult r = answer(200, std::string("Refused\0junk", 12));
    ServerError err;
    EXPECT_EQ(check_post_answer(r, &err), 1);
    EXPECT_EQ(err.message, "Refused");
}

// A new simulation needs an id in the answer, while an update may go without and keep its old one.
// The 20-digit id is cut to 15 characters. A refused upload leaves save_id as it was.
TEST(UploadAnswer, IdRules) {
    struct Case {
        const char* id_before;
        int status;
        const char* body;
        int result;
        const char* id_after;
        const char* message;
    } cases[] = {
        {"", 200, "OK 1234", 0, "1234", ""},
        {"77", 200, "OK 78", 0, "78", ""},
        {"77", 200, "OK", 0, "77", ""}, // an update keeps its id
        {"", 200, "OK", 1, "", "No ID supplied by server"},
        {"", 200, "", 1, "", "No ID supplied by server"},
        {"", 200, "OK 12345678901234567890", 0, "123456789012345", ""},
        {"5", 200, "Not your simulation", 1, "5", "Not your simulation"},
        {"5", 503, "", 1, "5", "Service Unavailable"},
    };
    for (const Case& c : cases) {
        signed_in_as("bob");
        // Starts at 0, so the 1 expected after success must come from apply_upload_answer.
        save_is_own = 0;
        std::strcpy(save_id, c.id_before);
        ServerError err;
        EXPECT_EQ(apply_upload_answer(answer(c.status, c.body), &err), c.result) << c.body;
        EXPECT_STREQ(save_id, c.id_after) << c.body;
        EXPECT_EQ(save_is_own, c.result == 0 ? 1 : 0) << c.body;
        if (c.result) {
            EXPECT_EQ(err.message, c.message);
        }
    }
}

TEST(UploadAnswer, DropsTheCachedThumbnailOfTheId) {
    // The cache outlives a single test, so it is emptied at both ends to keep entries from
    // crossing between tests.
    thumb_cache_clear();
    const uint8_t old_thumb[4] = {1, 2, 3, 4};
    thumb_cache_put("1234", old_thumb, 4);
    thumb_cache_put("999", old_thumb, 4);
    // With no id beforehand, the entry to drop can only be found from the id in the answer.
    save_id[0] = 0;
    ServerError err;
    ASSERT_EQ(apply_upload_answer(answer(200, "OK 1234"), &err), 0);
    std::vector<uint8_t> out;
    // thumb_cache_get returns 0 for a hit. The surviving "999" shows that one entry was dropped,
    // not the whole cache.
    EXPECT_NE(thumb_cache_get("1234", out), 0);
    EXPECT_EQ(thumb_cache_get("999", out), 0);
    thumb_cache_clear();
}

// "OK" followed by a space replaces the list, even with nothing after it, which clears the tags. A
// bare "OK" or an empty body succeeds but leaves them alone. 300 characters are cut to 255.
TEST(TagAnswer, TagListRules) {
    struct Case {
        int status;
        std::string body;
        int result;
        std::string tags_after;
    } cases[] = {
        {200, "OK fire water", 0, "fire water"},
        {200, "OK", 0, "old tags"},
        {200, "", 0, "old tags"},
        {200, "OK ", 0, ""},
        {200, "Invalid tag", 1, "old tags"},
        {404, "OK x", 1, "old tags"},
        {200, "OK " + std::string(300, 't'), 0, std::string(255, 't')},
    };
    for (const Case& c : cases) {
        // Set again for each case, because a successful answer overwrites the tags.
        std::strcpy(save_tags, "old tags");
        ServerError err;
        EXPECT_EQ(apply_tag_answer(answer(c.status, c.body), &err), c.result) << c.body;
        EXPECT_EQ(std::string(save_tags), c.tags_after) << c.body;
    }
}

TEST(Account, ClearAccountKeepsTheSimulationName) {
    signed_in_as("bob");
    // signed_in_as leaves is_admin at 0; with it set here all three flags start at 1, so the zero
    // sum below shows that each was cleared.
    is_admin = 1;
    std::strcpy(save_name, "sim");
    std::strcpy(save_id, "3");
    clear_account();
    EXPECT_STREQ(login_user, "");
    EXPECT_STREQ(login_hash, "");
    EXPECT_EQ(signed_in + is_admin + save_is_own, 0);
    EXPECT_STREQ(save_name, "sim");
    EXPECT_STREQ(save_id, "3");
}
