// Failing disks for the tests of file writes: a small real disk (a tmpfs of our own, when the
// tests run as root) that can be filled up or made read-only, a write call that reports a full
// disk, and a child process stopped at a chosen write, flush or rename.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>

// Mounts a tmpfs of the given size on dir, in a mount namespace of this process only; false
// when that is not possible (not root, no namespaces): the test then skips those cases.
bool mount_small_disk(const std::filesystem::path& dir, size_t bytes);
// Fills the rest of the disk at dir with a file named "filler", until it has no room left.
void fill_disk(const std::filesystem::path& dir);
// Makes the mounted disk at dir read-only; false when it cannot.
bool make_disk_read_only(const std::filesystem::path& dir);
void unmount_small_disk(const std::filesystem::path& dir);

// While alive, every file content write from the piece numbered fail_at (0 = the first) on
// fails with errno err, as a full disk does.
struct FailingWrites {
    FailingWrites(int fail_at, int err);
    ~FailingWrites();
};

// The exit status given to a child stopped by stop_at_step.
constexpr int STOPPED_AT_STEP = 99;
// Runs fn in a child process whose step-th write, flush or rename (1 = the first) ends it at
// once with STOPPED_AT_STEP, as a kill would; returns the child's exit status (fn's result when
// it got past every step). -1 when the child could not run.
int stop_at_step(int step, const std::function<int()>& fn);

// Peak resident memory of this process so far, in KiB.
long peak_rss_kib();
