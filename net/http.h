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

// Client status codes for failures that never reached a server answer.
constexpr int HTTP_INTERNAL_CLIENT_ERROR = 600;
constexpr int HTTP_UNSUPPORTED_PROTOCOL = 601;
constexpr int HTTP_SERVER_NOT_FOUND = 602;
constexpr int HTTP_MALFORMED_RESPONSE = 603;
constexpr int HTTP_NETWORK_NOT_AVAILABLE = 604;
constexpr int HTTP_REQUEST_TIMED_OUT = 605;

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
};

// Resets the per-response fields (status, line and body are left alone).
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
// Appends the header line "name: value\n" to the request head.
void http_add_header(HttpRequest* req, const char* name, const char* value);
// One step; true once the request is DONE.
bool http_poll(HttpRequest* req);
// Content length (0 while unknown) and body bytes received so far.
void http_progress(const HttpRequest* req, uint32_t* content_length, uint32_t* received);
// Runs the request to its end and hands over body and status. Without keep-alive the record
// is destroyed and req set to nullptr; otherwise it is ready for the next http_start.
HttpResult http_finish(HttpRequest*& req);
// Finishes a started request if need be, closes its socket and releases it; req becomes nullptr.
void http_destroy(HttpRequest*& req);
// Blocking GET without keep-alive.
HttpResult http_get(const char* url);

// Text of an HTTP or client status code ("Unknown Status Code" for the rest).
const char* http_status_text(int code);
