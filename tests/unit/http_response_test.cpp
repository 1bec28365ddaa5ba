// The byte-wise response parser on its own.
#include <gtest/gtest.h>

#include <string>

#include "net/http.h"

namespace {

// The whole input goes in through one feed call, so a test sees the state after the last byte.
// Through used it learns how many bytes the parser took, which can be fewer than it was given.
HttpResponse parse(const std::string& bytes, size_t* used = nullptr,
                   size_t body_limit = HTTP_DEFAULT_BODY_LIMIT) {
    HttpResponse r;
    http_response_reset(&r);
    // The limit is stored after the reset, so nothing the reset writes can replace it, and before
    // the feed, which judges lengths against it.
    r.body_limit = body_limit;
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
    // A second answer follows directly. The parser has to leave it alone: used equals the length
    // of the first answer, and the status stays 200 instead of turning into 500.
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
        // This is not always a number the server sent: a first line without a space gives 603, and
        // an answer refused for its size gives 606.
        uint32_t status;
        // A length too big for 32 bits has to stop at 0xFFFFFFFF. If 99999999999 wrapped instead,
        // it would become 1215752191 and pass for a real length.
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
        {"huge length saturates and is refused at once",
         "HTTP/1.1 200 OK\nContent-Length: 99999999999\n\nab", true, 606, 0xFFFFFFFFu, false, ""},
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

// Chunk sizes are hexadecimal, so 1a announces 26 bytes. In the case with newlines, size 4 covers
// \n \r \n \n and the newline after them closes the chunk. Carriage returns are dropped from
// header lines but kept here, because chunk data is counted and not read as lines.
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
    // The limit equals the announced length, so this also shows that a body of exactly the limit
    // is accepted.
    HttpResponse r = parse(head + "Content-Length: 100000\n\n" + big, nullptr, big.size());
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body.size(), big.size());
    EXPECT_GT(r.body.capacity(), r.body.size()); // a byte stays free for a terminator
}

TEST(HttpResponse, CapsEndTheAnswerWithoutBufferingIt) {
    const std::string ok = "HTTP/1.1 200 OK\n";
    const std::string chunked = ok + "Transfer-Encoding: chunked\n\n";
    struct Case {
        const char* name;
        std::string bytes;
        size_t limit;
        uint32_t status;
        bool done;
        // An upper bound, because a refusal may come after some data was stored. With two chunks
        // of 6 and a limit of 10, the first fits and the second would make 12, so at most 6 bytes
        // remain.
        size_t body_at_most;
    } cases[] = {
        {"length at the cap", ok + "Content-Length: 10\n\n0123456789", 10, 200, true, 10},
        {"length one over the cap", ok + "Content-Length: 11\n\n0123456789x", 10, 606, true, 0},
        {"chunk over the cap", chunked + "b\n0123456789x\n0\n\n", 10, 606, true, 0},
        {"chunks adding up over the cap", chunked + "6\n012345\n6\n6789ab\n0\n\n", 10, 606, true,
         6},
        {"chunks at the cap", chunked + "5\n01234\n5\n56789\n0\n\n", 10, 200, true, 10},
        {"line at the cap", ok + "X: " + std::string(HTTP_MAX_LINE - 3, 'a'), 10, 200, false, 0},
        {"line over the cap", ok + "X: " + std::string(HTTP_MAX_LINE - 2, 'a'), 10, 606, true, 0},
        {"endless status line", std::string(3 * HTTP_MAX_LINE, 'H'), 10, 606, true, 0},
        {"head over the cap",
         ok +
             [] {
                 std::string lines;
                 // The filler stops just past the cap and no blank line follows, so the head has
                 // no end of its own. Its lines are short, which leaves the head cap as the reason
                 // for the 606.
                 while (lines.size() <= HTTP_MAX_HEAD)
                     lines += "X-Filler: 0123456789\n";
                 return lines;
             }(),
         10, 606, true, 0},
    };
    for (const Case& c : cases) {
        size_t used = 0;
        HttpResponse r = parse(c.bytes, &used, c.limit);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.done, c.done) << c.name;
        EXPECT_LE(r.body.size(), c.body_at_most) << c.name;
        // Holds for the status line of three times the cap too: the parser gives up instead of
        // collecting the rest.
        EXPECT_LE(r.line.size(), HTTP_MAX_LINE) << c.name;
    }
}

TEST(HttpResponse, HeadCapCountsOnlyTheCurrentHead) {
    // Interim answers each begin a fresh head, so many small ones do not add up.
    std::string bytes;
    // Together the interim answers are at least twice the head cap, while each is tiny. A count
    // carried over from one head to the next would end this with 606 before the 200 arrives.
    while (bytes.size() < 2 * HTTP_MAX_HEAD)
        bytes += "HTTP/1.1 100 Continue\nX: y\n\n";
    bytes += "HTTP/1.1 200 OK\nContent-Length: 2\n\nok";
    HttpResponse r = parse(bytes);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(body(r), "ok");
}
