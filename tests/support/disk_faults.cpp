/*
 * Makes file writes fail in three ways: on a real tmpfs that is full or read-only, through a
 * replacement for file_write_call, and in a forked child that exits from file_step_hook. The
 * replacement keeps its state in file-level statics, so only one FailingWrites may be alive at a
 * time.
 */
#include "disk_faults.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/file_ops.h"

bool mount_small_disk(const std::filesystem::path& dir, size_t bytes) {
    if (geteuid() != 0) return false;
    if (unshare(CLONE_NEWNS) != 0) return false;
    // A new namespace can still pass mount events to its parent; making the whole tree private
    // keeps the tmpfs from appearing outside this process.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    std::string opts = "size=" + std::to_string(bytes);
    return mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) == 0;
}

void fill_disk(const std::filesystem::path& dir) {
    std::string path = (dir / "filler").string();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    std::vector<char> block(4096, 'f');
    // Whole blocks fill most of the space, then single bytes use up what is too small for a block.
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
}

bool make_disk_read_only(const std::filesystem::path& dir) {
    return mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void unmount_small_disk(const std::filesystem::path& dir) {
    umount2(dir.c_str(), MNT_DETACH);
}

static int fail_from = 0;
static int fail_errno = 0;
static int pieces = 0;
static long (*saved_write)(int, const void*, size_t) = nullptr;

static long failing_write(int fd, const void* data, size_t size) {
    // With fail_from 2, pieces 0 and 1 are written and the third and later ones fail.
    if (pieces++ >= fail_from) {
        errno = fail_errno;
        return -1;
    }
    return saved_write(fd, data, size);
}

FailingWrites::FailingWrites(int fail_at, int err) {
    fail_from = fail_at;
    fail_errno = err;
    pieces = 0;
    saved_write = file_write_call;
    file_write_call = failing_write;
}

FailingWrites::~FailingWrites() {
    file_write_call = saved_write;
}

static int steps_left = 0;
static void count_step() {
    // With step 3 the counter goes 2, 1, 0 and the third call exits. _exit flushes no stdio
    // buffers, so unflushed data is lost as in a kill.
    if (--steps_left == 0) _exit(STOPPED_AT_STEP);
}

int stop_at_step(int step, const std::function<int()>& fn) {
    // Output still buffered at the fork would be copied into the child and could appear twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        steps_left = step;
        file_step_hook = count_step;
        _exit(fn());
    }
    int status = 0;
    // A child ended by a signal has no exit status and also gives -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

long peak_rss_kib() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}
