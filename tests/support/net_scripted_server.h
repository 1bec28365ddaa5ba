// A tiny scripted HTTP peer on 127.0.0.1 running in a thread: it records each request it
// receives and answers with the next scripted reply, so client tests can check exact bytes.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ScriptedReply {
    std::string bytes;         // sent as is
    bool close_after = true;   // close the connection after sending
    bool never_answer = false; // keep the connection open and send nothing
    // After bytes: send repeat again and again, every repeat_ms milliseconds (0: as fast as
    // the client reads), until the client closes or the server stops. A hostile peer.
    std::string repeat = {};
    int repeat_ms = 0;
};

struct ScriptedServer {
    int listener = -1;
    uint16_t port = 0;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<ScriptedReply> replies;
    std::vector<std::string> requests; // raw bytes of each complete request received
    int connections = 0;               // connections accepted
    int closed_by_peer = 0;            // connections the client closed
    std::atomic<uint64_t> repeated_bytes{0}; // bytes sent by repeating replies
};

// Starts listening on a free loopback port; 0 on success.
int scripted_server_start(ScriptedServer* s, std::vector<ScriptedReply> replies);
void scripted_server_stop(ScriptedServer* s);
// "127.0.0.1:<port>".
std::string scripted_server_host(const ScriptedServer& s);
// Snapshot of what was received so far.
std::vector<std::string> scripted_server_requests(ScriptedServer* s);
int scripted_server_connections(ScriptedServer* s);
int scripted_server_closed_by_peer(ScriptedServer* s);
