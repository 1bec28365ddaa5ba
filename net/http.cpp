/*
 * Runs HTTP/1.1 requests over non-blocking sockets as a state machine. http_start fills a record,
 * http_poll moves it on one step per call from resolving through connecting, composing and sending
 * to receiving, and a byte-wise parser decides when the answer is complete. http_finish drives the
 * polling for blocking callers, hands over status and body, then frees the record or readies it
 * for another request. http_startup has to succeed first, since later requests read the
 * network_available flag and proxy settings it leaves. Failures found here are reported as status
 * codes, in the same field as the server's.
 */
#include "net/http.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

static bool network_available = false;
static bool proxy_used = false;
static SocketAddress proxy_address;

// ---- status texts

struct StatusText {
    int code;
    const char* text;
};

// The entries from 600 up name failures found by this client; http_finish takes any status in that
// range as a reason to drop a kept connection.
static const StatusText status_texts[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {306, "Switch Proxy"},
    {307, "Temporary Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Unordered Collection"},
    {426, "Upgrade Required"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {509, "Bandwidth Limit Exceeded"},
    {510, "Not Extended"},
    {600, "Internal Client Error"},
    {601, "Unsupported Protocol"},
    {602, "Server Not Found"},
    {603, "Malformed Response"},
    {604, "Network Not Available"},
    {605, "Request Timed Out"},
    {606, "Answer Too Large"},
    {607, "Connection Closed"},
    {608, "Request Cancelled"},
};

const char* http_status_text(int code) {
    for (const StatusText& s : status_texts)
        if (s.code == code) return s.text;
    return "Unknown Status Code";
}

// ---- response parser

// Leading decimal or hexadecimal digits of text, saturating at the 32-bit maximum.
static uint32_t parse_number(const char* text, int base) {
    uint64_t v = 0;
    for (const char* p = text;; p++) {
        int d;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if (base == 16 && *p >= 'a' && *p <= 'f')
            d = *p - 'a' + 10;
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            d = *p - 'A' + 10;
        else
            break;
        // v is at most 0xFFFFFFFF before each step, so the 64-bit product cannot overflow. "1A" in
        // base 16 gives 1, then 1 * 16 + 10 = 26; text without a leading digit gives 0.
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(v);
}

void http_response_reset(HttpResponse* r) {
    r->content_length = 0;
    r->chunked = false;
    r->expect_chunk_size = false;
    r->remaining = 0;
    r->server_closes = false;
    r->done = false;
    r->head_bytes = 0;
    r->any_byte = false;
}

static void too_large(HttpResponse* r) {
    r->status = HTTP_ANSWER_TOO_LARGE;
    r->done = true;
}

// Grows a buffer by doubling from 256 so one byte always stays free for a terminator.
template <typename Buffer> static void append_doubling(Buffer& b, char c) {
    if (b.capacity() < 256)
        b.reserve(256);
    else if (b.size() + 1 >= b.capacity())
        b.reserve(b.capacity() * 2);
    b.push_back(static_cast<typename Buffer::value_type>(c));
}

static void handle_line(HttpResponse* r) {
    // Chunked answers reuse the head parser. With no Content-Length, the blank line after the
    // headers sets expect_chunk_size, so the next line, say "1a;x", gives remaining = 26 and 26
    // bytes go to the body. The line end after that data reads as another blank line, which asks
    // for the next size. Size 0 clears chunked, so the blank line after it, or after any trailers,
    // finishes the answer.
    const std::string& line = r->line;
    if (r->expect_chunk_size) {
        size_t semi = line.find(';');
        std::string size = line.substr(0, semi);
        r->remaining = parse_number(size.c_str(), 16);
        r->expect_chunk_size = false;
        if (r->remaining == 0) r->chunked = false;
        // The subtraction does not wrap because bytes are appended only while the body is below
        // body_limit.
        if (r->remaining > r->body_limit - r->body.size()) return too_large(r);
    }
    if (line.empty()) {
        r->head_bytes = 0;
        r->remaining = r->content_length;
        r->expect_chunk_size = r->chunked;
        // A declared length over the cap fails before any of the body is kept.
        if (r->remaining > r->body_limit - r->body.size()) return too_large(r);
        // A 100 answer is only interim: the parser stays in line mode, and the final answer's
        // status line then replaces the status.
        if (r->remaining == 0 && !r->chunked && r->status != 100) r->done = true;
    } else if (line.compare(0, 5, "HTTP/") == 0) {
        size_t space = line.find(' ');
        if (space == std::string::npos) {
            r->status = HTTP_MALFORMED_RESPONSE;
            r->done = true;
        } else {
            r->status = parse_number(line.c_str() + space + 1, 10);
        }
    } else if (line.compare(0, 16, "Content-Length: ") == 0) {
        r->content_length = parse_number(line.c_str() + 16, 10);
    } else if (line == "Transfer-Encoding: chunked") {
        r->chunked = true;
    } else if (line == "Connection: close") {
        r->server_closes = true;
    }
    r->line.clear();
}

bool http_response_byte(HttpResponse* r, uint8_t byte) {
    if (r->done) return true;
    r->any_byte = true;
    // While remaining is above 0, bytes are body whatever they contain; otherwise they are line
    // text. In a chunked answer, reaching 0 just returns the parser to line mode.
    if (r->remaining > 0) {
        if (r->body.size() >= r->body_limit) {
            too_large(r);
            return true;
        }
        append_doubling(r->body, static_cast<char>(byte));
        r->remaining--;
        if (r->remaining == 0 && !r->chunked) r->done = true;
    } else if (++r->head_bytes > HTTP_MAX_HEAD) {
        // The count includes line ends and restarts at each blank line, so the limit covers one
        // head or one chunk-size line, not the whole answer.
        too_large(r);
    } else if (byte == '\n') {
        handle_line(r);
    } else if (byte != '\r') {
        if (r->line.size() >= HTTP_MAX_LINE) {
            too_large(r);
            return true;
        }
        append_doubling(r->line, static_cast<char>(byte));
    }
    return r->done;
}

size_t http_response_feed(HttpResponse* r, const uint8_t* data, size_t len) {
    // The returned count falls short of len when the answer ends inside data.
    size_t i = 0;
    while (i < len && !r->done)
        http_response_byte(r, data[i++]);
    return i;
}

// ---- start-up, URLs and addresses

int http_startup(const char* proxy) {
    network_available = socket_startup() == 0;
    // Cleared before resolving, because resolve_host would otherwise return the previous proxy's
    // address for the new proxy's name.
    proxy_used = false;
    if (network_available && proxy && *proxy) {
        std::string text = proxy;
        size_t colon = text.find(':');
        std::string name = text.substr(0, colon);
        std::string port = colon == std::string::npos ? "80" : text.substr(colon + 1);
        SocketAddress a;
        if (resolve_host(name.c_str(), port.c_str(), &a) != 0) {
            // A proxy that does not resolve disables networking, so requests fail instead of going
            // around it.
            network_available = false;
        } else {
            proxy_address = a;
            proxy_used = true;
        }
    }
    return network_available ? 0 : -1;
}

void http_cleanup() {
    socket_cleanup();
    network_available = false;
    proxy_used = false;
}

bool http_network_available() {
    return network_available;
}

int split_url(const char* url, std::string* host, std::string* path) {
    if (!url) return -1;
    if (std::strncmp(url, "http://", 7) == 0) url += 7;
    const char* slash = std::strchr(url, '/');
    std::string h = slash ? std::string(url, slash) : std::string(url);
    if (h.empty() || h.back() == ':') return -1;
    *host = h;
    *path = slash ? std::string(slash) : std::string("/");
    return 0;
}

int resolve_host(const char* name, const char* port, SocketAddress* out) {
    // With a proxy, each name maps to the proxy's address; the real target travels in the request
    // line, where http_start puts the whole URL.
    if (proxy_used) {
        *out = proxy_address;
        return 0;
    }
    return socket_resolve(name, port, out);
}

// ---- requests

static void close_connection(HttpRequest* req) {
    // The state is left alone, so callers that go on using the record must set HTTP_RESOLVE
    // themselves. A second call finds socket at -1 and closes nothing.
    if (req->socket >= 0) socket_close(req->socket);
    req->socket = -1;
    req->connected_host.clear();
    req->peer_closed = false;
}

static bool fail(HttpRequest* req, uint32_t status) {
    req->response.status = status;
    req->state = HTTP_DONE;
    // True means "finished" to callers of http_poll, so its states can return this result
    // directly. The socket is left for http_finish to deal with.
    return true;
}

HttpRequest* http_start(HttpRequest* req, const char* url, const void* body, size_t body_len,
                        bool keep_alive) {
    // A null req makes a new record, which the caller then owns. http_finish frees it unless
    // keep_alive is set; a kept one is passed in here again or given to http_destroy.
    if (!req) req = new HttpRequest();
    if (req->response.line.capacity() < 256) req->response.line.reserve(256);
    if (!network_available) {
        req->response.status = HTTP_NETWORK_NOT_AVAILABLE;
        req->state = HTTP_DONE;
        return req;
    }
    // A kept record comes back from http_finish in one of these two states. Any other means its
    // previous request was not finished, which ends the program.
    if (req->state != HTTP_RESOLVE && req->state != HTTP_COMPOSE) {
        std::fputs("HTTP: unclean request restart state.\n", stderr);
        std::exit(1);
    }
    // Stands until a status line is parsed, so an exchange that breaks off early does not show the
    // previous request's status.
    req->response.status = HTTP_INTERNAL_CLIENT_ERROR;
    req->keep_alive = keep_alive;
    std::string host, path;
    if (split_url(url, &host, &path) != 0) {
        req->response.status = HTTP_UNSUPPORTED_PROTOCOL;
        req->state = HTTP_DONE;
        return req;
    }
    req->host = host;
    req->path = proxy_used ? std::string(url) : path;
    req->started = true;
    if (!req->connected_host.empty() && req->connected_host != req->host) {
        close_connection(req);
        req->state = HTTP_RESOLVE;
    }
    // Evaluated after the host check, which may just have closed the socket. A reused connection
    // starts at HTTP_COMPOSE, skipping resolve and connect, and is the only kind
    // retry_on_fresh_connection will repeat.
    req->reused = req->state == HTTP_COMPOSE && req->socket >= 0;
    req->post_body.clear();
    req->has_body = body != nullptr;
    if (body) {
        // A zero length means the body is NUL-terminated text, so binary data must come with its
        // size.
        if (body_len == 0) body_len = std::strlen(static_cast<const char*>(body));
        const uint8_t* b = static_cast<const uint8_t*>(body);
        req->post_body.assign(b, b + body_len);
    }
    http_response_reset(&req->response);
    req->response.line.clear();
    req->response.body.clear();
    req->send_buffer.clear();
    req->send_position = 0;
    // Each start restores the default limit and deadline, so http_limit_body and http_set_deadline
    // must be called after it.
    req->response.body_limit = HTTP_DEFAULT_BODY_LIMIT;
    req->deadline = HTTP_DEADLINE;
    // There are two time limits: last_activity moves with progress and is checked against
    // HTTP_TIMEOUT, while started_at stays fixed and bounds the whole exchange, any retry
    // included.
    req->last_activity = clock_seconds();
    req->started_at = req->last_activity;
    return req;
}

void http_limit_body(HttpRequest* req, size_t bytes) {
    req->response.body_limit = bytes;
}

void http_set_deadline(HttpRequest* req, uint32_t seconds) {
    req->deadline = seconds;
}

void http_cancel(HttpRequest* req) {
    // A finished request keeps its result. Otherwise fail sets HTTP_DONE, so the next http_poll in
    // http_finish returns true and ends the loop.
    if (req->state == HTTP_DONE) return;
    close_connection(req);
    fail(req, HTTP_REQUEST_CANCELLED);
}

void http_add_header(HttpRequest* req, const char* name, const char* value) {
    // Must run between http_start and the poll that composes, since compose takes this text over
    // and empties it. Name and value go in verbatim, so neither may hold a line break.
    req->extra_headers += name;
    req->extra_headers += ": ";
    req->extra_headers += value;
    req->extra_headers += "\r\n";
}

static bool timed_out(HttpRequest* req) {
    if (clock_seconds() - req->last_activity >= HTTP_TIMEOUT)
        return fail(req, HTTP_REQUEST_TIMED_OUT);
    return false;
}

// A kept connection the server closed while idle fails the first exchange on it: when nothing
// of the answer came back, the request is sent once more on a new connection.
static bool retry_on_fresh_connection(HttpRequest* req) {
    // An empty send_buffer means there is nothing left to resend. Clearing reused below limits
    // this to one retry, and the buffer still held makes HTTP_COMPOSE skip composing.
    if (!req->reused || req->response.any_byte || req->send_buffer.empty()) return false;
    close_connection(req);
    req->reused = false;
    req->send_position = 0;
    req->state = HTTP_RESOLVE;
    return true;
}

static void compose(HttpRequest* req) {
    std::string head;
    size_t extra = req->has_body ? 96 : 64;
    head.reserve(req->path.size() + req->host.size() + req->extra_headers.size() +
                 req->post_body.size() + extra);
    head += req->has_body ? "POST " : "GET ";
    head += req->path;
    // Head lines end in CR LF, as HTTP requires: multi-process servers refuse bare line feeds.
    head += " HTTP/1.1\r\nHost: ";
    head += req->host;
    head += "\r\n";
    if (req->has_body) {
        if (!req->keep_alive) head += "Connection: close\r\n";
        head += req->extra_headers;
        char length[40];
        // Content-Length goes last because its string also carries the blank line that ends the
        // head.
        std::snprintf(length, sizeof(length), "Content-Length: %zu\r\n\r\n", req->post_body.size());
        head += length;
    } else {
        head += req->extra_headers;
        if (!req->keep_alive) head += "Connection: close\r\n";
        head += "\r\n";
    }
    req->send_buffer.assign(head.begin(), head.end());
    req->send_buffer.insert(req->send_buffer.end(), req->post_body.begin(), req->post_body.end());
    req->send_position = 0;
    // The composed text now lives in send_buffer; emptying these keeps the next request on a kept
    // record from inheriting the headers.
    std::string().swap(req->extra_headers);
    std::vector<uint8_t>().swap(req->post_body);
}

bool http_poll(HttpRequest* req) {
    // started is false on a kept record between requests, so its idle time does not count against
    // the deadline.
    if (req->state != HTTP_DONE && req->started &&
        clock_seconds() - req->started_at >= req->deadline)
        return fail(req, HTTP_REQUEST_TIMED_OUT);
    switch (req->state) {
    case HTTP_RESOLVE: {
        size_t colon = req->host.find(':');
        std::string name = req->host.substr(0, colon);
        std::string port = colon == std::string::npos ? "80" : req->host.substr(colon + 1);
        if (resolve_host(name.c_str(), port.c_str(), &req->address) != 0)
            return fail(req, HTTP_SERVER_NOT_FOUND);
        req->state = HTTP_RESOLVED;
        return false;
    }
    case HTTP_RESOLVED:
        req->state = HTTP_CONNECT;
        req->last_activity = clock_seconds();
        return false;
    case HTTP_CONNECT: {
        // The socket is opened on the first pass only; later polls call socket_connect again on it
        // to learn whether the connection is up.
        if (req->socket < 0) {
            req->socket = socket_open_tcp();
            if (req->socket < 0) return fail(req, HTTP_INTERNAL_CLIENT_ERROR);
            req->connected_host = req->host;
            if (socket_set_nonblocking(req->socket) != 0)
                return fail(req, HTTP_INTERNAL_CLIENT_ERROR);
        }
        int rc = socket_connect(req->socket, req->address);
        if (rc == SOCKET_OK || rc == SOCKET_IS_CONNECTED) {
            req->state = HTTP_COMPOSE;
            return false;
        }
        // An interrupted connect carries on in the background, so it is waited for too.
        if (rc != SOCKET_IN_PROGRESS && rc != SOCKET_ALREADY && rc != SOCKET_WOULD_BLOCK &&
            rc != SOCKET_INVALID && rc != SOCKET_INTERRUPTED)
            return fail(req, HTTP_INTERNAL_CLIENT_ERROR);
        return timed_out(req);
    }
    case HTTP_COMPOSE:
        if (req->send_buffer.empty()) compose(req); // a retry sends the composed request again
        req->state = HTTP_SEND;
        req->last_activity = clock_seconds();
        return false;
    case HTTP_SEND: {
        int rc = SOCKET_OK;
        size_t left = req->send_buffer.size() - req->send_position;
        long n = socket_send(req->socket, req->send_buffer.data() + req->send_position, left, &rc);
        if (n < 0) {
            if (rc == SOCKET_WOULD_BLOCK || rc == SOCKET_INTERRUPTED) return timed_out(req);
            if (retry_on_fresh_connection(req)) return false;
            return fail(req, HTTP_INTERNAL_CLIENT_ERROR);
        }
        req->send_position += static_cast<size_t>(n);
        req->last_activity = clock_seconds();
        if (req->send_position >= req->send_buffer.size()) {
            // Kept for a resend until the answer begins, when the connection was reused.
            if (!req->reused) std::vector<uint8_t>().swap(req->send_buffer);
            req->state = HTTP_RECEIVE;
        }
        return false;
    }
    case HTTP_RECEIVE: {
        uint8_t buffer[4096];
        int rc = SOCKET_OK;
        long n = socket_recv(req->socket, buffer, sizeof(buffer), &rc);
        if (n < 0) {
            if (rc == SOCKET_WOULD_BLOCK || rc == SOCKET_INTERRUPTED) return timed_out(req);
            if (retry_on_fresh_connection(req)) return false;
            return fail(req, HTTP_INTERNAL_CLIENT_ERROR);
        }
        // Zero bytes means the server closed the stream. A complete answer has already left this
        // state, so here the answer was cut short.
        if (n == 0) {
            req->peer_closed = true;
            if (retry_on_fresh_connection(req)) return false;
            return fail(req, HTTP_CONNECTION_CLOSED);
        }
        if (req->reused) std::vector<uint8_t>().swap(req->send_buffer);
        http_response_feed(&req->response, buffer, static_cast<size_t>(n));
        req->last_activity = clock_seconds();
        if (req->response.done) req->state = HTTP_DONE;
        return req->state == HTTP_DONE;
    }
    default:
        return true;
    }
}

void http_progress(const HttpRequest* req, uint32_t* content_length, uint32_t* received) {
    if (content_length) *content_length = req->response.content_length;
    if (received) *received = static_cast<uint32_t>(req->response.body.size());
}

// Waits briefly for the socket so blocking callers do not spin at full speed.
static void wait_for_progress(const HttpRequest* req) {
    if (req->socket < 0) return;
    if (req->peer_closed) {
        socket_sleep_ms(10);
    } else if (req->state == HTTP_CONNECT || req->state == HTTP_SEND) {
        socket_wait(req->socket, true, 10);
    } else if (req->state == HTTP_RECEIVE) {
        socket_wait(req->socket, false, 10);
    }
}

// One hook serves all http_finish calls. http_set_wait_hook returns the one it replaces, so a
// caller can put it back afterwards.
static HttpWaitHook wait_hook;

HttpWaitHook http_set_wait_hook(HttpWaitHook hook) {
    HttpWaitHook previous = wait_hook;
    wait_hook = hook;
    return previous;
}

static void destroy_record(HttpRequest*& req) {
    close_connection(req);
    delete req;
    req = nullptr;
}

HttpResult http_finish(HttpRequest*& req) {
    HttpResult result;
    if (!req) return result;
    while (!http_poll(req)) {
        wait_for_progress(req);
        // The hook runs after each unfinished poll; a true result cancels the request, which still
        // returns through the normal path below.
        if (wait_hook.wait && wait_hook.wait(wait_hook.context)) http_cancel(req);
    }
    result.status = static_cast<int>(req->response.status);
    result.body.swap(req->response.body);
    std::string().swap(req->host);
    std::string().swap(req->path);
    std::vector<uint8_t>().swap(req->post_body);
    std::string().swap(req->response.line);
    std::string().swap(req->extra_headers);
    std::vector<uint8_t>().swap(req->send_buffer);
    req->send_position = 0;
    req->response.content_length = 0;
    req->started = false;
    if (!req->keep_alive) {
        destroy_record(req);
    } else if (req->response.server_closes || req->response.status >= 600 || req->peer_closed) {
        // A failed exchange leaves the stream in an unknown place: start the next one afresh.
        close_connection(req);
        req->state = HTTP_RESOLVE;
    } else {
        // HTTP_COMPOSE with an open socket is what tells the next http_start that the connection
        // can be reused.
        req->state = HTTP_COMPOSE;
    }
    return result;
}

void http_destroy(HttpRequest*& req) {
    // http_finish sets the caller's pointer to null when it destroys a record, so calling this
    // afterwards does nothing.
    if (!req) return;
    destroy_record(req);
}

HttpResult http_get(const char* url, size_t body_limit) {
    HttpRequest* req = http_start(nullptr, url, nullptr, 0, false);
    // The limit is set after http_start, which resets it, and before http_finish begins to
    // receive.
    http_limit_body(req, body_limit);
    return http_finish(req);
}
