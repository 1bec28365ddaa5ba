// Boundary choice, the multipart body and the signed request head.
#include <gtest/gtest.h>

#include <string>

#include "net/auth_request.h"
#include "net/md5.h"
#include "support/net_scripted_server.h"

namespace {

// All the fields share one name, as these cases differ only in their values.
std::vector<AuthField> values(std::initializer_list<std::string> vs) {
    std::vector<AuthField> f;
    for (const std::string& v : vs)
        f.push_back({"f", v});
    return f;
}

// The order matters: when several characters are equally rare, the expected boundaries take the
// one that stands first here.
const std::string all_chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

} // namespace

// The boundary begins with the rarest letter or digit and grows until no value contains it. Digits
// and ABC in use leave D as the first unused character. When each character occurs once, "0" is
// followed only by "1", so "00" is free. In the last case 0 occurs four times and 1 only once, so
// 1 leads, and "10" occurs nowhere.
TEST(ChooseBoundary, Cases) {
    struct Case {
        const char* name;
        std::vector<AuthField> fields;
        const char* boundary;
    } cases[] = {
        {"no fields", {}, "0"},
        {"no zero anywhere", values({"abc", "x-y z"}), "0"},
        {"digits and ABC", values({"0123456789", "ABC"}), "D"},
        {"double zero", values({"00"}), "1"},
        {"punctuation is not counted", values({"--..!!"}), "0"},
        {"every character once", values({all_chars}), "00"},
        {"every character, then 0 followed by all but 0",
         values({all_chars, std::string("0").append(all_chars, 1)}), "00"},
        {"the rarest character leads", values({all_chars + "00", "0"}), "10"},
    };
    for (const Case& c : cases) {
        std::string b;
        EXPECT_EQ(choose_boundary(c.fields, &b), 0) << c.name;
        EXPECT_EQ(b, c.boundary) << c.name;
    }
}

TEST(ChooseBoundary, NeverOccursInAnyValue) {
    std::string bin;
    // A fixed seed gives the same text on every run. The upper bits are used because the low bits
    // of such a generator repeat after short periods.
    uint32_t x = 12345;
    for (int i = 0; i < 20000; i++) {
        x = x * 1103515245u + 12345u;
        bin += all_chars[(x >> 16) % 62];
    }
    std::vector<AuthField> fields = values({bin, bin.substr(7, 5000), all_chars});
    std::string b;
    ASSERT_EQ(choose_boundary(fields, &b), 0);
    // all_chars is among the values, so no single character can be free and the boundary needs at
    // least two.
    EXPECT_GE(b.size(), 2u);
    EXPECT_LE(b.size(), 31u);
    for (const AuthField& f : fields)
        EXPECT_EQ(f.value.find(b), std::string::npos);
}

TEST(Multipart, ExactBody) {
    // A colon in a field's name splits it into the form name and a file name. The explicit length
    // of 4 keeps the zero byte and the line break inside the value.
    std::vector<AuthField> fields = {{"name", "My sim"},
                                     {"data:save.bin", std::string("a\0\r\n", 4)}};
    std::string body = build_multipart_body(fields, "Xy");
    static const char expect[] = "--Xy\r\n"
                                 "Content-transfer-encoding: binary\r\n"
                                 "content-disposition: form-data; name=\"name\"\r\n\r\n"
                                 "My sim\r\n"
                                 "--Xy\r\n"
                                 "Content-transfer-encoding: binary\r\n"
                                 "content-disposition: form-data; name=\"data\"; "
                                 "filename=\"save.bin\"\r\n\r\n"
                                 "a\0\r\n\r\n"
                                 "--Xy--\r\n";
    // The size comes from the array, less its terminator, because a plain C string would end at
    // the zero byte in the middle.
    EXPECT_EQ(body, std::string(expect, sizeof(expect) - 1));
}

