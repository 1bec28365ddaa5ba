/*
 * Plays the server side of HTTP for client tests on one thread. run accepts one connection at a
 * time and serve_connection stays with it, cutting complete requests out of the received bytes and
 * answering each with the next scripted reply. The mutex guards the requests, replies and
 * connection counts shared with the test's thread, while stop and repeated_bytes are atomic.
 * Socket waits use a short time-out, so stop is noticed even when the client is silent.
 */
#include "support/net_scripted_server.h"

#include <cstdlib>

#include "platform/socket.h"

// Length of a complete request at the start of buf (head ended by a blank line, plus any
// Content-Length body), or 0 while incomplete.
static size_t complete_request(const std::string& buf) {
    size_t head_end = buf.find("\n\n");
    size_t skip = 2;
    size_t crlf = buf.find("\r\n\r\n");
    // Heads may end in bare line feeds or in CRLF pairs. The earlier blank line wins, so one
    // inside the body is not taken for the end of the head.
    if (crlf != std::string::npos && (head_end == std::string::npos || crlf < head_end)) {
        head_end = crlf;
        skip = 4;
    }
    if (head_end == std::string::npos) return 0;
    size_t body = 0;
    size_t cl = buf.find("Content-Length: ");
    // Only a match inside the head counts, not the same text in a body. The name is matched with
    // this exact spelling, and the 16 skipped below is its length with the colon and space.
    if (cl != std::string::npos && cl < head_end)
        body = std::strtoul(buf.c_str() + cl + 16, nullptr, 10);
    // For "POST / HTTP/1.1", "Content-Length: 5" and the body "hello" with CRLF line ends,
    // head_end is 34 and the total 34 + 4 + 5 = 43. With only "hel" received, 41 bytes, the result
    // is 0 and the caller reads on.
    size_t total = head_end + skip + body;
    return buf.size() >= total ? total : 0;
}

static void serve_connection(ScriptedServer* s, int c) {
    std::string buf;
    for (;;) {
        // Tried before waiting on the socket, since buf may already hold a further request that
        // arrived together with the last one.
        size_t n = complete_request(buf);
        while (n == 0) {
            if (s->stop) return;
            int ready = socket_wait_readable(c, 20);
            if (ready < 0) return;
            if (ready == 0) continue;
            char chunk[4096];
            int rc = 0;
            long got = socket_recv(c, chunk, sizeof(chunk), &rc);
            if (got <= 0) {
                std::lock_guard<std::mutex> g(s->lock);
                s->closed_by_peer++;
                return;
            }
            buf.append(chunk, static_cast<size_t>(got));
            n = complete_request(buf);
        }
        // Once the script is used up the default reply stands: nothing is sent and the connection
        // is closed.
        ScriptedReply reply;
        {
            std::lock_guard<std::mutex> g(s->lock);
            s->requests.push_back(buf.substr(0, n));
            if (!s->replies.empty()) {
                reply = s->replies.front();
                s->replies.erase(s->replies.begin());
            }
        }
        // Removes just the answered request; bytes after it belong to the next one.
        buf.erase(0, n);
        // Holding the connection also keeps run from accepting another until the server stops.
        if (reply.never_answer) {
            while (!s->stop)
                socket_wait_readable(c, 20);
            return;
        }
        if (!reply.bytes.empty()) socket_send_all(c, reply.bytes.data(), reply.bytes.size());
        if (!reply.repeat.empty()) {
            // Waits for room with a short time-out, so a stop is seen even while the client
            // reads nothing.
            socket_set_nonblocking(c);
            size_t at = 0;
            bool open = true;
            while (open && !s->stop) {
                int ready = socket_wait(c, true, 20);
                if (ready < 0) break;
                if (ready == 0) continue;
                int rc = 0;
                long n = socket_send(c, reply.repeat.data() + at, reply.repeat.size() - at, &rc);
                if (n < 0) {
                    // A full send buffer or an interrupted call is retried; any other error ends
                    // the repeating.
                    open = rc == SOCKET_WOULD_BLOCK || rc == SOCKET_INTERRUPTED;
                    continue;
                }
                s->repeated_bytes += (uint64_t)n;
                // A send may take only part. If 4 of 10 bytes go out, the next send starts at
                // offset 4, and only after the tenth does at return to 0 and the pause follow.
                at += (size_t)n;
                if (at == reply.repeat.size()) {
                    at = 0;
                    if (reply.repeat_ms > 0) socket_sleep_ms(reply.repeat_ms);
                }
            }
            std::lock_guard<std::mutex> g(s->lock);
            s->closed_by_peer++;
            return;
        }
        if (reply.close_after) return;
    }
}

static void run(ScriptedServer* s) {
    while (!s->stop) {
        if (socket_wait_readable(s->listener, 20) != 1) continue;
        int c = socket_accept(s->listener);
        if (c < 0) continue;
        {
            std::lock_guard<std::mutex> g(s->lock);
            s->connections++;
        }
        serve_connection(s, c);
        // serve_connection returns from many places without closing, so the socket is closed here
        // for all of them.
        socket_close(c);
    }
}

int scripted_server_start(ScriptedServer* s, std::vector<ScriptedReply> replies) {
    socket_startup();
    s->replies = std::move(replies);
    s->listener = socket_listen_loopback(0, &s->port);
    if (s->listener < 0) return -1;
    s->stop = false;
    // Started last, because the thread reads the listener, replies and stop flag set above.
    s->thread = std::thread(run, s);
    return 0;
}

void scripted_server_stop(ScriptedServer* s) {
    // The order matters: the flag lets the thread finish, the join waits for it, and only then is
    // the listener it polls closed. The thread is not joinable if start failed before creating it.
    s->stop = true;
    if (s->thread.joinable()) s->thread.join();
    socket_close(s->listener);
    s->listener = -1;
}

std::string scripted_server_host(const ScriptedServer& s) {
    return "127.0.0.1:" + std::to_string(s.port);
}

std::vector<std::string> scripted_server_requests(ScriptedServer* s) {
    std::lock_guard<std::mutex> g(s->lock);
    return s->requests;
}

int scripted_server_connections(ScriptedServer* s) {
    std::lock_guard<std::mutex> g(s->lock);
    return s->connections;
}

int scripted_server_closed_by_peer(ScriptedServer* s) {
    std::lock_guard<std::mutex> g(s->lock);
    return s->closed_by_peer;
}
