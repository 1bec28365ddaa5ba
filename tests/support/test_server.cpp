/*
 * Runs a real server as a child process and prepares its data for tests. test_server_start makes a
 * temporary folder, launches the server and learns its port from the first line it prints. The
 * account and raw-save helpers then run short Python processes on the same database, so they need
 * a started TestServer. test_server_stop ends the child and deletes the folder. The processes go
 * through spawn and wait_exit.
 */
#include "support/test_server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <poll.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// Without the environment variable the root is found from this source file's own path: three
// parent_path calls go from the file to tests/support, to tests, to the root.
std::string test_server_script() {
    const char* src = std::getenv("GRANULON_SOURCE_DIR");
    std::filesystem::path root =
        src && *src ? std::filesystem::path(src)
                    : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    return (root / "server" / "granulon_server.py").string();
}

// The interpreter that runs the server's scripts; a PostgreSQL run names one that has psycopg.
static std::string python() {
    const char* p = std::getenv("GRANULON_TEST_PYTHON");
    return p && *p ? p : "python3";
}

// With GRANULON_TEST_PG naming a PostgreSQL database URL, every server the tests start is the
// WSGI application under gunicorn with several workers, on a fresh database beside that one.
static std::string postgres_base() {
    const char* p = std::getenv("GRANULON_TEST_PG");
    return p ? p : "";
}

// Starts args[0], searched on the PATH, and returns 0 or -1. With out_fd the child's standard
// output goes into a pipe whose read end the caller must close. The caller must also reap pid, as
// wait_exit does.
static int spawn(const std::vector<std::string>& args, int* out_fd, int* pid) {
    int pipe_fds[2] = {-1, -1};
    if (out_fd && pipe(pipe_fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server must not hold the test's own output open: a runner waits for it to close.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (out_fd) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    }
    std::vector<char*> argv;
    // These pointers reach into the strings of args, which outlive the posix_spawnp call.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int rc = posix_spawnp(pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out_fd) {
        // The parent must drop its copy of the write end, or reading would never reach end of file
        // after the child exits.
        close(pipe_fds[1]);
        if (rc != 0)
            close(pipe_fds[0]);
        else
            *out_fd = pipe_fds[0];
    }
    return rc == 0 ? 0 : -1;
}

// Polls every 10 ms and returns the exit code, or -1 if the child died from a signal, could not be
// waited for or ran out of time. A late child is killed and then reaped, so it does not stay
// behind as a zombie.
static int wait_exit(int pid, int timeout_ms) {
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
        int status = 0;
        int r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

int test_server_start(TestServer* s, const char* update_dir) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/granulon-server-XXXXXX";
    if (!mkdtemp(tmpl)) return -1;
    s->dir = tmpl;
    s->db_path = s->dir + "/server.db";
    s->update_dir = update_dir ? update_dir : "";
    // Port 0 lets the system pick a free port, so tests running side by side do not collide.
    std::vector<std::string> args = {
        python(), test_server_script(), "serve", "--db", s->db_path, "--port", "0", "--exit-with-parent"};
    std::string pg = postgres_base();
    if (!pg.empty()) {
        std::string wrapper = (std::filesystem::path(test_server_script()).parent_path() / "tests" /
                               "gunicorn_server.py")
                                  .string();
        args = {python(), wrapper, "--pg", pg, "--exit-with-parent"};
    }
    if (update_dir) {
        args.push_back("--update-dir");
        args.push_back(update_dir);
    }
    int fd = -1;
    if (spawn(args, &fd, &s->pid) != 0) return -1;
    // The first line names the port once the socket listens.
    std::string line;
    // Waits for a whole line, which may arrive in pieces. Only polls that bring nothing count, 100
    // ms each, so the server may stay silent for about 100 of them.
    for (int waited = 0; waited < 10000 && line.find('\n') == std::string::npos;) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, 100);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) {
            waited += 100;
            continue;
        }
        char buf[128];
        ssize_t n = read(fd, buf, sizeof(buf));
        // Zero bytes mean the child closed its output, usually because it exited before listening.
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    // The last colon is the one before the port: a line ending in ":8123" gives 8123, and atoi
    // stops at the newline.
    size_t colon = line.rfind(':');
    if (line.compare(0, 13, "listening on ") != 0 || colon == std::string::npos) {
        // The child may still be running here, so it is stopped and its folder removed before
        // failure is reported.
        test_server_stop(s);
        return -1;
    }
    s->port = std::atoi(line.c_str() + colon + 1);
    s->host = "127.0.0.1:" + std::to_string(s->port);
    // Replaces what follows the last slash, the database name: with port 8123, "/base" becomes
    // "/granulon_t8123". Later helpers open that database through db_path.
    if (!pg.empty()) s->db_path = pg.substr(0, pg.rfind('/') + 1) + "granulon_t" + std::to_string(s->port);
    return s->port > 0 ? 0 : -1;
}

void test_server_stop(TestServer* s) {
    // The test matters because kill with pid -1 would signal every process the user may signal.
    // Resetting pid and dir makes a second call do nothing.
    if (s->pid > 0) {
        kill(s->pid, SIGTERM);
        wait_exit(s->pid, 5000);
        s->pid = -1;
    }
    if (!s->dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(s->dir, ec);
        s->dir.clear();
    }
}

// Works on the database through the script's adduser command, not through a request to the running
// server.
int test_server_add_user(const TestServer& s, const char* user, const char* password, bool admin) {
    std::vector<std::string> args = {
        python(), test_server_script(), "adduser", "--db", s.db_path, "--user",
        user,     "--password",         password};
    if (admin) args.push_back("--admin");
    int pid = -1;
    if (spawn(args, nullptr, &pid) != 0) return -1;
    return wait_exit(pid, 10000) == 0 ? 0 : -1;
}

std::string test_server_put_raw_save(const TestServer& s, const char* owner, const char* name,
                                     const std::string& data, const std::string& thumb) {
    std::string data_path = s.dir + "/raw.save", thumb_path = s.dir + "/raw.thumb";
    for (auto [path, bytes] : {std::pair{&data_path, &data}, std::pair{&thumb_path, &thumb}}) {
        FILE* f = std::fopen(path->c_str(), "wb");
        if (!f) return "";
        bool ok = std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
        // Buffered bytes may only reach the disk in fclose, so its result counts as well as that
        // of fwrite.
        if (std::fclose(f) != 0 || !ok) return "";
    }
    std::string server_dir = std::filesystem::path(test_server_script()).parent_path().string();
    // With -c, sys.argv[1] is the first argument after the script: server folder, database, owner,
    // name, then the two files. Passing them as arguments spares quoting them inside the Python
    // text.
    const char* script =
        "import sys; sys.path.insert(0, sys.argv[1]); from granulon_store import Store\n"
        "st = Store(sys.argv[2])\n"
        "print(st.put_save(sys.argv[3], sys.argv[4], open(sys.argv[5], 'rb').read(),"
        " open(sys.argv[6], 'rb').read()))\n";
    std::vector<std::string> args = {python(), "-c", script,    server_dir, s.db_path,
                                     owner,     name, data_path, thumb_path};
    int fd = -1, pid = -1;
    if (spawn(args, &fd, &pid) != 0) return "";
    std::string out;
    char buf[64];
    ssize_t n;
    // Reads to end of file before waiting, since a child blocked on a full pipe would not exit.
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    if (wait_exit(pid, 10000) != 0) return "";
    // Python's print ends the id with a newline, which must not become part of it.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string test_server_url(const TestServer& s, const char* path) {
    return "http://" + s.host + path;
}
