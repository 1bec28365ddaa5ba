// The HTTP client against scripted peers on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "net/http.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "support/net_scripted_server.h"

namespace {

// Time for the tests that install fake_clock; it moves only when a test changes it. The value
// carries over from test to test, so each of them sets its own start before installing the clock.
std::atomic<uint64_t> fake_ms{0};
uint64_t fake_clock() {
    return fake_ms.load();
}

// Built from the range, not from a C string, so zero bytes in a body survive.
std::string text(const HttpResult& r) {
    return std::string(r.body.begin(), r.body.end());
}

// Starts the client without a proxy and puts the real clock back afterwards. Some tests call
// http_cleanup themselves, so the cleanup here may be the second in a row and must cope with that.
struct HttpClient : ::testing::Test {
    void SetUp() override { ASSERT_EQ(http_startup(nullptr), 0); }
    void TearDown() override {
        http_cleanup();
        clock_set_source(nullptr);
    }
};

// The length lets the client find the end of the body while the connection stays open, which the
// keep-alive tests depend on.
const char* ok_reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

} // namespace

// The scheme is optional, the port stays part of the host, and a missing path becomes "/". An
// empty host or an empty port is an error.
TEST(HttpSplitUrl, Cases) {
    struct Case {
        const char* url;
        int rc;
        const char* host;
        const char* path;
    } cases[] = {
        {"http://host:8080/a/b", 0, "host:8080", "/a/b"},
        {"host", 0, "host", "/"},
        {"http://host", 0, "host", "/"},
        {"host/x?y=1", 0, "host", "/x?y=1"},
        {"http:///x", -1, "", ""},
        {"https://host/x", -1, "", ""},
        {"ftp://host/x", -1, "", ""},
        {"host:/x", -1, "", ""},
        {"", -1, "", ""},
        {"HTTP://host/x", -1, "", ""}, // only the exact lower-case prefix is skipped
    };
    for (const Case& c : cases) {
        // The "unset" marks prove that a successful split writes both outputs. After a failure
        // their contents are not checked.
        std::string host = "unset", path = "unset";
        EXPECT_EQ(split_url(c.url, &host, &path), c.rc) << c.url;
        if (c.rc == 0) {
            EXPECT_EQ(host, c.host) << c.url;
            EXPECT_EQ(path, c.path) << c.url;
        }
    }
}

// Codes from 600 up are the client's own results, not a server's. Gaps such as 508 must give the
// unknown text and not that of a neighbour.
TEST(HttpStatusText, Codes) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {100, "Continue"},
        {200, "OK"},
        {207, "Multi-Status"},
        {306, "Switch Proxy"},
        {404, "Not Found"},
        {414, "Request URI Too Long"},
        {418, "Unknown Status Code"},
        {426, "Upgrade Required"},
        {509, "Bandwidth Limit Exceeded"},
        {510, "Not Extended"},
        {508, "Unknown Status Code"},
        {600, "Internal Client Error"},
        {601, "Unsupported Protocol"},
        {602, "Server Not Found"},
        {603, "Malformed Response"},
        {604, "Network Not Available"},
        {605, "Request Timed Out"},
        {0, "Unknown Status Code"},
        {-1, "Unknown Status Code"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(http_status_text(c.code), c.text) << c.code;
}