// The digest is the MD5 of the user, the field values in order and the secret, joined by hyphens.
// Field names stay out of it, and a null field list leaves just "bob-secret".
TEST(AuthDigest, CoversUserFieldsAndSecret) {
    std::vector<AuthField> fields = {{"id", "12"}, {"tag:t.bin", "fire"}};
    char expect[33];
    md5_hex("bob-12-fire-0123456789abcdef0123456789abcdef", 0, expect);
    EXPECT_EQ(auth_digest("bob", &fields, "0123456789abcdef0123456789abcdef"), expect);
    md5_hex("bob-secret", 0, expect);
    EXPECT_EQ(auth_digest("bob", nullptr, "secret"), expect);
}

// Each test gets its own local server with one scripted answer, so a test can make one request and
// then compare the exact bytes that arrived. A failed ASSERT in SetUp skips the test body, but
// TearDown still runs.
struct AuthRequest : ::testing::Test {
    ScriptedServer s;
    void SetUp() override {
        ASSERT_EQ(http_startup(nullptr), 0);
        ASSERT_EQ(scripted_server_start(&s, {{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK"}}),
                  0);
    }
    void TearDown() override {
        scripted_server_stop(&s);
        http_cleanup();
    }
    std::string url() { return "http://" + scripted_server_host(s) + "/granulon/x.php"; }
    // With no request received this gives an empty string, so the comparison fails instead of
    // reading past the end of the list.
    std::string sent() {
        auto r = scripted_server_requests(&s);
        return r.empty() ? "" : r[0];
    }
};

// The values use 0, 1, 2, 3, 7 and n, which makes 4 the first free character and so the boundary.
// X-Auth-Objects lists the names without their file part, in the order of the fields.
TEST_F(AuthRequest, SignedPostHeadAndBody) {
    std::vector<AuthField> fields = {{"name", "n0"}, {"data:save.bin", "123"}, {"id", "7"}};
    HttpResult r = http_auth_request(url().c_str(), &fields, "alice", "hash");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "OK");
    std::string body = build_multipart_body(fields, "4");
    std::string expect = "POST /granulon/x.php HTTP/1.1\r\nHost: " + scripted_server_host(s) +
                         "\r\nConnection: close\r\n"
                         "X-Auth-User: alice\r\n"
                         "X-Auth-Objects: name data id\r\n"
                         "X-Auth-Hash: " +
                         auth_digest("alice", &fields, "hash") +
                         "\r\n"
                         "Content-type: multipart/form-data, boundary=4\r\n"
                         "Content-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(sent(), expect);
}

// A null field list turns the request into a GET without an object list, content headers or body.
// The digest then covers only the user and the secret.
TEST_F(AuthRequest, SignedGetWithoutFields) {
    HttpResult r = http_auth_request(url().c_str(), nullptr, "alice", "hash");
    EXPECT_EQ(r.status, 200);
    char digest[33];
    md5_hex("alice-hash", 0, digest);
    EXPECT_EQ(sent(), "GET /granulon/x.php HTTP/1.1\r\nHost: " + scripted_server_host(s) +
                          "\r\nX-Auth-User: alice\r\nX-Auth-Hash: " + digest +
                          "\r\nConnection: close\r\n\r\n");
}

// Without a secret there is nothing to sign with, so the hash and the object list are both left
// out while the body is still posted. Finding Content-type directly after the user line shows that
// nothing stands between them.
TEST_F(AuthRequest, UserWithoutSecretOnlyNamesTheUser) {
    std::vector<AuthField> fields = {{"id", "9"}};
    http_auth_request(url().c_str(), &fields, "alice", nullptr);
    std::string head = sent();
    EXPECT_NE(
        head.find("\r\nX-Auth-User: alice\r\nContent-type: multipart/form-data, boundary=0\r\n"),
        std::string::npos);
    EXPECT_EQ(head.find("X-Auth-Hash"), std::string::npos);
    EXPECT_EQ(head.find("X-Auth-Objects"), std::string::npos);
}
