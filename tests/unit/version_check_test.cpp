/*
 * Covers the announcement of a new version, the notice that shows it, the download progress bar
 * and the step that finishes an update on the next start. The drawing tests paint into a frame
 * buffer of one known colour and probe single pixels or count those of a given colour. The notice
 * and the finishing step are steered by globals such as new_version_flag and update_pending, so a
 * test sets them before the call and they are reset afterwards. The finishing tests also need a
 * window and scripted input, which their fixture prepares.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/preferences.h"
#include "app/version.h"
#include "app/version_check.h"
#include "net/update_download.h"
#include "platform/process.h"
#include "platform/window.h"
#include "render/text.h"
#include "storage/preferences.h"
#include "support/input_script.h"

namespace fs = std::filesystem;

// The tables below are written around 24.9, so a change of version fails here first and shows that
// they need new values.
TEST(VersionCheck, OwnVersion) {
    EXPECT_EQ(VERSION_MAJOR, 24);
    EXPECT_EQ(VERSION_MINOR, 9);
}

TEST(VersionCheck, AnnouncedVersions) {
    struct Case {
        const char* body;
        bool newer;
        int major, minor;
    } cases[] = {
        {"24.10", true, 24, 10}, // compared as integers, not as decimals
        {"24.9", false, 0, 0},   {"24.09", false, 0, 0}, {"23.99", false, 0, 0},
        {"25.0", true, 25, 0},   {"24", false, 0, 0},    {"", false, 0, 0},
        {"v24.10", false, 0, 0}, {"24.10\nnotes", true, 24, 10},
    };
    for (const Case& c : cases) {
        int major = 0, minor = 0;
        bool got = parse_newer_version((const uint8_t*)c.body, std::strlen(c.body), &major, &minor);
        EXPECT_EQ(got, c.newer) << c.body;
        if (c.newer) {
            EXPECT_EQ(major, c.major) << c.body;
            EXPECT_EQ(minor, c.minor) << c.body;
        }
    }
    // The body is not terminated: only its bytes are read.
    const uint8_t unterminated[4] = {'2', '5', '.', '1'};
    int major = 0, minor = 0;
    EXPECT_TRUE(parse_newer_version(unterminated, 4, &major, &minor));
    EXPECT_EQ(minor, 1);
}

TEST(VersionCheck, StoredVersionOlderThanOurs) {
    EXPECT_TRUE(version_older_than_ours(24, 8));
    // The major number decides first: 23.99 is older despite its larger minor, and 24.10 is not
    // older because 10 exceeds 9.
    EXPECT_TRUE(version_older_than_ours(23, 99));
    EXPECT_FALSE(version_older_than_ours(24, 9));
    EXPECT_FALSE(version_older_than_ours(24, 10));
    EXPECT_FALSE(version_older_than_ours(25, 0));
}

namespace {
// The fill is neither black nor the frame's yellow, so a pixel that still has it was not drawn on.
std::vector<uint32_t> blank_fb() { return std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0x123456); }
} // namespace

TEST(VersionCheck, NoticeFrameGeometry) {
    std::vector<uint32_t> fb = blank_fb();
    new_version_flag = 1;
    // The frame is 6 pixels wider than this: 188 gives 194 columns, 305 to 498.
    version_notice_w = 188;
    draw_version_notice(fb.data());
    auto at = [&](int x, int y) { return fb[y * SCREEN_WIDTH + x]; };
    EXPECT_EQ(at(305, 362), 0xFFD820u); // frame x 305..498, y 362..375
    EXPECT_EQ(at(498, 375), 0xFFD820u);
    EXPECT_EQ(at(305, 375), 0xFFD820u);
    EXPECT_EQ(at(499, 370), 0u);        // cleared band 304..499, 361..376
    EXPECT_EQ(at(304, 361), 0u);
    EXPECT_EQ(at(303, 370), 0x123456u); // outside is untouched
    EXPECT_EQ(at(400, 377), 0x123456u);
    new_version_flag = 0;
}

TEST(VersionCheck, NoticeClickNeedsAFreshPressInsideTheFrame) {
    std::vector<uint32_t> fb = blank_fb();
    new_version_flag = 1;
    version_notice_w = 188;
    // Outside the frame, or a held button: nothing is asked.
    EXPECT_FALSE(version_notice_click(fb.data(), 304, 370, 1, 0));
    EXPECT_FALSE(version_notice_click(fb.data(), 400, 376, 1, 0));
    EXPECT_FALSE(version_notice_click(fb.data(), 400, 370, 1, 1));
    new_version_flag = 0;
    EXPECT_FALSE(version_notice_click(fb.data(), 400, 370, 1, 0));
}

TEST(VersionCheck, NoticeHitIsAFreshPressInsideTheFrame) {
    new_version_flag = 1;
    version_notice_w = 188;
    // Both buttons value 1 and value 4 count as a press, but only when prev is 0. The first two
    // hits are the frame's opposite corners.
    struct {
        int x, y, buttons, prev, hit;
    } cases[] = {{305, 362, 1, 0, 1}, {498, 375, 4, 0, 1}, {304, 370, 1, 0, 0},
                 {400, 376, 1, 0, 0}, {400, 370, 1, 1, 0}, {400, 370, 0, 0, 0}};
    for (auto& c : cases)
        EXPECT_EQ(version_notice_hit(c.x, c.y, c.buttons, c.prev), c.hit != 0) << c.x << "," << c.y;
    new_version_flag = 0;
    EXPECT_FALSE(version_notice_hit(400, 370, 1, 0)); // no notice shown
}

TEST(UpdateProgress, PercentageColourTurnsBlackAtHalf) {
    // The percentage sits centred on x = 272 at y = 210, over the bar; count its ink.
    auto ink = [](int percent, uint32_t colour) {
        std::vector<uint32_t> fb = blank_fb();
        draw_update_progress(fb.data(), (uint32_t)percent, 100);
        int n = 0;
        for (int y = 208; y <= 220; y++)
            for (int x = 255; x <= 290; x++) n += fb[y * SCREEN_WIDTH + x] == colour;
        return n;
    };
    EXPECT_GT(ink(49, 0xC0C0C0), 0);
    // At 50 percent the bar is 118 pixels long and ends at x = 271, just before the centre of the
    // text. From there on the text is drawn in black, with no light pixels left.
    EXPECT_GT(ink(50, 0x000000), 0);
    EXPECT_EQ(ink(50, 0xC0C0C0), 0);
    // The bar: received x 236 / length pixels from x = 154, rows 208..220.
    std::vector<uint32_t> fb = blank_fb();
    draw_update_progress(fb.data(), 25, 100);
    EXPECT_EQ(fb[208 * SCREEN_WIDTH + 154], 0xFFD820u);
    // 25 * 236 / 100 is 59 pixels, so offset 58 is the last yellow column and offset 59 is already
    // outside the bar.
    EXPECT_EQ(fb[220 * SCREEN_WIDTH + 154 + 58], 0xFFD820u);
    EXPECT_NE(fb[214 * SCREEN_WIDTH + 154 + 59], 0xFFD820u);
}

TEST(UpdateProgress, WaitingWithoutALength) {
    std::vector<uint32_t> with = blank_fb(), without = blank_fb();
    // A length of 0 means the total is unknown, so no share can be computed and a text takes the
    // place of the bar.
    draw_update_progress(without.data(), 1000, 0);
    int yellow = 0;
    for (int y = 208; y <= 220; y++)
        for (int x = 154; x < 390; x++) yellow += without[y * SCREEN_WIDTH + x] == 0xFFD820u;
    EXPECT_GT(yellow, 0);
    // The full bar area has 236 * 13 = 3068 pixels, so even a bar a tenth as long would exceed
    // this bound.
    EXPECT_LT(yellow, 200); // text, not a bar
}

namespace {
// Gives each test its own folder and makes the finishing step look for the leftover there.
// TearDown also clears update_pending, so a failed test does not leave an update pending for the
// next one.
struct FinishFixture : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        input_open_window();
        char tmpl[] = "/tmp/granulon-finish-XXXXXX";
        dir = mkdtemp(tmpl);
        executable_path_override = (dir / "granulon").string();
    }
    void TearDown() override {
        executable_path_override.clear();
        update_pending = 0;
        fs::remove_all(dir);
    }
    // Runs the finishing step with a scripted Return for its box; returns the box title drawn.
    void finish(int stored_major, int stored_minor) {
        update_pending = 1;
        prefs_version_major = stored_major;
        prefs_version_minor = stored_minor;
        // The key has to be queued before finish_update is called, because nothing else answers
        // its box while the call runs.
        input_reset();
        input_step(0, 0, 0);
        input_key(KEY_RETURN, '\r');
        input_start();
        std::vector<uint32_t> fb = blank_fb();
        finish_update(fb.data());
        EXPECT_EQ(update_pending, 0);
    }
};
} // namespace

TEST_F(FinishFixture, WrittenByAnOlderVersionRemovesTheLeftover) {
    std::ofstream(dir / "granulon_update.exe") << "old";
    finish(24, 8);
    EXPECT_FALSE(fs::exists(dir / "granulon_update.exe"));
}

TEST_F(FinishFixture, WrittenByTheSameVersionStillCleansUp) {
    std::ofstream(dir / "granulon_update.exe") << "old";
    // 24.9 is our own version, so the clean-up does not depend on the stored version being older.
    finish(24, 9);
    EXPECT_FALSE(fs::exists(dir / "granulon_update.exe"));
}

TEST_F(FinishFixture, OnlyOncePerRun) {
    finish(24, 8);
    // Created only after the first call has cleared the flag, so its survival shows that the
    // second call did not clean up.
    std::ofstream(dir / "granulon_update.exe") << "kept";
    std::vector<uint32_t> fb = blank_fb();
    finish_update(fb.data()); // flag already clear: nothing happens
    EXPECT_TRUE(fs::exists(dir / "granulon_update.exe"));
}
