/*
 * Wraps the Linux process and file-name calls that installing an update relies on, turning their
 * errors into small return codes.
 */
#include "platform/process.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

std::string executable_path_override;

std::string executable_path() {
    if (!executable_path_override.empty()) return executable_path_override;
    // The buffer starts small and doubles until the link fits with room to spare.
    std::vector<char> buf(64);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return std::string();
        // readlink cuts a long path without an error, so a completely filled buffer counts as too
        // small: a 64-byte path is read again with 128.
        if ((size_t)n < buf.size()) return std::string(buf.data(), (size_t)n);
        if (buf.size() >= (1u << 20)) return std::string();
        buf.resize(buf.size() * 2);
    }
}

int move_file(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : -1; }

int delete_file(const char* path) {
    if (unlink(path) == 0) return 0;
    // A file that is already absent gives 1, not an error, so callers can test for >= 0 to learn
    // that the name is free.
    return errno == ENOENT ? 1 : -1;
}

bool file_exists(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

int start_program(const char* path) {
    char* argv[] = {const_cast<char*>(path), nullptr};
    pid_t pid;
    // Success means only that the program was launched; nothing here waits for it or learns how it
    // ends.
    return posix_spawn(&pid, path, nullptr, nullptr, argv, environ) == 0 ? 0 : -1;
}

static void real_sleep_ms(int ms) {
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
void (*sleep_ms)(int ms) = real_sleep_ms;

int add_file_name(const char* existing, const char* name) {
    return link(existing, name) == 0 ? 0 : errno == EEXIST ? 1 : -1;
}

bool is_running_executable(const char* path) {
    struct stat a, b;
    // Compares device and inode instead of names, so a hard link to the running program is
    // recognised under its other name too.
    return stat(path, &a) == 0 && stat("/proc/self/exe", &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

unsigned file_mode(const char* path, unsigned fallback) {
    struct stat st;
    return stat(path, &st) == 0 ? (unsigned)(st.st_mode & 07777) : fallback;
}
