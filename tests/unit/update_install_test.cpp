/*
 * Checks an update's way from downloaded bytes to a running program: unpack_update must refuse bad
 * input without handing anything out, and install_update must swap the program file so that a
 * failure or a kill at any step leaves one that starts. The unpacking tests build their own bodies
 * with a fresh key pair, varying one property at a time. The install tests work on real files in a
 * temporary folder, reached by pointing the global executable_path_override at it.
 * remove_update_leftover is the later clean-up and is tried both alone and after interrupted
 * installs. Retry waits go through the replaceable sleep_ms, so the tests can count them instead
 * of waiting.
 */
#include <bzlib.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/update_file.h"
#include "net/update_install.h"
#include "platform/file_ops.h"
#include "platform/process.h"
#include "support/disk_faults.h"

namespace fs = std::filesystem;

namespace {
// sodium_init has to succeed before the key pair is made. Each Keys object gets its own random
// pair, which is how one test obtains a signature by a stranger.
struct Keys {
    uint8_t pk[32], sk[64];
    Keys() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
    }
};

// Builds an update body: four magic bytes, the declared length in little-endian order, then the
// bzip2 stream. The declared length is a parameter of its own so that tests can make it disagree
// with the real one; 5000 is stored as 88 13 00 00.
std::vector<uint8_t> pack(const std::vector<uint8_t>& exe, uint32_t declared) {
    // Incompressible input can grow under bzip2, so the buffer gets 2 percent and 700 bytes of
    // slack. It is cut to the real size at the end.
    std::vector<uint8_t> out(exe.size() + exe.size() / 50 + 700);
    // n goes in as the room behind the 8-byte header and comes back as the length of the stream.
    unsigned int n = (unsigned int)out.size() - 8;
    EXPECT_EQ(BZ2_bzBuffToBuffCompress((char*)out.data() + 8, &n, (char*)exe.data(),
                                       (unsigned int)exe.size(), 9, 0, 0),
              BZ_OK);
    std::memcpy(out.data(), "BuTT", 4);
    for (int i = 0; i < 4; i++) out[4 + i] = (uint8_t)(declared >> (8 * i));
    out.resize(n + 8);
    return out;
}

// The signature covers the unpacked executable, not the packed body, so one signature fits several
// bodies that pack the same program.
std::vector<uint8_t> sign(const Keys& k, const std::vector<uint8_t>& exe) {
    std::vector<uint8_t> sig(64);
    crypto_sign_detached(sig.data(), nullptr, exe.data(), exe.size(), k.sk);
    return sig;
}

std::vector<uint8_t> bytes_of(const UpdateExecutable& e) {
    return e.bytes ? std::vector<uint8_t>(e.bytes.get(), e.bytes.get() + e.size)
                   : std::vector<uint8_t>();
}

std::vector<uint8_t> sample_exe() {
    std::vector<uint8_t> exe;
    for (int i = 0; i < 5000; i++) exe.push_back((uint8_t)(i * 7 % 251));
    return exe;
}
} // namespace

TEST(UpdateFile, LeftoverNames) {
    // A final .exe is dropped whatever its case, and then the suffix is added. In a.exe.bak it is
    // not at the end, and exe has no dot, so both keep their full name.
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"C:\\game\\granulon.exe", "C:\\game\\granulon_update.exe"},
        {"C:\\game\\GRANULON.EXE", "C:\\game\\GRANULON_update.exe"},
        {"/opt/granulon/granulon", "/opt/granulon/granulon_update.exe"},
        {"/x/a.exe.bak", "/x/a.exe.bak_update.exe"},
        {"exe", "exe_update.exe"},
    };
    for (const Case& c : cases) EXPECT_EQ(update_leftover_name(c.path), c.want) << c.path;
}

TEST(UpdateFile, GoodUpdateUnpacksToTheSignedExecutable) {
    Keys k;
    std::vector<uint8_t> exe = sample_exe();
    std::vector<uint8_t> body = pack(exe, (uint32_t)exe.size());
    std::vector<uint8_t> sig = sign(k, exe);
    UpdateExecutable out;
    ASSERT_EQ(unpack_update(body.data(), body.size(), sig.data(), sig.size(), k.pk, &out), 0);
    EXPECT_EQ(bytes_of(out), exe);
    // A larger declared length is a bound, not a promise: the real length is returned.
    std::vector<uint8_t> roomy = pack(exe, (uint32_t)exe.size() + 100);
    // out still holds the result of the first call here, so this also covers reuse of the same
    // object.
    ASSERT_EQ(unpack_update(roomy.data(), roomy.size(), sig.data(), sig.size(), k.pk, &out), 0);
    EXPECT_EQ(out.size, exe.size());
}