TEST_F(HttpClient, GetSendsExactBytesAndReadsBody) {
    ScriptedServer s;
    ASSERT_EQ(scripted_server_start(&s, {{ok_reply}}), 0);
    std::string host = scripted_server_host(s);
    HttpResult r = http_get(("http://" + host + "/p").c_str());
    scripted_server_stop(&s);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(text(r), "hello");
    auto reqs = scripted_server_requests(&s);
    ASSERT_EQ(reqs.size(), 1u);
    // The whole request is compared, so a change in header order, spacing or line ends fails here.
    // A request that is not kept announces "Connection: close".
    EXPECT_EQ(reqs[0], "GET /p HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
}

TEST_F(HttpClient, PostAndHeadersInWireOrder) {
    ScriptedServer s;
    ASSERT_EQ(scripted_server_start(&s, {{ok_reply}, {ok_reply}}), 0);
    std::string host = scripted_server_host(s);
    std::string url = "http://" + host + "/post.php";

    // Length 0 with a body means the length is measured from the string: "a=1\nb" is sent as 5
    // bytes.
    HttpRequest* req = http_start(nullptr, url.c_str(), "a=1\nb", 0, false);
    http_add_header(req, "X-One", "1");
    http_add_header(req, "X-Two", "two");
    HttpResult r = http_finish(req);
    // http_finish frees a request that is not kept and clears the caller's pointer, so it cannot
    // be used again by mistake.
    EXPECT_EQ(req, nullptr);
    EXPECT_EQ(r.status, 200);

    // A GET puts the extra headers before "Connection: close".
    req = http_start(nullptr, url.c_str(), nullptr, 0, false);
    http_add_header(req, "X-One", "1");
    r = http_finish(req);
    scripted_server_stop(&s);

    auto reqs = scripted_server_requests(&s);
    ASSERT_EQ(reqs.size(), 2u);
    // In a POST the added headers follow "Connection: close" in the order they were added, and
    // Content-Length comes last.
    EXPECT_EQ(
        reqs[0],
        "POST /post.php HTTP/1.1\r\nHost: " + host +
            "\r\nConnection: close\r\nX-One: 1\r\nX-Two: two\r\nContent-Length: 5\r\n\r\na=1\nb");
    EXPECT_EQ(reqs[1], "GET /post.php HTTP/1.1\r\nHost: " + host +
                           "\r\nX-One: 1\r\nConnection: close\r\n\r\n");
}

TEST_F(HttpClient, BinaryBodyWithExplicitLength) {
    ScriptedServer s;
    ASSERT_EQ(scripted_server_start(&s, {{ok_reply}}), 0);
    const char body[] = {'a', 0, 'b', '\n'};
    std::string url = "http://" + scripted_server_host(s) + "/x";
    // The explicit size is needed because measuring the string would stop at the zero byte and
    // send 1 byte instead of 4.
    HttpRequest* req = http_start(nullptr, url.c_str(), body, sizeof(body), false);
    HttpResult r = http_finish(req);
    scripted_server_stop(&s);
    EXPECT_EQ(r.status, 200);
    auto reqs = scripted_server_requests(&s);
    ASSERT_EQ(reqs.size(), 1u);
    // The count keeps the embedded zero: 17 characters of header, 4 of line ends and 4 of body
    // make 25. Without it the string would end after "a".
    const std::string tail("Content-Length: 4\r\n\r\na\0b\n", 25);
    ASSERT_GE(reqs[0].size(), tail.size());
    EXPECT_EQ(reqs[0].substr(reqs[0].size() - tail.size()), tail);
    EXPECT_EQ(reqs[0].compare(0, 10, "POST /x HT"), 0);
}

TEST_F(HttpClient, ProxyCarriesWholeUrl) {
    ScriptedServer proxy;
    ASSERT_EQ(scripted_server_start(&proxy, {{ok_reply}}), 0);
    // The fixture has already started the client without a proxy, so it is shut down and started
    // again with one.
    http_cleanup();
    ASSERT_EQ(http_startup(scripted_server_host(proxy).c_str()), 0);
    // Names under .invalid never resolve, so a 200 shows that only the proxy was looked up and
    // contacted. The request line carries the full URL while Host still names the target.
    HttpResult r = http_get("http://h.invalid/p?q=1");
    scripted_server_stop(&proxy);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(text(r), "hello");
    auto reqs = scripted_server_requests(&proxy);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(
        reqs[0],
        "GET http://h.invalid/p?q=1 HTTP/1.1\r\nHost: h.invalid\r\nConnection: close\r\n\r\n");
}

// Chunk sizes are hexadecimal: 1a takes the 26 letters, 4 takes "1234", and anything after the
// semicolon is ignored. An interim 100 is skipped. With neither header recognised the body is
// empty, whatever bytes follow, and the 404 case shows that bare newlines are accepted as line
// ends.
TEST_F(HttpClient, ResponseShapes) {
    struct Case {
        const char* name;
        std::string reply;
        int status;
        std::string body;
    } cases[] = {
        {"chunked with extensions",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a;name=value\r\n"
         "abcdefghijklmnopqrstuvwxyz\r\n4\r\n1234\r\n0;last\r\n\r\n",
         200, "abcdefghijklmnopqrstuvwxyz1234"},
        {"status 100 then 200",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", 200,
         "abc"},
        {"no length ends at the head", "HTTP/1.1 200 OK\r\nX: y\r\n\r\nignored", 200, ""},
        {"zero length", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", 204, ""},
        {"lower-case chunked header is not recognised",
         "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 200, ""},
        {"lower-case length header is not recognised",
         "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello", 200, ""},
        {"status line without a space", "HTTP/1.1\r\n\r\n", 603, ""},
        {"no status line", "\r\n", 600, ""},
        {"404 with body", "HTTP/1.1 404 Not Found\nContent-Length: 2\n\nno", 404, "no"},
    };
    for (const Case& c : cases) {
        ScriptedServer s;
        ASSERT_EQ(scripted_server_start(&s, {{c.reply}}), 0);
        HttpResult r = http_get(("http://" + scripted_server_host(s) + "/").c_str());
        scripted_server_stop(&s);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(text(r), c.body) << c.name;
    }
}

TEST_F(HttpClient, NeverAnsweringServerTimesOutOnTheClock) {
    ScriptedServer s;
    ScriptedReply silent;
    silent.never_answer = true;
    ASSERT_EQ(scripted_server_start(&s, {silent}), 0);
    fake_ms = 1000000;
    clock_set_source(fake_clock);
    std::string url = "http://" + scripted_server_host(s) + "/";
    HttpRequest* req = http_start(nullptr, url.c_str(), nullptr, 0, false);
    // Polls until the request is sent and the client waits for an answer. The clock stands still
    // here, so the wait measured below starts at exactly 1000000 ms.
    for (int i = 0; i < 100000 && req->state != HTTP_RECEIVE; i++)
        ASSERT_FALSE(http_poll(req));
    ASSERT_EQ(req->state, HTTP_RECEIVE);
    // The time-out counts whole seconds and must exceed 15: 1015999 ms is still second 1015, while
    // one more millisecond makes it 1016, 16 seconds after the start.
    fake_ms += 15999; // 15 whole seconds later: still waiting
    EXPECT_FALSE(http_poll(req));
    fake_ms += 1;
    EXPECT_TRUE(http_poll(req));
    HttpResult r = http_finish(req);
    scripted_server_stop(&s);
    EXPECT_EQ(r.status, 605);
    EXPECT_TRUE(r.body.empty());
}

TEST_F(HttpClient, EarlyCloseEndsAtOnceKeepingPartialBody) {
    ScriptedServer s;
    ASSERT_EQ(scripted_server_start(&s, {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}}), 0);
    fake_ms = 5000000;
    clock_set_source(fake_clock);
    std::string url = "http://" + scripted_server_host(s) + "/";
    HttpRequest* req = http_start(nullptr, url.c_str(), nullptr, 0, false);
    uint32_t length = 0, received = 0;
    // Stops as soon as the three bytes are in, because a later poll may notice the close and
    // return true, which would fail the assertion in the loop.
    for (int i = 0; i < 200000 && received < 3; i++) {
        ASSERT_FALSE(http_poll(req));
        http_progress(req, &length, &received);
    }
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(received, 3u);
    // The close is seen on the next reads, with the clock standing still.
    bool done = false;
    for (int i = 0; i < 200000 && !done; i++)
        done = http_poll(req);
    EXPECT_TRUE(done);
    HttpResult r = http_finish(req);
    scripted_server_stop(&s);
    // Only 3 of the 10 promised bytes came, so the status is an error, yet the bytes already
    // received are still handed over.
    EXPECT_EQ(r.status, 607);
    EXPECT_STREQ(http_status_text(r.status), "Connection Closed");
    EXPECT_EQ(text(r), "abc");
}

TEST_F(HttpClient, RefusedConnectionIsClientError) {
    uint16_t port = 0;
    // Port 0 lets the system pick a free port and report it. Once the listener is closed,
    // connecting to that port is refused.
    int l = socket_listen_loopback(0, &port);
    ASSERT_GE(l, 0);
    socket_close(l); // nothing listens there now
    HttpResult r = http_get(("http://127.0.0.1:" + std::to_string(port) + "/").c_str());
    EXPECT_EQ(r.status, 600);
}

TEST_F(HttpClient, FailuresBeforeAnyTraffic) {
    // The scheme is turned down before any connection is tried. After http_cleanup even a valid
    // URL fails, with 604 for no network.
    HttpResult r = http_get("https://127.0.0.1/x");
    EXPECT_EQ(r.status, 601);
    http_cleanup();
    r = http_get("http://127.0.0.1/x");
    EXPECT_EQ(r.status, 604);
    EXPECT_TRUE(r.body.empty());
}

TEST_F(HttpClient, UnresolvableNamesFail) {
    // A numeric address with an unknown service name fails locally, without any lookup traffic.
    HttpResult r = http_get("http://127.0.0.1:no-such-service/x");
    EXPECT_EQ(r.status, 602);
    http_cleanup();
    // A proxy that cannot be resolved must not lead to direct connections: the plain request that
    // follows gets 604 as well.
    EXPECT_NE(http_startup("127.0.0.1:no-such-service"), 0);
    EXPECT_FALSE(http_network_available());
    r = http_get("http://127.0.0.1/x");
    EXPECT_EQ(r.status, 604); // an unresolvable proxy disables the network
}

TEST_F(HttpClient, KeepAliveReusesTheConnection) {
    ScriptedServer s;
    // Both replies mark where their body ends, one by length and one by the final 0 chunk, as no
    // close of the connection will show it.
    std::string a = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none";
    std::string b = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\ntwo\r\n0\r\n\r\n";
    ASSERT_EQ(scripted_server_start(&s, {{a, false}, {b, false}}), 0);
    std::string host = scripted_server_host(s);
    HttpRequest* req = http_start(nullptr, ("http://" + host + "/1").c_str(), nullptr, 0, true);
    HttpResult r1 = http_finish(req);
    // With the last argument of http_start true, http_finish leaves the record alive and ready to
    // compose the next request on the same socket. The caller must then release it with
    // http_destroy.
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->state, HTTP_COMPOSE);
    req = http_start(req, ("http://" + host + "/2").c_str(), nullptr, 0, true);
    EXPECT_FALSE(http_poll(req)); // COMPOSE: no resolve or connect on a kept connection
    EXPECT_EQ(req->state, HTTP_SEND);
    HttpResult r2 = http_finish(req);
    http_destroy(req);
    EXPECT_EQ(req, nullptr);
    scripted_server_stop(&s);
    EXPECT_EQ(text(r1), "one");
    EXPECT_EQ(text(r2), "two");
    EXPECT_EQ(scripted_server_connections(&s), 1);
    auto reqs = scripted_server_requests(&s);
    ASSERT_EQ(reqs.size(), 2u);
    // A kept request goes out without "Connection: close".
    EXPECT_EQ(reqs[1], "GET /2 HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
}

TEST_F(HttpClient, ServerCloseAndHostSwitchReconnect) {
    ScriptedServer s1, s2;
    std::string closing = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx";
    // The first two replies share one connection. The second announces the close, so the third
    // needs a new one, which makes the 2 connections checked at the end.
    ASSERT_EQ(scripted_server_start(&s1, {{ok_reply, false}, {closing, true}, {ok_reply, false}}),
              0);
    ASSERT_EQ(scripted_server_start(&s2, {{ok_reply, false}}), 0);
    std::string h1 = "http://" + scripted_server_host(s1) + "/";
    // The second server differs from the first in both host name and port.
    std::string h2 = "http://localhost:" + std::to_string(s2.port) + "/";

    HttpRequest* req = http_start(nullptr, h1.c_str(), nullptr, 0, true);
    EXPECT_EQ(http_finish(req).status, 200);
    req = http_start(req, h1.c_str(), nullptr, 0, true);
    EXPECT_EQ(text(http_finish(req)), "x");
    EXPECT_EQ(req->state, HTTP_RESOLVE); // the server asked to close
    EXPECT_EQ(req->socket, -1);
    req = http_start(req, h1.c_str(), nullptr, 0, true);
    EXPECT_EQ(http_finish(req).status, 200);
    req = http_start(req, h2.c_str(), nullptr, 0, true); // another host: new connection
    // http_start itself notices the other host and goes back to resolving before the first poll.
    // Otherwise the request would go to the old server over the open socket.
    EXPECT_EQ(req->state, HTTP_RESOLVE);
    HttpResult r = http_finish(req);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(req->connected_host, "localhost:" + std::to_string(s2.port));
    http_destroy(req);
    scripted_server_stop(&s1);
    scripted_server_stop(&s2);
    EXPECT_EQ(scripted_server_connections(&s1), 2);
    EXPECT_EQ(scripted_server_connections(&s2), 1);
    EXPECT_EQ(scripted_server_requests(&s2)[0],
              "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(s2.port) + "\r\n\r\n");
}

TEST_F(HttpClient, FailedKeptRequestStartsAfresh) {
    // A kept record whose exchange failed must not reuse the broken stream.
    ScriptedServer s;
    // The server leaves the first connection open after its malformed reply, so the second
    // connection counted below is the client's own decision.
    ASSERT_EQ(scripted_server_start(&s, {{"HTTP/1.1\r\n", false}, {ok_reply, false}}), 0);
    std::string url = "http://" + scripted_server_host(s) + "/";
    HttpRequest* req = http_start(nullptr, url.c_str(), nullptr, 0, true);
    EXPECT_EQ(http_finish(req).status, 603);
    // After a failure the position in the old stream is unknown, and leftover bytes could be taken
    // for the next answer. The record therefore falls back to resolving.
    EXPECT_EQ(req->state, HTTP_RESOLVE);
    req = http_start(req, url.c_str(), nullptr, 0, true);
    HttpResult r = http_finish(req);
    http_destroy(req);
    scripted_server_stop(&s);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(text(r), "hello");
    EXPECT_EQ(scripted_server_connections(&s), 2);
}

TEST_F(HttpClient, DestroyDropsAStartedRequestAtOnce) {
    // A silent server: destroying must not wait for an answer (quitting never waits).
    ScriptedServer s;
    ScriptedReply silent;
    silent.never_answer = true;
    ASSERT_EQ(scripted_server_start(&s, {silent}), 0);
    fake_ms = 7000000;
    clock_set_source(fake_clock); // a wait for the time-out would never end
    std::string url = "http://" + scripted_server_host(s) + "/";
    HttpRequest* req = http_start(nullptr, url.c_str(), nullptr, 0, false);
    // Goes on until the server has recorded the request, so that the destroy comes while an answer
    // is still awaited. The loop has a limit so that a failure cannot hang the test.
    for (int i = 0; i < 100000 && scripted_server_requests(&s).empty(); i++) {
        http_poll(req);
        socket_sleep_ms(0);
    }
    ASSERT_EQ(scripted_server_requests(&s).size(), 1u);
    http_destroy(req);
    EXPECT_EQ(req, nullptr);
    scripted_server_stop(&s);
}

namespace {

// Polls like an interactive loop, advancing the fake clock by step_ms per poll, until done;
// records the largest body held. Returns the number of polls or -1 when it never ended.
int poll_until_done(HttpRequest* req, uint64_t step_ms, size_t* peak_body) {
    // The limit ends runs with step_ms = 0, where the clock stands still and no time-out can come.
    for (int i = 0; i < 2000000; i++) {
        *peak_body = std::max(*peak_body, req->response.body.capacity());
        if (http_poll(req)) return i;
        // Time moves only after a poll that did not finish, so the elapsed time is the number of
        // such polls times step_ms.
        fake_ms += step_ms;
        // A moving clock runs far ahead of real time, so this pause gives the server a chance to
        // send. At 100 ms a step, 16 seconds of silence take about 160 polls.
        if (step_ms) socket_sleep_ms(1);
    }
    return -1;
}

} // namespace

// Each server misbehaves in its own way, and the request must still end with the expected status
// within its memory limit. Too much data gives 606, whether declared in advance, sent in chunks or
// sent as an endless head. Too much time gives 605 and an early close 607. Garbage after a
// complete body does no harm: 100 bytes are taken and the status stays 200. The trickle case has a
// limit above its declared length, so that time and not size ends it.
TEST_F(HttpClient, HostileServersEndInTheirErrorWithBoundedMemory) {
    const std::string zeros(65536, '\0');
    struct Case {
        const char* name;
        ScriptedReply reply;
        size_t limit;
        uint64_t step_ms; // fake clock advance per poll
        int status;
    } cases[] = {
        {"endless body",
         {"HTTP/1.1 200 OK\r\nContent-Length: 4294967295\r\n\r\n", true, false, zeros},
         1 << 20,
         0,
         606},
        {"length then garbage",
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", true, false, zeros},
         1 << 20,
         0,
         200},
        {"endless chunk",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFF\r\n", true, false, zeros},
         1 << 20,
         0,
         606},
        {"many chunks",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true, false,
          "10\r\n0123456789abcdef\r\n"},
         1 << 20,
         0,
         606},
        {"endless head line",
         {"HTTP/1.1 200 OK\r\nX-Endless: ", true, false, "aaaaaaaa"},
         1 << 20,
         0,
         606},
        {"endless head",
         {"HTTP/1.1 200 OK\r\n", true, false, "X-Header: value\r\n"},
         1 << 20,
         0,
         606},
        {"trickle",
         {"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n", true, false, std::string(64, 'x'),
          1},
         200000000,
         50,
         605},
        {"silence", {"", true, true}, 1 << 20, 100, 605},
        {"close at once", {"", true, false}, 1 << 20, 0, 607},
        {"cut head", {"HTTP/1.1 200 OK\r\nContent-Le", true, false}, 1 << 20, 0, 607},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer s;
        ASSERT_EQ(scripted_server_start(&s, {c.reply}), 0);
        fake_ms = 9000000;
        clock_set_source(fake_clock);
        std::string url = "http://" + scripted_server_host(s) + "/";
        HttpRequest* req = http_start(nullptr, url.c_str(), nullptr, 0, false);
        // Set before the first poll, so the limit already holds when the first bytes arrive.
        http_limit_body(req, c.limit);
        size_t peak = 0;
        uint64_t started = fake_ms;
        EXPECT_GE(poll_until_done(req, c.step_ms, &peak), 0);
        uint64_t took = fake_ms - started;
        HttpResult r = http_finish(req);
        scripted_server_stop(&s);
        EXPECT_EQ(r.status, c.status);
        // Never more than the cap (doubling may reserve up to twice what it holds).
        EXPECT_LE(peak, 2 * c.limit + 512);
        EXPECT_LE(r.body.size(), c.limit);
        if (c.status == 605) {
            // Silence may end at the shorter HTTP_TIMEOUT, but a trickle keeps data coming and
            // must last until HTTP_DEADLINE. Both constants are in seconds, and the second of
            // slack allows for counting in whole seconds.
            EXPECT_GE(took, (c.reply.never_answer ? HTTP_TIMEOUT : HTTP_DEADLINE) * 1000 - 1000);
            EXPECT_LE(took, HTTP_DEADLINE * 1000 + 1000);
        }
    }
}

// http_get blocks, so the hook is the only way out here: the server stays silent and the fake
// clock never reaches the time-out.
TEST_F(HttpClient, WaitHookCancelsABlockingRequest) {
    ScriptedServer s;
    ScriptedReply silent;
    silent.never_answer = true;
    ASSERT_EQ(scripted_server_start(&s, {silent}), 0);
    fake_ms = 11000000;
    clock_set_source(fake_clock);
    int calls = 0;
    // The lambda captures nothing and reaches its counter through the context pointer. It returns
    // true on the 20th call, which cancels the request, and a count of exactly 20 shows that it is
    // not called again afterwards.
    HttpWaitHook previous = http_set_wait_hook(
        HttpWaitHook{[](void* c) { return ++*static_cast<int*>(c) >= 20; }, &calls});
    HttpResult r = http_get(("http://" + scripted_server_host(s) + "/").c_str());
    // The hook applies to the whole client and holds the address of the local counter, so it must
    // be taken out before this test returns.
    http_set_wait_hook(previous);
    EXPECT_EQ(r.status, 608);
    EXPECT_STREQ(http_status_text(608), "Request Cancelled");
    EXPECT_EQ(calls, 20);
    // Gives the server up to about a second to notice that the client closed its end.
    for (int i = 0; i < 500 && scripted_server_closed_by_peer(&s) == 0; i++)
        socket_sleep_ms(2);
    scripted_server_stop(&s);
}

TEST_F(HttpClient, KeptConnectionClosedWhileIdleIsRetriedOnce) {
    // The first answer closes without saying so; the next request finds the socket dead.
    ScriptedServer s;
    ASSERT_EQ(scripted_server_start(&s, {{ok_reply, true}, {ok_reply, true}}), 0);
    std::string url = "http://" + scripted_server_host(s) + "/";
    HttpRequest* req = http_start(nullptr, url.c_str(), nullptr, 0, true);
    // The reply does not announce the close, so the client keeps the record as reusable.
    EXPECT_EQ(http_finish(req).status, 200);
    for (int i = 0; i < 500 && scripted_server_closed_by_peer(&s) + 1 < 1; i++)
        socket_sleep_ms(2);
    socket_sleep_ms(20); // the server has closed its end by now
    req = http_start(req, url.c_str(), nullptr, 0, true);
    HttpResult r = http_finish(req);
    http_destroy(req);
    scripted_server_stop(&s);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(text(r), "hello");
    // The retry opens one new connection, and the server sees two requests in all, so the second
    // one was not delivered twice.
    EXPECT_EQ(scripted_server_connections(&s), 2);
    EXPECT_EQ(scripted_server_requests(&s).size(), 2u);
}

TEST(HttpClientDeath, RestartingABusyRequestExits) {
    // This style runs the test program again for the child process instead of only forking, which
    // is more reliable when threads exist. The child repeats the test up to the exiting statement,
    // including http_startup.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(http_startup(nullptr), 0);
    HttpRequest req;
    // The busy state is set by hand, so no server or traffic is needed to reach the check in
    // http_start.
    req.state = HTTP_SEND;
    HttpRequest* p = &req;
    // Restarting a request in mid-exchange ends the program with code 1 instead of returning an
    // error. The text is a pattern looked for in the child's error output.
    EXPECT_EXIT(http_start(p, "http://127.0.0.1/", nullptr, 0, false), ::testing::ExitedWithCode(1),
                "HTTP: unclean request restart state.");
    http_cleanup();
}
