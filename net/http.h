// HTTP/1.1 client on non-blocking sockets: a request record advances one step per
// http_poll, may keep its connection for the next request to the same host, and may go
// through a proxy. Runs on the main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/socket.h"

// Seconds without progress after which a request fails with 605.
constexpr uint32_t HTTP_TIMEOUT = 16;
// Seconds from the start after which a request fails with 605 however it progresses, so a
// server trickling bytes cannot hold it forever.
constexpr uint32_t HTTP_DEADLINE = 30;

// Caps on what a server may send: one line of the head, the whole head (the lines since the
// last blank line), and the body unless the caller sets its own (http_limit_body).
constexpr size_t HTTP_MAX_LINE = 8192;
constexpr size_t HTTP_MAX_HEAD = 65536;
constexpr size_t HTTP_DEFAULT_BODY_LIMIT = 65536;

// Client status codes for failures that never reached a server answer.
constexpr int HTTP_INTERNAL_CLIENT_ERROR = 600;
constexpr int HTTP_UNSUPPORTED_PROTOCOL = 601;
constexpr int HTTP_SERVER_NOT_FOUND = 602;
constexpr int HTTP_MALFORMED_RESPONSE = 603;
constexpr int HTTP_NETWORK_NOT_AVAILABLE = 604;
constexpr int HTTP_REQUEST_TIMED_OUT = 605;
constexpr int HTTP_ANSWER_TOO_LARGE = 606;  // a line, the head or the body passed its cap
constexpr int HTTP_CONNECTION_CLOSED = 607; // the server closed before the answer was complete
constexpr int HTTP_REQUEST_CANCELLED = 608; // the user stopped the wait

enum HttpState : uint32_t {
    HTTP_RESOLVE = 0,
    HTTP_RESOLVED = 1,
    HTTP_CONNECT = 2,
    HTTP_COMPOSE = 3,
    HTTP_SEND = 4,
    HTTP_RECEIVE = 5,
    HTTP_DONE = 6,
};

// Byte-wise response parser state; kept apart from the socket so it can be driven alone.
struct HttpResponse {
    uint32_t status = HTTP_INTERNAL_CLIENT_ERROR;
    std::string line;          // the response line being collected
    std::vector<uint8_t> body; // body bytes so far (no terminator)
    bool chunked = false;
    bool expect_chunk_size = false;
    uint32_t remaining = 0;      // bytes still to read of the length or current chunk
    uint32_t content_length = 0; // Content-Length, 0 when absent
    bool server_closes = false;  // "Connection: close" was seen
    bool done = false;           // the response is complete (or failed)
    size_t body_limit = HTTP_DEFAULT_BODY_LIMIT; // more body bytes than this fail with 606
    size_t head_bytes = 0;                       // bytes of the lines since the last blank line
    bool any_byte = false;                       // a byte of the answer arrived
};

// Resets the per-response fields (status, line, body and body limit are left alone).
void http_response_reset(HttpResponse* r);
// Feeds one byte; returns true once the response is complete.
bool http_response_byte(HttpResponse* r, uint8_t byte);
// Feeds bytes until the response completes; returns how many were used.
size_t http_response_feed(HttpResponse* r, const uint8_t* data, size_t len);

struct HttpRequest {
    uint32_t state = HTTP_RESOLVE;
    uint32_t last_activity = 0; // clock seconds of the last progress
    bool keep_alive = false;
    bool started = false;      // holds a host: started and not yet finished
    std::string host;          // "name" or "name:port" from the URL
    std::string path;          // request target (the whole URL through a proxy)
    std::string extra_headers; // "%s: %s\n" lines added by callers
    std::vector<uint8_t> post_body;
    bool has_body = false; // a request with a body is a POST
    SocketAddress address;
    std::vector<uint8_t> send_buffer;
    size_t send_position = 0;
    HttpResponse response;
    int socket = -1;
    std::string connected_host; // host the open socket is connected to
    bool peer_closed = false;   // the last read found the connection closed
    uint32_t started_at = 0;    // clock seconds of http_start
    uint32_t deadline = HTTP_DEADLINE;
    bool reused = false; // sent on a connection kept from an earlier request
};

// Body, status and length handed to the caller (length is body.size(); empty means none).
struct HttpResult {
    int status = HTTP_INTERNAL_CLIENT_ERROR;
    std::vector<uint8_t> body;
};

// Starts the socket layer; proxy is "host[:port]" or nullptr / "" for none. 0 on success.
int http_startup(const char* proxy);
void http_cleanup();
// Whether the network can be used (socket layer up and the proxy, if any, resolved).
bool http_network_available();

// Splits "http://host[:port]/path" (the scheme prefix is optional). 0 on success, -1 when
// the host is empty or ends with ':' (so other schemes fail).
int split_url(const char* url, std::string* host, std::string* path);
// Resolves name and port; through a proxy this is always the proxy's address. 0 on success.
int resolve_host(const char* name, const char* port, SocketAddress* out);

// Starts (or restarts a kept) request. req may be nullptr for a new record. body may be
// nullptr for a GET; body_len 0 with a body means its text length. A record that is neither
// fresh nor ready for the next request ends the process (a caller's fault).
HttpRequest* http_start(HttpRequest* req, const char* url, const void* body, size_t body_len,
                        bool keep_alive);
// Caps the body of the answer to a started request (http_start sets the default); a larger
// body ends the request with 606 without being buffered.
void http_limit_body(HttpRequest* req, size_t bytes);
// Replaces the overall deadline (HTTP_DEADLINE seconds) of a started request.
void http_set_deadline(HttpRequest* req, uint32_t seconds);
// Drops a request at once: the connection is closed and the request is DONE with 608.
void http_cancel(HttpRequest* req);
// Appends the header line "name: value\n" to the request head.
void http_add_header(HttpRequest* req, const char* name, const char* value);
// One step; true once the request is DONE.
bool http_poll(HttpRequest* req);
// Content length (0 while unknown) and body bytes received so far.
void http_progress(const HttpRequest* req, uint32_t* content_length, uint32_t* received);
// Runs the request to its end and hands over body and status. Without keep-alive the record
// is destroyed and req set to nullptr; otherwise it is ready for the next http_start.
HttpResult http_finish(HttpRequest*& req);
// Drops a started request without waiting for it, closes its socket and releases the record;
// req becomes nullptr.
void http_destroy(HttpRequest*& req);
// Blocking GET without keep-alive; a body over body_limit fails with 606.
HttpResult http_get(const char* url, size_t body_limit = HTTP_DEFAULT_BODY_LIMIT);

// While a blocking call (http_finish, http_get) waits, the hook is called about every 10 ms:
// a dialog draws and polls there, and a true result cancels the request (608). The previous
// hook is returned so a caller can restore it.
struct HttpWaitHook {
    bool (*wait)(void* context) = nullptr;
    void* context = nullptr;
};
HttpWaitHook http_set_wait_hook(HttpWaitHook hook);

// Text of an HTTP or client status code ("Unknown Status Code" for the rest).
const char* http_status_text(int code);
