// A stamp, a capture or the preferences that cannot be written say so in an error box, and what
// was on disk before stays as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/input.h"
#include "app/preferences.h"
#include "platform/credential_protect.h"
#include "render/display_modes.h"
#include "render/framebuffer.h"
#include "sim/world.h"
#include "storage/frame_capture.h"
#include "storage/preferences.h"
#include "storage/stamps.h"
#include "support/box_expect.h"
#include "support/disk_faults.h"
#include "support/input_script.h"
#include "support/storage_helpers.h"

namespace fs = std::filesystem;

namespace {
uint32_t screen[SCREEN_WIDTH * SCREEN_HEIGHT];
std::vector<uint32_t> persist_store(GRID_WIDTH* GRID_HEIGHT, 0);

// The tests step this by one before a save, so no two saves see the same time.
uint32_t fake_now = 0x60000000;
uint32_t fake_clock() {
    return fake_now;
}

// Points the storage globals at fresh state and a key file inside the scratch directory. What is
// set here outlives a test, so TearDown puts the clock, the key path and the capture number back.
struct FileErrors : testing::Test {
    ScratchDir scratch;
    void SetUp() override {
        input_open_window();
        input_reset();
        persist_buffer = persist_store.data();
        credential_key_path = (scratch.dir / "key").string();
        storage_reset_world();
        clear_stamp_table();
        stamp_reset_names();
        stamp_set_clock(fake_clock);
        capture_number = 0;
    }
    void TearDown() override {
        clear_stamp_table();
        stamp_set_clock(nullptr);
        credential_key_path.clear();
        capture_number = 0;
    }
    // The screen after the action, which a box (if any) closes on its own when the scripted
    // input runs out.
    void act(const std::function<void()>& action) {
        std::memset(screen, 0, sizeof(screen));
        input_reset();
        // One idle step is scripted before the action, so a box that opens has an event to read
        // before the script ends.
        input_step(0, 0, 0);
        input_start();
        action();
    }
};
} // namespace

TEST_F(FileErrors, EachFailedWriteShowsItsMessageAndKeepsTheOldFile) {
    storage_put_particle(0, DUST, 3, 3);
    fake_now++;
    ASSERT_EQ(STAMP_SAVED, save_stamp(0, 0, 16, 16));
    fake_now++;
    // A second stamp is needed because one case below loads entry 1 of the table. The index and
    // the preferences are written once with a working disk, to have old contents to compare with.
    ASSERT_EQ(STAMP_SAVED, save_stamp(0, 0, 8, 8));
    ASSERT_EQ(0, write_preferences(0));
    std::vector<uint8_t> index = storage_read_file("stamps/stamps.def");
    std::vector<uint8_t> prefs = storage_read_file("granulon.def");
    struct Case {
        const char* what;
        // The number picks which write of an action fails. Saving a stamp with 0 fails at the
        // stamp file; with 1 that file goes through and the index is the one that fails.
        int fail_at; // write pieces that still go through
        std::function<void()> action;
        const char* message;
    } cases[] = {
        {"stamp file", 0, [] { save_stamp_or_say_so(screen, 0, 0, 16, 16); }, STAMP_SAVE_FAILED},
        {"stamp index after a save", 1, [] { save_stamp_or_say_so(screen, 0, 0, 16, 16); },
         STAMP_INDEX_FAILED},
        {"stamp index after a load", 0,
         [] {
             HeldStamp held;
             EXPECT_EQ(0, load_held_stamp(screen, 1, &held));
         },
         STAMP_INDEX_FAILED},
        {"frame capture", 2, [] { capture_frame_or_say_so(screen); }, CAPTURE_FAILED},
        {"preferences", 0, [] { write_preferences_or_say_so(screen); }, PREFERENCES_FAILED},
    };
    for (const Case& c : cases) {
        fake_now++;
        {
            // The inner block limits the fault to the action, so the checks below and the next
            // case run after it has gone out of scope.
            FailingWrites full(c.fail_at, ENOSPC);
            act(c.action);
        }
        EXPECT_TRUE(shows_error_box(screen, 0, c.message)) << c.what;
        EXPECT_EQ(index, storage_read_file("stamps/stamps.def")) << c.what;
        EXPECT_EQ(prefs, storage_read_file("granulon.def")) << c.what;
        EXPECT_FALSE(fs::exists("frame0000.ppm")) << c.what;
        // The number must not advance on a failure, so that the next capture still becomes
        // frame0000.ppm, as the working one below does.
        EXPECT_EQ(0, capture_number) << c.what;
    }
    // With a working disk the same actions show no box.
    act([] { capture_frame_or_say_so(screen); });
    EXPECT_FALSE(shows_error_box(screen, 0, CAPTURE_FAILED));
    EXPECT_TRUE(fs::exists("frame0000.ppm"));
    fake_now++;
    act([] { save_stamp_or_say_so(screen, 0, 0, 16, 16); });
    // A save can fail at the stamp file or at the index, each with its own message, so both have
    // to be absent.
    EXPECT_FALSE(shows_error_box(screen, 0, STAMP_SAVE_FAILED));
    EXPECT_FALSE(shows_error_box(screen, 0, STAMP_INDEX_FAILED));
}