// Peak resident memory of this process in MiB.
static long peak_rss_mib() {
    // Linux reports ru_maxrss in KiB. It is a high-water mark for the whole process and does not
    // fall when memory is freed.
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024;
}

// A body whose 785-byte stream unpacks to 1 GiB of zeros, declaring the given length.
static std::vector<uint8_t> zeros_body(uint32_t declared) {
    std::ifstream in(std::string(GRANULON_TEST_SOURCE_DIR) + "/tests/data/zeros_1gib.bz2",
                     std::ios::binary);
    std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), {});
    // A data file that cannot be opened reads as zero bytes and is caught here, instead of passing
    // later as just another refused body.
    EXPECT_EQ(stream.size(), 785u);
    std::vector<uint8_t> body = {'B', 'u', 'T', 'T'};
    for (int i = 0; i < 4; i++)
        body.push_back((uint8_t)(declared >> (8 * i)));
    body.insert(body.end(), stream.begin(), stream.end());
    return body;
}

TEST(UpdateFile, DeclaredSizesAboveTheCapAreRefusedBeforeUnpacking) {
    // The length field comes from the server. Cases in order of the memory they may take, since
    // the peak only grows: refused declarations must cost nothing, and one at the cap no more
    // than the cap (the sanitizers' bookkeeping stays well below the bounds).
    Keys k;
    std::vector<uint8_t> exe = sample_exe();
    std::vector<uint8_t> sig = sign(k, exe);
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        int want;
        long max_growth_mib;
    } cases[] = {
        {"1 GiB of zeros declared as such", zeros_body(1u << 30), -1, 8},
        {"largest 32-bit declaration", zeros_body(0xFFFFFFFFu), -1, 8},
        {"one byte above the cap", pack(exe, UPDATE_MAX_SIZE + 1), -1, 8},
        {"1 GiB of zeros declared at the cap", zeros_body(UPDATE_MAX_SIZE), -1, 64 + 24},
        // AddressSanitizer marks the whole reserved block in its shadow: an eighth of the cap.
        {"real executable declared at the cap", pack(exe, UPDATE_MAX_SIZE), 0, 16},
    };
    for (const Case& c : cases) {
        UpdateExecutable out;
        // Taken after all the bodies in the table were built, so their memory does not count as
        // growth.
        long before = peak_rss_mib();
        EXPECT_EQ(unpack_update(c.body.data(), c.body.size(), sig.data(), sig.size(), k.pk, &out),
                  c.want)
            << c.what;
        long growth = peak_rss_mib() - before;
        EXPECT_LT(growth, c.max_growth_mib) << c.what;
        std::printf("%s: peak memory grew by %ld MiB\n", c.what, growth);
        if (c.want == 0) {
            EXPECT_EQ(bytes_of(out), exe) << c.what;
        }
    }
}

TEST(UpdateFile, CorruptUpdatesAreRefused) {
    Keys k, other;
    std::vector<uint8_t> exe = sample_exe();
    std::vector<uint8_t> good = pack(exe, (uint32_t)exe.size());
    std::vector<uint8_t> sig = sign(k, exe);
    std::vector<uint8_t> wrong_magic = good;
    std::memcpy(wrong_magic.data(), "BUTT", 4);
    // Declares 4999 for 5000 bytes: the declared length is a hard bound, and output beyond it
    // makes the update fail.
    std::vector<uint8_t> short_len = pack(exe, (uint32_t)exe.size() - 1);
    // The 8-byte header and only 7 bytes of the stream.
    std::vector<uint8_t> fifteen(good.begin(), good.begin() + 15);
    std::vector<uint8_t> damaged = good;
    // Flips bits in the middle of the stream, which leaves the header intact.
    damaged[damaged.size() / 2] ^= 0x55;
    std::vector<uint8_t> bad_sig = sig;
    bad_sig[10] ^= 1;
    std::vector<uint8_t> other_sig = sign(other, exe);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* body;
        const std::vector<uint8_t>* sig;
    } cases[] = {
        {"15 bytes", &fifteen, &sig},
        {"BUTT magic", &wrong_magic, &sig},
        {"declared length too small", &short_len, &sig},
        {"damaged stream", &damaged, &sig},
        {"altered signature", &good, &bad_sig},
        {"signed by another key", &good, &other_sig},
        {"missing signature", &good, nullptr},
    };
    for (const Case& c : cases) {
        UpdateExecutable out;
        const uint8_t* s = c.sig ? c.sig->data() : nullptr;
        size_t sl = c.sig ? c.sig->size() : 0;
        EXPECT_EQ(unpack_update(c.body->data(), c.body->size(), s, sl, k.pk, &out), -1) << c.what;
        EXPECT_FALSE(out.bytes) << c.what; // nothing handed out
        EXPECT_EQ(out.size, 0u) << c.what;
    }
    // The vector holds exactly 63 bytes, so the length has to be checked before a 64-byte
    // signature is read from it.
    std::vector<uint8_t> truncated_sig(sig.begin(), sig.begin() + 63);
    UpdateExecutable out;
    EXPECT_EQ(unpack_update(good.data(), good.size(), truncated_sig.data(), 63, k.pk, &out), -1);
}

