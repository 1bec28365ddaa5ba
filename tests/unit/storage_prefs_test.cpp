/*
 * Tests how settings and frame captures are kept on disk, including damaged files, lost credential
 * keys and writes that fail or are cut off. The settings live in globals, so a typical case sets
 * them, writes granulon.def, changes the globals and reads the file back; other cases build the
 * file byte by byte. The fixture restores the defaults around each test and points the credential
 * key into a scratch directory. The failure cases hold the writers to one rule: the earlier file
 * stays intact until a complete new one can replace it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/preferences.h"
#include "app/app_state.h"
#include "app/version.h"
#include "net/account.h"
#include "net/server_url.h"
#include "platform/credential_protect.h"
#include "render/framebuffer.h"
#include "sim/world.h"
#include "storage/frame_capture.h"
#include "storage/preferences.h"
#include "support/disk_faults.h"
#include "support/storage_helpers.h"

namespace fs = std::filesystem;

namespace {

const char HASH[] = "0123456789abcdef0123456789abcdef";

// Builds a text field as the file stores it: a two-byte length, low byte first, then the
// characters without a terminator. A text of 256 characters starts with the bytes 0 and 1, and an
// empty one is just two zero bytes.
std::string counted(const std::string& s) {
    return std::string{(char)(s.size() & 0xFF), (char)(s.size() >> 8)} + s;
}

std::string bytes(std::initializer_list<int> v) {
    std::string out;
    for (int b : v)
        out.push_back((char)b);
    return out;
}

const std::string MAGIC = "MoFo";

struct PrefsTest : testing::Test {
    ScratchDir scratch;
    void SetUp() override {
        // The key's parent directories are not created here, so the first use of the credential
        // code has to make them. Without this path set, tests would not be tied to a key of their
        // own.
        credential_key_path = (scratch.dir / "keys" / "granulon" / "credential.key").string();
        set_preference_defaults();
    }
    void TearDown() override {
        credential_key_path.clear();
        set_preference_defaults();
    }
    // The login, display, admin, proxy and pending values differ from the defaults, so a field
    // that read_preferences() fails to reset shows up in the checks. Scale 2 stands against the
    // default 1, for example, and mode 0 against 3.
    void set_non_defaults() {
        std::strcpy(login_user, "someone");
        std::strcpy(login_hash, HASH);
        signed_in = 1;
        display_scale = 2;
        display_mode = 0;
        is_admin = 1;
        std::strcpy(proxy_setting, "proxy.example:3128");
        update_pending = 1;
        prefs_version_major = 5;
    }
};

} // namespace

TEST_F(PrefsTest, MissingFileGivesDefaults) {
    set_non_defaults();
    read_preferences();
    EXPECT_STREQ("", login_user);
    EXPECT_STREQ("", login_hash);
    EXPECT_EQ(0, signed_in);
    EXPECT_EQ(1, display_scale);
    EXPECT_EQ(3, display_mode);
    EXPECT_EQ(0, is_admin);
    EXPECT_STREQ("", proxy_setting);
    EXPECT_EQ(0, prefs_version_major);
    EXPECT_EQ(0, update_pending);
}

TEST_F(PrefsTest, RoundTripKeepsTheCredentialProtected) {
    set_non_defaults();
    display_mode = 1;
    write_preferences(1);
    std::vector<uint8_t> file = storage_read_file("granulon.def");
    std::string text(file.begin(), file.end());
    EXPECT_EQ(std::string::npos, text.find(HASH));
    // The sum follows the file's order: 4 bytes of magic, 2 + 7 for the user, 2 +
    // CREDENTIAL_PROTECTED_MAX for the credential, one each for scale, mode and admin, 2 + 18 for
    // the proxy, and last major version, minor version and the pending flag. The credential's
    // length therefore sits at offset 13.
    ASSERT_EQ(4 + 9 + 2 + CREDENTIAL_PROTECTED_MAX + 3 + 20 + 3, file.size());
    EXPECT_EQ("MoFo", text.substr(0, 4));
    EXPECT_EQ(std::string("\x07\x00someone", 9), text.substr(4, 9));
    EXPECT_EQ(CREDENTIAL_PROTECTED_MAX, file[13] | file[14] << 8);
    size_t p = 15 + CREDENTIAL_PROTECTED_MAX;
    EXPECT_EQ(std::vector<uint8_t>({2, 1, 1, 18, 0}),
              std::vector<uint8_t>(file.begin() + p, file.begin() + p + 5));
    // The file carries the running program's version, not the 5 that set_non_defaults() put into
    // prefs_version_major.
    EXPECT_EQ(std::vector<uint8_t>({(uint8_t)VERSION_MAJOR, (uint8_t)VERSION_MINOR, 1}),
              std::vector<uint8_t>(file.end() - 3, file.end()));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(credential_key_path).permissions() & fs::perms::all);

    // A fresh nonce every time: the same credential never looks the same twice.
    write_preferences(1);
    EXPECT_NE(file, storage_read_file("granulon.def"));

    set_preference_defaults();
    read_preferences();
    EXPECT_STREQ("someone", login_user);
    EXPECT_STREQ(HASH, login_hash);
    EXPECT_EQ(1, signed_in);
    EXPECT_EQ(2, display_scale);
    EXPECT_EQ(1, display_mode);
    EXPECT_EQ(1, is_admin);
    EXPECT_STREQ("proxy.example:3128", proxy_setting);
    EXPECT_EQ(24, prefs_version_major);
    EXPECT_EQ(9, prefs_version_minor);
    EXPECT_EQ(1, update_pending);
}

// Fields are read in order, and those before a bad or missing one are kept. A text that is too
// long or cut short, or a credential that is refused, ends the reading: with 31 hex digits the
// user stays "bob", but the scale remains 1 although the file says 2. A scale or mode out of range
// just falls back to its default, and reading goes on to the version.
TEST_F(PrefsTest, FieldCases) {
    const std::string u63(63, 'u');
    const std::string user = counted("bob"), plain = counted(HASH), none = counted("");
    // The expected values are what the globals must hold afterwards. The three closing bytes count
    // together: with 30 and 1 but no third byte, the major version stays 0. A user name may have
    // 63 characters, and one of 64 is dropped whole instead of being shortened.
    struct Case {
        const char* what;
        std::string file;
        const char* user;
        const char* hash;
        int signed_in, scale, mode, admin;
        const char* proxy;
        int major, pending;
    } cases[] = {
        {"unprotected hash accepted",
         (MAGIC + user + plain + bytes({2, 1, 0}) + counted("p") + bytes({24, 9, 0})), "bob", HASH,
         1, 2, 1, 0, "p", 24, 0},
        {"user of 64 bytes", (MAGIC + counted(std::string(64, 'u'))), "", "", 0, 1, 3, 0, "", 0, 0},
        {"user without credential", MAGIC + user + none + bytes({2}), "bob", "", 0, 2, 3, 0, "", 0,
         0},
        {"user of 63 bytes", MAGIC + counted(u63) + plain, u63.c_str(), HASH, 1, 1, 3, 0, "", 0, 0},
        {"ends after the admin byte", (MAGIC + user + plain + bytes({2, 2, 1})), "bob", HASH, 1, 2,
         2, 1, "", 0, 0},
        {"scale 3 and mode 7", (MAGIC + none + none + bytes({3, 7, 0}) + none + bytes({24, 9, 1})),
         "", "", 0, 1, 3, 0, "", 24, 1},
        {"version bytes incomplete",
         (MAGIC + none + none + bytes({2, 0, 0}) + none + bytes({30, 1})), "", "", 0, 2, 0, 0, "",
         0, 0},
        {"bad magic", (bytes({'M', 'o', 'F', 'X'}) + user + plain + bytes({2})), "", "", 0, 1, 3, 0,
         "", 0, 0},
        {"credential cannot be opened",
         (MAGIC + user + counted(std::string(50, 'z')) + bytes({2, 1, 0})), "bob", "", 0, 1, 3, 0,
         "", 0, 0},
        {"credential too long", (MAGIC + user + counted(std::string(73, 'z')) + bytes({2, 1, 0})),
         "bob", "", 0, 1, 3, 0, "", 0, 0},
        {"31 hex digits", (MAGIC + user + counted(std::string(HASH, 31)) + bytes({2, 1, 0})), "bob",
         "", 0, 1, 3, 0, "", 0, 0},
        {"proxy over 255",
         (MAGIC + user + plain + bytes({2, 1, 0}) + counted(std::string(256, 'p')) +
          bytes({24, 9, 0})),
         "bob", HASH, 1, 2, 1, 0, "", 0, 0},
        {"length cut short", (MAGIC + bytes({5})), "", "", 0, 1, 3, 0, "", 0, 0},
        {"text cut short", (MAGIC + bytes({5, 0, 'a', 'b'})), "", "", 0, 1, 3, 0, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storage_write_file("granulon.def", std::vector<uint8_t>(c.file.begin(), c.file.end()));
        // Stale values go in first, so an expected default proves that reading reset the field and
        // did not merely leave it alone.
        set_non_defaults();
        read_preferences();
        EXPECT_STREQ(c.user, login_user);
        EXPECT_STREQ(c.hash, login_hash);
        EXPECT_EQ(c.signed_in, signed_in);
        EXPECT_EQ(c.scale, display_scale);
        EXPECT_EQ(c.mode, display_mode);
        EXPECT_EQ(c.admin, is_admin);
        EXPECT_STREQ(c.proxy, proxy_setting);
        EXPECT_EQ(c.major, prefs_version_major);
        EXPECT_EQ(c.pending, update_pending);
    }
}

TEST_F(PrefsTest, CredentialOfAnotherKeyIsRefused) {
    std::strcpy(login_user, "carol");
    std::strcpy(login_hash, HASH);
    write_preferences(0);
    // Protecting some other text creates a new key file, so the read below meets a valid key that
    // does not match, not a missing one. The user name is not sealed and survives.
    fs::remove(credential_key_path); // a new key is made on the next use
    std::string sealed;
    ASSERT_EQ(0, protect_credential("x", &sealed));
    read_preferences();
    EXPECT_STREQ("carol", login_user);
    EXPECT_STREQ("", login_hash);
    EXPECT_EQ(0, signed_in);
}

TEST_F(PrefsTest, WithoutAKeyTheCredentialIsLeftOut) {
    // A plain file stands where the key's directory should be, so no key can be made. The settings
    // are still written, with no trace of the hash, and the scale of 2 read back shows that the
    // missing credential does not end the reading.
    storage_write_file("not-a-dir", {'x'});
    credential_key_path = (scratch.dir / "not-a-dir" / "credential.key").string();
    std::strcpy(login_user, "dave");
    std::strcpy(login_hash, HASH);
    display_scale = 2;
    write_preferences(0);
    std::vector<uint8_t> file = storage_read_file("granulon.def");
    std::string text(file.begin(), file.end());
    EXPECT_EQ(std::string::npos, text.find(HASH));
    set_preference_defaults();
    read_preferences();
    EXPECT_STREQ("dave", login_user);
    EXPECT_STREQ("", login_hash);
    EXPECT_EQ(0, signed_in);
    EXPECT_EQ(2, display_scale);
}

TEST_F(PrefsTest, ScaleFromTheCommandLinePersists) {
    read_preferences();
    char prog[] = "granulon", opt[] = "scale:2";
    char* argv[] = {prog, opt};
    // The option has to be applied after read_preferences(), which would otherwise put the scale
    // back to its default of 1.
    apply_command_line(2, argv);
    write_preferences(0);
    set_preference_defaults();
    read_preferences();
    EXPECT_EQ(2, display_scale);
}

TEST_F(PrefsTest, FrameCaptures) {
    std::vector<uint32_t> fb(SCREEN_WIDTH * SCREEN_HEIGHT, 0);
    // The marked pixels are the first, the end of the first row and the end of the last captured
    // row. Their bytes differ, so swapped colour channels or a wrong row width would show.
    fb[0] = 0x123456;
    fb[543] = 0xFF0001;
    fb[383 * 544 + 543] = 0xABCDEF;
    fb[384 * 544] = 0xFFFFFF; // the tool strip is not captured
    capture_number = 0;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(0, capture_frame(fb.data()));
    EXPECT_EQ(3, capture_number);
    for (const char* name : {"frame0000.ppm", "frame0001.ppm", "frame0002.ppm"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> f = storage_read_file(name);
        // A 15-byte header plus 544 * 384 pixels of three bytes each: 15 + 626688 = 626703.
        ASSERT_EQ(626703u, f.size());
        EXPECT_EQ("P6\n544 384\n255\n", std::string(f.begin(), f.begin() + 15));
        EXPECT_EQ(std::vector<uint8_t>({0x12, 0x34, 0x56}),
                  std::vector<uint8_t>(f.begin() + 15, f.begin() + 18));
        EXPECT_EQ(std::vector<uint8_t>({0xFF, 0x00, 0x01}),
                  std::vector<uint8_t>(f.begin() + 15 + 543 * 3, f.begin() + 18 + 543 * 3));
        EXPECT_EQ(std::vector<uint8_t>({0xAB, 0xCD, 0xEF}),
                  std::vector<uint8_t>(f.end() - 3, f.end()));
    }
    // A directory under the next name makes the capture fail, and the number must then stay at 3.
    fs::create_directory("frame0003.ppm");
    EXPECT_EQ(-1, capture_frame(fb.data()));
    EXPECT_EQ(3, capture_number);
    capture_number = 0;
}

TEST_F(PrefsTest, FailedWriteKeepsTheOldFileByteForByte) {
    set_non_defaults();
    ASSERT_EQ(0, write_preferences(0));
    std::vector<uint8_t> old = storage_read_file("granulon.def");
    // The globals now differ from what is on disk, so a write that got through despite the error
    // would change the file and be noticed.
    set_preference_defaults();
    struct Case {
        const char* what;
        int fail_at;
        int err;
    } cases[] = {{"full disk", 0, ENOSPC}, {"read-only disk", 0, EROFS}, {"device error", 0, EIO}};
    for (const Case& c : cases) {
        // The fault lasts for one pass of the loop, until this object goes out of scope, so the
        // read after the loop and the next case start without it.
        FailingWrites fail(c.fail_at, c.err);
        EXPECT_EQ(-1, write_preferences(0)) << c.what;
        EXPECT_EQ(old, storage_read_file("granulon.def")) << c.what;
    }
    EXPECT_FALSE(fs::exists("granulon.def.new"));
    read_preferences();
    EXPECT_STREQ("someone", login_user);
    EXPECT_STREQ(HASH, login_hash);
}

TEST_F(PrefsTest, FullAndReadOnlyDisksKeepTheOldFile) {
    fs::create_directories("disk");
    // Mounting needs privileges, so the test is skipped where it is refused. The cases above cover
    // the same errors by injecting them.
    if (!mount_small_disk(fs::absolute("disk"), 64 * 1024))
        GTEST_SKIP() << "no small disk of our own can be mounted here (needs root)";
    set_non_defaults();
    ASSERT_EQ(0, write_preferences_file("disk/granulon.def", 0));
    std::vector<uint8_t> old = storage_read_file("disk/granulon.def");
    set_preference_defaults();
    fill_disk("disk");
    EXPECT_EQ(-1, write_preferences_file("disk/granulon.def", 0));
    EXPECT_EQ(old, storage_read_file("disk/granulon.def"));
    // Space is freed first, so the next failure comes from the read-only mount and not from the
    // disk still being full.
    fs::remove("disk/filler");
    ASSERT_TRUE(make_disk_read_only(fs::absolute("disk")));
    EXPECT_EQ(-1, write_preferences_file("disk/granulon.def", 0));
    EXPECT_EQ(old, storage_read_file("disk/granulon.def"));
    unmount_small_disk(fs::absolute("disk"));
}

TEST_F(PrefsTest, AKillDuringTheWriteLeavesTheOldOrTheNewFile) {
    set_non_defaults();
    ASSERT_EQ(0, write_preferences(0));
    std::vector<uint8_t> old = storage_read_file("granulon.def");
    // The new contents must differ from the old file, or comparing the two could not tell which
    // one is there.
    display_scale = 1;
    std::strcpy(proxy_setting, "other:1");
    for (int step = 1; step <= 4; step++) {
        int status = stop_at_step(step, [] { return write_preferences(0) == 0 ? 0 : 1; });
        ASSERT_TRUE(status == 0 || status == STOPPED_AT_STEP) << step;
        std::vector<uint8_t> now = storage_read_file("granulon.def");
        // old is taken once, before the loop. This relies on the stopped runs coming before the
        // finished ones: after a complete write the file holds the new settings, and a later stop
        // would no longer match old.
        if (status == STOPPED_AT_STEP) {
            EXPECT_EQ(old, now) << step;
        }
        set_preference_defaults();
        read_preferences();
        // Old and new settings share the same login, so these checks hold whether the write
        // finished or was stopped.
        EXPECT_STREQ("someone", login_user) << step;
        EXPECT_STREQ(HASH, login_hash) << step;
        // Reading has replaced the globals with the file's contents, so the changed values are set
        // again for the next step's write.
        display_scale = 1;
        std::strcpy(proxy_setting, "other:1");
    }
}

TEST_F(PrefsTest, HostileFilesGiveDefaultsWithoutWaiting) {
    struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"named pipe", [] { ASSERT_EQ(0, mkfifo("granulon.def", 0644)); }},
        {"directory", [] { fs::create_directory("granulon.def"); }},
        {"larger than the format allows",
         [] {
             // The file begins with valid fields and is one byte over the limit. The empty user
             // name expected below shows that it is refused for its size, before any field is
             // taken over.
             std::string f = MAGIC + counted("big") + counted("") + bytes({2, 0, 0});
             f.resize(PREFS_FILE_MAX + 1, 'x');
             storage_write_file("granulon.def", std::vector<uint8_t>(f.begin(), f.end()));
         }},
    };
    for (const Case& c : cases) {
        // The previous case may have left a pipe or a directory under this name, and either would
        // get in the way of making the next one.
        fs::remove_all("granulon.def");
        c.make();
        set_non_defaults();
        alarm(20); // a read that waits on the pipe fails here instead of hanging
        read_preferences();
        alarm(0);
        EXPECT_EQ(0, login_user[0]) << c.what;
        EXPECT_EQ(1, display_scale) << c.what;
        EXPECT_EQ(3, display_mode) << c.what;
    }
    // Trailing bytes within the limit are still read as before.
    std::string f = MAGIC + counted("big") + counted("") + bytes({2, 0, 0}) + counted("") +
                    bytes({24, 9, 0}) + "trailing";
    fs::remove_all("granulon.def");
    storage_write_file("granulon.def", std::vector<uint8_t>(f.begin(), f.end()));
    read_preferences();
    EXPECT_STREQ("big", login_user);
    EXPECT_EQ(2, display_scale);
}

TEST_F(PrefsTest, FailedCaptureKeepsTheNumberAndLeavesNoFile) {
    std::vector<uint32_t> fb(SCREEN_WIDTH * SCREEN_HEIGHT, 0x102030);
    capture_number = 0;
    {
        // Failing at a later piece instead of the first leaves a partly written capture behind,
        // which has to be removed under both its final and its temporary name.
        FailingWrites full(3, ENOSPC); // the capture spans several write pieces
        EXPECT_EQ(-1, capture_frame(fb.data()));
    }
    EXPECT_EQ(0, capture_number);
    EXPECT_FALSE(fs::exists("frame0000.ppm"));
    EXPECT_FALSE(fs::exists("frame0000.ppm.new"));
    // With the fault gone, the retry uses number 0 again, so a failed capture leaves no gap in the
    // numbering.
    EXPECT_EQ(0, capture_frame(fb.data()));
    EXPECT_EQ(626703u, storage_read_file("frame0000.ppm").size());
    capture_number = 0;
}
