// Load on a running simulation server: CLIENTS threads, each on its own kept connection (opened
// again whenever the server closes it), send a mix of front-page searches, word searches,
// thumbnails, saves and tag lists for SECONDS, and the run prints requests per second and the
// 50th, 95th and 99th percentile latency. bench/server_load.py starts the servers and runs this.
//   server_load_bench HOST PORT SECONDS CLIENTS SAVE_COUNT
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Each client thread fills its own Result and main reads them only after joining the threads, so
// no lock is needed.
struct Result {
    // Latencies of requests answered with status 200 only; the rest just add to errors, so they
    // count in neither the percentiles nor the requests per second.
    std::vector<uint32_t> micros;
    long errors = 0;
};

// Returns a connected descriptor the caller must close, or -1. The host must be a dotted IPv4
// address, since inet_pton looks up no names.
int open_connection(const char* host, int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host, &addr.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    // Sends small requests at once; otherwise the kernel could hold one back for an
    // acknowledgement and the wait would show as server latency.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// One request on the connection; false when the connection must be opened again. `closed` is
// set when the server said it closes after this answer.
bool exchange(int fd, const std::string& request, std::string& buf, int* status, bool* closed) {
    // MSG_NOSIGNAL turns a write to a connection the server has closed into an error return;
    // without it SIGPIPE would end the whole run.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != (ssize_t)request.size())
        return false;
    buf.clear();
    size_t head_end;
    char chunk[65536];
    // A read may bring body bytes along with the end of the head. They stay in buf and count
    // towards the body below.
    while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buf.append(chunk, static_cast<size_t>(n));
    }
    *status = std::atoi(buf.c_str() + 9);
    std::string head = buf.substr(0, head_end);
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t cl = head.find("content-length:");
    // Skips the 15 characters of "content-length:"; strtoul passes over the space after it.
    // Without the header the body is taken as empty.
    size_t length = cl == std::string::npos ? 0 : std::strtoul(head.c_str() + cl + 15, nullptr, 10);
    *closed = head.find("connection: close") != std::string::npos;
    // Reads the body to its end, so that the next answer on this connection starts at an empty
    // stream. With head_end 80 and length 1000, it stops once buf holds 1084 bytes.
    while (buf.size() < head_end + 4 + length) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buf.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

// Sends its next request only when the last one has finished, so a slower server is also offered
// less load. The end time is checked between requests, and one in progress runs on past it.
void client(const char* host, int port, Clock::time_point end, int saves, unsigned seed,
            Result* out) {
    const char* words[] = {"water", "fire", "lava", "plant", "demo", "ice"};
    std::string buf;
    int fd = -1;
    // The sequence depends on the seed alone, so a client number repeats the same choices in every
    // run; unsigned overflow wraps by definition.
    unsigned x = seed * 2654435761u + 1;
    while (Clock::now() < end) {
        x = x * 1664525u + 1013904223u;
        // Takes the kind and the id from different bits of x. With x >> 16 equal to 1000 and 300
        // saves, id is 1 + 100 = 101.
        unsigned pick = (x >> 8) % 100, id = 1 + (x >> 16) % static_cast<unsigned>(saves);
        std::string path;
        // The bounds are cumulative: 20, 15, 40, 15 and 10 percent of the requests, in the order
        // of the branches.
        if (pick < 20)
            path = "/granulon/search.php?s=0&n=16&t=30&q=";
        else if (pick < 35)
            path = std::string("/granulon/search.php?s=0&n=21&q=") + words[(x >> 4) % 6];
        else if (pick < 75)
            path = "/granulon/thumbs/" + std::to_string(id);
        else if (pick < 90)
            path = "/granulon/saves/" + std::to_string(id);
        else
            path = "/granulon/tags.php?id=" + std::to_string(id);
        std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
        // The clock starts before any connecting, so reopening a connection and a second attempt
        // are part of the latency.
        Clock::time_point t0 = Clock::now();
        int status = 0;
        bool closed = false, ok = false;
        // A kept connection the server has closed meanwhile shows it only when used, so a failed
        // exchange gets one more try on a new connection. A failed connect gets none.
        for (int attempt = 0; attempt < 2 && !ok; attempt++) {
            if (fd < 0) fd = open_connection(host, port);
            if (fd < 0) break;
            ok = exchange(fd, request, buf, &status, &closed);
            if (!ok || closed) {
                close(fd);
                fd = -1;
            }
        }
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
        if (!ok || status != 200)
            out->errors++;
        else
            out->micros.push_back(static_cast<uint32_t>(us));
    }
    if (fd >= 0) close(fd);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: server_load_bench HOST PORT SECONDS CLIENTS SAVE_COUNT\n");
        return 2;
    }
    const char* host = argv[1];
    int port = std::atoi(argv[2]);
    double seconds = std::atof(argv[3]);
    // At least 1, because client takes a remainder by it.
    int clients = std::atoi(argv[4]), saves = std::max(1, std::atoi(argv[5]));
    // Sized before the threads start and never resized, so the pointers handed to them stay valid.
    std::vector<Result> results(static_cast<size_t>(clients));
    Clock::time_point start = Clock::now();
    Clock::time_point end = start + std::chrono::microseconds(static_cast<long>(seconds * 1e6));
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; i++)
        threads.emplace_back(client, host, port, end, saves, static_cast<unsigned>(i + 1),
                             &results[static_cast<size_t>(i)]);
    for (std::thread& t : threads)
        t.join();
    // Taken after the joins, so the rate also covers the time requests ran past the end.
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<uint32_t> all;
    long errors = 0;
    for (const Result& r : results) {
        all.insert(all.end(), r.micros.begin(), r.micros.end());
        errors += r.errors;
    }
    std::sort(all.begin(), all.end());
    // Needs the sorted list and gives milliseconds. With 7 samples, 0.50 gives index 3, the fourth
    // smallest; the clamp keeps the index inside the list.
    auto pct = [&](double p) {
        return all.empty() ? 0.0 : all[std::min(all.size() - 1, (size_t)(p * all.size()))] / 1000.0;
    };
    std::printf("requests %zu errors %ld rps %.0f p50 %.2f p95 %.2f p99 %.2f\n", all.size(), errors,
                all.size() / elapsed, pct(0.50), pct(0.95), pct(0.99));
    return 0;
}
