// The byte-wise response parser on its own.
#include <gtest/gtest.h>

#include <string>

#include "net/http.h"

namespace {

HttpResponse parse(const std::string& bytes, size_t* used = nullptr) {
    HttpResponse r;
    http_response_reset(&r);
    size_t n = http_response_feed(&r, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (used) *used = n;
    return r;
}

std::string body(const HttpResponse& r) {
    return std::string(r.body.begin(), r.body.end());
}

} // namespace

TEST(HttpResponse, StopsAtTheEndOfTheResponse) {
    size_t used = 0;
    std::string first = "HTTP/1.1 200 OK\nContent-Length: 2\n\nab";
    HttpResponse r = parse(first + "HTTP/1.1 500 X\n\n", &used);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(used, first.size());
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(body(r), "ab");
}

TEST(HttpResponse, HeaderRules) {
    struct Case {
        const char* name;
        std::string bytes;
        bool done;
        uint32_t status;
        uint32_t content_length;
        bool server_closes;
        std::string body;
    } cases[] = {
        {"carriage returns dropped", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz", true, 200, 1,
         false, "z"},
        {"connection close", "HTTP/1.1 200 OK\nConnection: close\n\n", true, 200, 0, true, ""},
        {"connection close must be the whole line", "HTTP/1.1 200 OK\nConnection: close, x\n\n",
         true, 200, 0, false, ""},
        {"length needs exactly one space", "HTTP/1.1 200 OK\nContent-Length:3\n\nabc", true, 200, 0,
         false, ""},
        {"status is the number after the first space", "HTTP/1.0 302 Found\n\n", true, 302, 0,
         false, ""},
        {"status without digits", "HTTP/1.1 abc\n\n", true, 0, 0, false, ""},
        {"no space", "HTTP/1.1\n", true, 603, 0, false, ""},
        {"body pending", "HTTP/1.1 200 OK\nContent-Length: 4\n\nab", false, 200, 4, false, "ab"},
        {"head pending", "HTTP/1.1 200 OK\nContent-Length: 4\n", false, 200, 4, false, ""},
        {"huge length saturates", "HTTP/1.1 200 OK\nContent-Length: 99999999999\n\nab", false, 200,
         0xFFFFFFFFu, false, "ab"},
        {"100 keeps reading", "HTTP/1.1 100 Continue\n\n", false, 100, 0, false, ""},
        {"100 then 200", "HTTP/1.1 100 Continue\n\nHTTP/1.1 200 OK\nContent-Length: 1\n\nq", true,
         200, 1, false, "q"},
    };
    for (const Case& c : cases) {
        HttpResponse r = parse(c.bytes);
        EXPECT_EQ(r.done, c.done) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.content_length, c.content_length) << c.name;
        EXPECT_EQ(r.server_closes, c.server_closes) << c.name;
        EXPECT_EQ(body(r), c.body) << c.name;
    }
}

TEST(HttpResponse, ChunkedBodies) {
    struct Case {
        const char* name;
        std::string chunks;
        bool done;
        std::string body;
    } cases[] = {
        {"26 bytes then 0", "1a\nabcdefghijklmnopqrstuvwxyz\n0\n\n", true,
         "abcdefghijklmnopqrstuvwxyz"},
        {"extensions ignored", "3;a=b;c\r\nxyz\r\n2;q\r\n12\r\n0;end\r\n\r\n", true, "xyz12"},
        {"upper-case hex", "A\n0123456789\n0\n\n", true, "0123456789"},
        {"chunk holds newlines", "4\n\n\r\n\n\n0\n\n", true, "\n\r\n\n"},
        {"last chunk missing", "3\nabc\n", false, "abc"},
    };
    for (const Case& c : cases) {
        HttpResponse r = parse("HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n" + c.chunks);
        EXPECT_EQ(r.done, c.done) << c.name;
        EXPECT_EQ(body(r), c.body) << c.name;
    }
}

TEST(HttpResponse, LongLinesAndBodiesGrow) {
    std::string big(100000, 'x');
    std::string head = "HTTP/1.1 200 OK\nX-Long: " + std::string(5000, 'h') + "\n";
    HttpResponse r = parse(head + "Content-Length: 100000\n\n" + big);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.body.size(), big.size());
    EXPECT_GT(r.body.capacity(), r.body.size()); // a byte stays free for a terminator
}
