// Whole-file rewrites that a kill or a failing disk cannot cut, and bounded reads that refuse
// pipes, devices and oversized files without waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/file_ops.h"
#include "support/disk_faults.h"
#include "support/storage_helpers.h"

namespace fs = std::filesystem;

namespace {
std::vector<uint8_t> bytes_of(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Contents larger than one write piece, so that failures and kills can land between pieces.
std::vector<uint8_t> big_content(uint8_t seed) {
    // The byte at i is i * 31 + seed modulo 256: seed 1 starts 1, 32, 63 and seed 2 starts 2, 33,
    // 64. Contents of two different seeds therefore differ at every position, and a file mixed
    // from both equals neither.
    std::vector<uint8_t> v(200000);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = (uint8_t)(i * 31 + seed);
    return v;
}

// Nothing beside the file but the file itself (no temporary left over).
std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are compared with
    // a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(ReplaceFile, WritesNewContentAndLeavesNoTemporary) {
    ScratchDir scratch;
    storage_write_file("data", bytes_of("old content"));
    std::vector<uint8_t> fresh = big_content(3);
    ASSERT_EQ(replace_file("data", fresh.data(), fresh.size()), 0);
    EXPECT_EQ(storage_read_file("data"), fresh);
    EXPECT_EQ(folder_names("."), std::vector<std::string>{"data"});
    // Empty contents are a valid file too, and a missing file is simply created.
    ASSERT_EQ(replace_file("data", nullptr, 0), 0);
    EXPECT_TRUE(storage_read_file("data").empty());
    // The byte count decides how much is written, not the buffer behind it: 10 of the 200000 bytes
    // end up in the file.
    ASSERT_EQ(replace_file("other", fresh.data(), 10), 0);
    EXPECT_EQ(storage_read_file("other").size(), 10u);
}

TEST(ReplaceFile, FailedWritesKeepTheOldFileByteForByte) {
    struct Case {
        const char* what;
        // Counts the writes that succeed before the failing one: 0 fails the first, 2 lets two
        // pieces through, so a partly written replacement has to be dropped.
        int fail_at;
        int err;
    } cases[] = {
        {"full disk at the first write", 0, ENOSPC},
        {"full disk after two pieces", 2, ENOSPC},
        {"input/output error", 1, EIO},
        {"read-only file system", 0, EROFS},
    };
    for (const Case& c : cases) {
        ScratchDir scratch;
        std::vector<uint8_t> old = big_content(1), fresh = big_content(2);
        storage_write_file("data", old);
        {
            // The inner block ends the fault before the file is read back and before the next case
            // writes its old content.
            FailingWrites fail(c.fail_at, c.err);
            EXPECT_EQ(replace_file("data", fresh.data(), fresh.size()), -1) << c.what;
        }
        EXPECT_EQ(storage_read_file("data"), old) << c.what;
        EXPECT_EQ(folder_names("."), std::vector<std::string>{"data"}) << c.what;
    }
}

TEST(ReplaceFile, FileSizeLimitOfTheProcessIsAFailureNotACutFile) {
    // A real refusal by the kernel, as any user can arrange: writes past the limit fail.
    ScratchDir scratch;
    std::vector<uint8_t> old = bytes_of("short old file"), fresh = big_content(5);
    storage_write_file("data", old);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit returns an error that replace_file can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // 100000 bytes lie between the short old file and the 200000 new ones, so the refusal comes
    // partway through. The hard limit stays as it was, since an ordinary user could not raise it
    // again.
    struct rlimit small = {100000, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int rc = replace_file("data", fresh.data(), fresh.size());
    // The limit goes back before the signal handler does; in the other order a write in between
    // could still end the process. Both are restored before the checks, which may print to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(storage_read_file("data"), old);
    EXPECT_EQ(folder_names("."), std::vector<std::string>{"data"});
}

TEST(ReplaceFile, FullAndReadOnlyDisksKeepTheOldFile) {
    ScratchDir scratch;
    fs::create_directories("disk");
    if (!mount_small_disk(fs::absolute("disk"), 256 * 1024))
        GTEST_SKIP() << "no small disk of our own can be mounted here (needs root)";
    std::vector<uint8_t> old = big_content(1), fresh = big_content(2);
    storage_write_file("disk/data", old);
    // 256 KiB are 262144 bytes: room for the old file of 200000, but not for a second copy beside
    // it. The filler takes up what is left.
    fill_disk("disk");
    EXPECT_EQ(replace_file("disk/data", fresh.data(), fresh.size()), -1);
    EXPECT_EQ(storage_read_file("disk/data"), old);
    // Has to happen while the disk can still be written, because the folder listing below expects
    // data alone.
    fs::remove("disk/filler");
    ASSERT_TRUE(make_disk_read_only(fs::absolute("disk")));
    EXPECT_EQ(replace_file("disk/data", fresh.data(), fresh.size()), -1);
    EXPECT_EQ(storage_read_file("disk/data"), old);
    EXPECT_EQ(folder_names("disk"), std::vector<std::string>{"data"});
    unmount_small_disk(fs::absolute("disk"));
}

TEST(ReplaceFile, AKillAtAnyStepLeavesTheOldOrTheNewFileWhole) {
    ScratchDir scratch;
    std::vector<uint8_t> old = big_content(1), fresh = big_content(2);
    int completed = 0;
    // Each round stops the rewrite one step later, until a run gets through without being stopped.
    // The bound of 50 keeps the loop finite if that never happens.
    for (int step = 1; step < 50 && !completed; step++) {
        storage_write_file("data", old);
        int status = stop_at_step(
            step, [&] { return replace_file("data", fresh.data(), fresh.size()) == 0 ? 0 : 1; });
        // The callback returns 1 when replace_file fails, so a status of 0 means a finished
        // rewrite and a plain failure is not mistaken for a kill.
        ASSERT_TRUE(status == STOPPED_AT_STEP || status == 0)
            << "step " << step << " status " << status;
        std::vector<uint8_t> now = storage_read_file("data");
        EXPECT_TRUE(now == old || now == fresh) << "step " << step;
        if (status == 0) {
            // Ends the loop, and records the first step number at which the rewrite ran to its
            // end.
            completed = step;
            EXPECT_EQ(now, fresh);
        }
        // What a kill leaves beside the file is replaced by the next write.
        ASSERT_EQ(replace_file("data", old.data(), old.size()), 0);
        EXPECT_EQ(folder_names("."), std::vector<std::string>{"data"});
    }
    // Four pieces, a flush and a rename.
    EXPECT_GE(completed, 6);
}

TEST(CreateFileExclusive, NeverReplacesAnExistingFile) {
    ScratchDir scratch;
    std::vector<uint8_t> old = bytes_of("first"), fresh = bytes_of("second");
    // The three results are told apart here: 0 for a file created, 1 for a name already taken, -1
    // for a failed write.
    EXPECT_EQ(create_file_exclusive("a", old.data(), old.size()), 0);
    EXPECT_EQ(create_file_exclusive("a", fresh.data(), fresh.size()), 1);
    EXPECT_EQ(storage_read_file("a"), old);
    {
        FailingWrites fail(0, ENOSPC);
        EXPECT_EQ(create_file_exclusive("b", fresh.data(), fresh.size()), -1);
    }
    // The failed creation of b must not leave an empty or partial file, which would make the next
    // attempt report the name as taken.
    EXPECT_EQ(folder_names("."), std::vector<std::string>{"a"});
}

TEST(ReadRegularFile, RefusesWhatIsNoRegularFileOrTooLargeWithoutWaiting) {
    ScratchDir scratch;
    // A pipe would block an ordinary open forever: the alarm turns such a fault into a failure.
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    fs::create_directories("folder");
    storage_write_file("exact", std::vector<uint8_t>(1000, 7));
    storage_write_file("over", std::vector<uint8_t>(1001, 7));
    storage_write_file("empty", {});
    // A sparse file of 3 GiB costs nothing on disk.
    int fd = open("sparse", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // 3LL << 30 is 3221225472, more than a 32-bit int can hold, so the shift is done in long long.
    // A size cut to a signed 32 bits would turn negative and slip under the cap.
    ASSERT_EQ(ftruncate(fd, 3LL << 30), 0);
    close(fd);
    struct Case {
        const char* path;
        int want;
        size_t size;
    } cases[] = {
        {"missing", READ_MISSING, 0},    {"pipe", READ_NOT_REGULAR, 0},
        {"folder", READ_NOT_REGULAR, 0}, {"/dev/zero", READ_NOT_REGULAR, 0},
        {"exact", READ_OK, 1000},        {"over", READ_TOO_LARGE, 0},
        {"empty", READ_OK, 0},           {"sparse", READ_TOO_LARGE, 0},
    };
    // The peak never falls, so a large buffer shows in the difference even if it was freed again.
    // The allowance is 16 MiB, far below the 3 GiB of the sparse file.
    long before = peak_rss_kib();
    alarm(20);
    for (const Case& c : cases) {
        // Starts with two bytes in it, so an expected size of 0 also proves that a refusal empties
        // the vector.
        std::vector<uint8_t> out = {1, 2};
        EXPECT_EQ(read_regular_file(c.path, 1000, out), c.want) << c.path;
        EXPECT_EQ(out.size(), c.size) << c.path;
        // Opening alone must reach the same verdict as reading; a descriptor that is returned
        // belongs to the caller.
        int opened = open_regular_file(c.path, 1000);
        EXPECT_EQ(opened >= 0, c.want == READ_OK) << c.path;
        if (opened >= 0) close(opened);
    }
    // Cancels the alarm, which would otherwise end the process during a later test.
    alarm(0);
    EXPECT_LT(peak_rss_kib() - before, 16 * 1024);
}

TEST(ReadRegularFile, AFileLongerThanItsStatedSizeIsReadWholeUpToTheCap) {
    // The kernel's own files state a size of 0 and still hold text.
    std::vector<uint8_t> out;
    ASSERT_EQ(read_regular_file("/proc/self/status", 1 << 20, out), READ_OK);
    std::string text(out.begin(), out.end());
    EXPECT_NE(text.find("VmHWM:"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    // The stated size of 0 is within the cap of 100, so the refusal has to come from counting the
    // bytes actually read. The text of the first read must be gone from out afterwards.
    EXPECT_EQ(read_regular_file("/proc/self/status", 100, out), READ_TOO_LARGE);
    EXPECT_TRUE(out.empty());
}