namespace {
// Owns a temporary folder for one test. The destructor also clears executable_path_override, which
// is global and would otherwise point later tests at a deleted folder.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the final name into its argument, so this has to be a writable array.
        char tmpl[] = "/tmp/granulon-update-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        executable_path_override.clear();
        fs::remove_all(path);
    }
};

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Counts the waits that remove_update_leftover asks for, without spending any time.
int sleeps = 0;
void count_sleep(int) { sleeps++; }
} // namespace

TEST(UpdateInstall, ExecutablePathIsThisProgram) {
    std::string p = executable_path();
    ASSERT_FALSE(p.empty());
    // /proc/self/exe is a link to the running binary, and canonical resolves it. The comparison
    // needs executable_path_override to be empty, as TempDir leaves it.
    EXPECT_EQ(fs::path(p), fs::canonical("/proc/self/exe"));
}

TEST(UpdateInstall, InstallMovesTheOldFileWritesTheNewOneAndStartsIt) {
    TempDir dir;
    fs::path exe_path = dir.path / "granulon";
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the install begins.
    std::ofstream(exe_path) << "old program";
    executable_path_override = exe_path.string();
    // The "new program" is a script that leaves a mark, so the start can be seen.
    fs::path mark = dir.path / "started";
    std::string script = "#!/bin/sh\necho started > '" + mark.string() + "'\n";
    ASSERT_EQ(install_update((const uint8_t*)script.data(), script.size()), 0);
    EXPECT_EQ(read_file(dir.path / "granulon_update.exe"), "old program");
    EXPECT_EQ(read_file(exe_path), script);
    // The started program runs on its own, so the mark may appear after install_update has
    // returned. The loop waits up to 200 times 10 ms, about 2 seconds.
    for (int i = 0; i < 200 && !fs::exists(mark); i++) usleep(10000);
    EXPECT_TRUE(fs::exists(mark));
}

TEST(UpdateInstall, FailedStartRestoresTheRunningProgramsName) {
    TempDir dir;
    fs::path exe_path = dir.path / "granulon";
    std::ofstream(exe_path) << "old program";
    executable_path_override = exe_path.string();
    // Not a program at all: the start fails, the new file goes, the old one gets its name back.
    std::string junk = "\x01\x02 not an executable";
    EXPECT_EQ(install_update((const uint8_t*)junk.data(), junk.size()), 1);
    EXPECT_EQ(read_file(exe_path), "old program");
    EXPECT_FALSE(fs::exists(dir.path / "granulon_update.exe"));
}

TEST(UpdateInstall, UnwritableFolderFailsWithoutLosingTheProgram) {
    TempDir dir;
    // The folder named missing is not created, so no file can be written beside the program.
    executable_path_override = (dir.path / "missing" / "granulon").string();
    std::string script = "#!/bin/sh\n";
    EXPECT_EQ(install_update((const uint8_t*)script.data(), script.size()), 1);
}

TEST(UpdateInstall, LeftoverRemoval) {
    TempDir dir;
    fs::path exe_path = dir.path / "granulon";
    executable_path_override = exe_path.string();
    // sleep_ms is a global function pointer, so it is saved here and put back at the end of the
    // test.
    auto real_sleep = sleep_ms;
    sleep_ms = count_sleep;
    sleeps = 0;
    EXPECT_EQ(remove_update_leftover(), 0); // a missing leftover counts as removed
    std::ofstream(dir.path / "granulon_update.exe") << "x";
    EXPECT_EQ(remove_update_leftover(), 0);
    EXPECT_FALSE(fs::exists(dir.path / "granulon_update.exe"));
    EXPECT_EQ(sleeps, 0);
    // Something that cannot be deleted: gives up after 60 tries, 500 ms apart.
    fs::create_directories(dir.path / "granulon_update.exe" / "inside");
    EXPECT_EQ(remove_update_leftover(), 1);
    EXPECT_EQ(sleeps, 60);
    sleep_ms = real_sleep;
}

