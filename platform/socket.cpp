/*
 * Wraps the POSIX TCP calls behind plain int handles and host-order addresses. A client resolves a
 * name, opens a socket, makes it non-blocking and then repeats connect, send or receive according
 * to the result that map_errno derives from errno. A test server listens, waits, accepts and sends
 * through the blocking helpers. No state is kept between calls, so the holder of a handle must
 * close it.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

static int map_errno(int e) {
    switch (e) {
    case EINPROGRESS:
        return SOCKET_IN_PROGRESS;
    case EALREADY:
        return SOCKET_ALREADY;
    case EISCONN:
        return SOCKET_IS_CONNECTED;
    case EINTR:
        return SOCKET_INTERRUPTED;
    case EINVAL:
        return SOCKET_INVALID;
    default:
        // EWOULDBLOCK and EAGAIN can be the same number, as on Linux, and two equal case labels
        // would not compile, so they are compared here.
        if (e == EWOULDBLOCK || e == EAGAIN) return SOCKET_WOULD_BLOCK;
        return SOCKET_ERROR;
    }
}

static sockaddr_in to_sockaddr(const SocketAddress& a) {
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(a.ipv4);
    sa.sin_port = htons(a.port);
    return sa;
}

// POSIX sockets need no start-up; sends use MSG_NOSIGNAL so a closed peer gives an error
// instead of a signal.
int socket_startup() {
    return 0;
}

void socket_cleanup() {}

int socket_resolve(const char* name, const char* port, SocketAddress* out) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(name, port, &hints, &res) != 0 || !res) return -1;
    int rc = -1;
    // Only the first result is looked at. *out is written on success alone, and the list is freed
    // either way.
    if (res->ai_family == AF_INET && res->ai_addrlen >= sizeof(sockaddr_in)) {
        const sockaddr_in* sa = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
        out->ipv4 = ntohl(sa->sin_addr.s_addr);
        out->port = ntohs(sa->sin_port);
        rc = 0;
    }
    freeaddrinfo(res);
    return rc;
}

int socket_open_tcp() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    // Keeps a program started by this one from inheriting the socket and holding the connection
    // open.
    fcntl(s, F_SETFD, FD_CLOEXEC);
    return s;
}

int socket_set_nonblocking(int s) {
    // The current flags are read first so that setting O_NONBLOCK keeps the others.
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0) return -1;
    return fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0 ? -1 : 0;
}

int socket_connect(int s, const SocketAddress& addr) {
    sockaddr_in sa = to_sockaddr(addr);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) == 0) return SOCKET_OK;
    return map_errno(errno);
}

long socket_send(int s, const void* data, size_t len, int* result) {
    ssize_t n = ::send(s, data, len, MSG_NOSIGNAL);
    if (n < 0) {
        *result = map_errno(errno);
        return -1;
    }
    *result = SOCKET_OK;
    return static_cast<long>(n);
}

// A closed peer also gives SOCKET_OK, so only the count of 0 tells it from data.
long socket_recv(int s, void* data, size_t cap, int* result) {
    ssize_t n = ::recv(s, data, cap, 0);
    if (n < 0) {
        *result = map_errno(errno);
        return -1;
    }
    *result = SOCKET_OK;
    return static_cast<long>(n);
}

void socket_close(int s) {
    if (s >= 0) ::close(s);
}

int socket_listen_loopback(uint16_t port, uint16_t* bound_port) {
    int s = socket_open_tcp();
    if (s < 0) return -1;
    int one = 1;
    // Lets a restarted server bind a port whose old connections are still in TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    SocketAddress a;
    a.ipv4 = INADDR_LOOPBACK;
    a.port = port;
    sockaddr_in sa = to_sockaddr(a);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) != 0 ||
        ::listen(s, 16) != 0) {
        ::close(s);
        return -1;
    }
    // With port 0 the system chose the port at bind, so the real number has to be read back from
    // the socket.
    socklen_t len = sizeof(sa);
    if (getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(s);
        return -1;
    }
    if (bound_port) *bound_port = ntohs(sa.sin_port);
    return s;
}

int socket_wait_readable(int s, int timeout_ms) {
    pollfd p;
    p.fd = s;
    p.events = POLLIN;
    p.revents = 0;
    int rc;
    do {
        rc = ::poll(&p, 1, timeout_ms);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return -1;
    // A hang-up or socket error also counts as ready; the next receive or accept reports it.
    return rc > 0 ? 1 : 0;
}

int socket_accept(int listener) {
    int c;
    do {
        c = ::accept(listener, nullptr, nullptr);
    } while (c < 0 && errno == EINTR);
    // An accepted socket does not take over the listener's close-on-exec flag, so it is set again.
    if (c >= 0) fcntl(c, F_SETFD, FD_CLOEXEC);
    return c;
}

// Needs a blocking socket: a full send buffer on a non-blocking one ends in -1, with part of the
// data perhaps sent. If 4 of 10 bytes are taken, the loop goes on at p + 4 with 6 left.
int socket_send_all(int s, const void* data, size_t len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        ssize_t n = ::send(s, p, len, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

int socket_wait(int s, bool for_write, int timeout_ms) {
    pollfd p;
    p.fd = s;
    p.events = for_write ? POLLOUT : POLLIN;
    p.revents = 0;
    int rc = ::poll(&p, 1, timeout_ms);
    // A signal counts as a timeout here, so the caller's loop simply comes round again.
    if (rc < 0) return errno == EINTR ? 0 : -1;
    return rc > 0 ? 1 : 0;
}

void socket_sleep_ms(int ms) {
    ::poll(nullptr, 0, ms);
}
