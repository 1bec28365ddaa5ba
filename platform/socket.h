// Non-blocking IPv4 TCP sockets for the HTTP client, and the few blocking calls that
// loopback test servers need. Errors are folded into the handful of cases callers act on.
#pragma once
#include <cstddef>
#include <cstdint>

// An IPv4 address and port, both in host byte order.
struct SocketAddress {
    uint32_t ipv4 = 0;
    uint16_t port = 0;
};

enum SocketResult {
    SOCKET_OK = 0,
    SOCKET_WOULD_BLOCK,  // EWOULDBLOCK / EAGAIN: try again later
    SOCKET_IN_PROGRESS,  // EINPROGRESS: a connect is under way
    SOCKET_ALREADY,      // EALREADY: a connect is still under way
    SOCKET_IS_CONNECTED, // EISCONN: the connect has completed
    SOCKET_INTERRUPTED,  // EINTR
    SOCKET_INVALID,      // EINVAL (a connect still settling on some systems)
    SOCKET_ERROR,        // anything else
};

// Start and stop the socket layer. socket_startup returns 0 on success.
int socket_startup();
void socket_cleanup();

// Resolves name and port (decimal text) to the first IPv4 stream address. 0 on success.
int socket_resolve(const char* name, const char* port, SocketAddress* out);

// A new IPv4 TCP socket handle, or -1.
int socket_open_tcp();
// 0 on success.
int socket_set_nonblocking(int s);
// One connect attempt; returns a SocketResult (SOCKET_OK when connected at once).
int socket_connect(int s, const SocketAddress& addr);
// Sends / receives; returns the byte count (>= 0) or -1 with *result set to a SocketResult.
// A receive of 0 bytes means the peer has closed.
long socket_send(int s, const void* data, size_t len, int* result);
long socket_recv(int s, void* data, size_t cap, int* result);
void socket_close(int s);

// Loopback listening socket on 127.0.0.1 (port 0 picks a free one); returns the handle or -1
// and writes the bound port.
int socket_listen_loopback(uint16_t port, uint16_t* bound_port);
// Waits up to timeout_ms for a readable socket (or a pending connection). 1 ready, 0 timed
// out, -1 error.
int socket_wait_readable(int s, int timeout_ms);
// Accepts one pending connection (blocking); returns the new handle or -1.
int socket_accept(int listener);
// Blocking send of the whole buffer; 0 on success.
int socket_send_all(int s, const void* data, size_t len);
// Waits up to timeout_ms until the socket is writable (for_write) or readable. 1 ready,
// 0 timed out, -1 error. Used only to avoid spinning in blocking loops.
int socket_wait(int s, bool for_write, int timeout_ms);
// Sleeps for the given milliseconds.
void socket_sleep_ms(int ms);