namespace {
// A program that answers "check" with its name: the old one or the new one.
std::string program(const char* name, size_t padding) {
    std::string s = "#!/bin/sh\n[ \"$1\" = check ] && echo " + std::string(name) + "\nexit 0\n";
    // Comment lines make the new program span several write pieces.
    while (s.size() < padding)
        s += "# padding padding padding padding padding padding padding\n";
    return s;
}

// What the program under path says when started, or "" when it does not start.
std::string run_check(const fs::path& path) {
    std::string cmd = "'" + path.string() + "' check 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    char buf[64] = {0};
    size_t n = std::fread(buf, 1, sizeof(buf) - 1, p);
    int status = pclose(p);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
    return std::string(buf, n);
}
} // namespace

TEST(UpdateInstall, AKillAtAnyStepLeavesAProgramThatStarts) {
    std::string old_prog = program("old", 0), new_prog = program("new", 200000);
    int finished_at = 0;
    // Each round installs into a new folder and is stopped one step later than the round before.
    // The first round that runs to the end returns 0 and ends the loop; 40 only bounds it.
    for (int step = 1; step < 40 && !finished_at; step++) {
        TempDir dir;
        fs::path exe_path = dir.path / "granulon";
        std::ofstream(exe_path) << old_prog;
        // A file made by ofstream is not executable, and run_check must be able to start the old
        // program when the kill comes before the rename.
        fs::permissions(exe_path, fs::perms::owner_all | fs::perms::group_read);
        executable_path_override = exe_path.string();
        int status = stop_at_step(
            step, [&] { return install_update((const uint8_t*)new_prog.data(), new_prog.size()); });
        ASSERT_TRUE(status == STOPPED_AT_STEP || status == 0) << "step " << step << ": " << status;
        if (status == 0) finished_at = step;
        // Whatever moment the kill came at, the program's name starts a whole program.
        std::string said = run_check(exe_path);
        EXPECT_TRUE(said == "old\n" || said == "new\n") << "step " << step << ": '" << said << "'";
        // The next start cleans up: only the program under its name is left.
        sleep_ms = count_sleep;
        EXPECT_EQ(remove_update_leftover(), 0) << "step " << step;
        sleep_ms = [](int) {};
        // The clean-up may delete spare files but must not change which program the name starts.
        EXPECT_EQ(run_check(exe_path), said) << "step " << step;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir.path))
            left.push_back(e.path().filename().string());
        // An exact comparison, so a leftover or a partly written new file would fail here as well.
        EXPECT_EQ(left, std::vector<std::string>{"granulon"}) << "step " << step;
    }
    // Four pieces and a flush of the new file, the leftover name, the rename: then it started.
    EXPECT_GE(finished_at, 8);
}

TEST(UpdateInstall, FailedWriteOfTheNewProgramChangesNothing) {
    TempDir dir;
    fs::path exe_path = dir.path / "granulon";
    std::string old_prog = program("old", 0), new_prog = program("new", 200000);
    std::ofstream(exe_path) << old_prog;
    fs::permissions(exe_path, fs::perms::owner_all);
    executable_path_override = exe_path.string();
    // The disk runs full at two different points. The new program is long enough to need several
    // writes, so the second failure can come partway through the file.
    for (int fail_at : {0, 2}) {
        FailingWrites full(fail_at, ENOSPC);
        EXPECT_EQ(install_update((const uint8_t*)new_prog.data(), new_prog.size()), 1);
    }
    EXPECT_EQ(read_file(exe_path), old_prog);
    // One directory entry means that no partial new file and no leftover stayed behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(UpdateInstall, StaleLeftoverOfAnEarlierUpdateIsReplaced) {
    TempDir dir;
    fs::path exe_path = dir.path / "granulon";
    std::string old_prog = program("old", 0), new_prog = program("new", 0);
    std::ofstream(exe_path) << old_prog;
    fs::permissions(exe_path, fs::perms::owner_all);
    // Both names that an install uses are already taken, as after an interrupted one. The leftover
    // must end up holding the program just replaced, not the stale content.
    std::ofstream(dir.path / "granulon_update.exe") << "stale";
    std::ofstream(dir.path / "granulon.new") << "cut short";
    executable_path_override = exe_path.string();
    ASSERT_EQ(install_update((const uint8_t*)new_prog.data(), new_prog.size()), 0);
    EXPECT_EQ(read_file(exe_path), new_prog);
    EXPECT_EQ(read_file(dir.path / "granulon_update.exe"), old_prog);
    EXPECT_FALSE(fs::exists(dir.path / "granulon.new"));
}
