/*
 * Checks the stamp library: file names made from the clock, the index file, the table of 16 slots
 * with thumbnails, and the browser that picks a slot. StampTest gives each test an empty table,
 * fresh name counting and a clock the test moves by hand. Saving puts a stamp in slot 0 and
 * rewrites the index, and loading another slot moves it to the front the same way, so tests
 * compare table, index and files after each step. Failed writes and odd files must leave the
 * stored list whole.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/window.h"
#include "render/framebuffer.h"
#include "sim/world.h"
#include "storage/save_format.h"
#include "storage/stamps.h"
#include "support/disk_faults.h"
#include "support/input_script.h"
#include "support/storage_helpers.h"
#include "ui/dialog.h"

namespace fs = std::filesystem;

namespace {

// Seconds, moved by the tests themselves, so names are known in advance. SetUp puts it back to
// this value, since it outlives a single test.
uint32_t fake_now = 0x5f000000;
uint32_t fake_clock() {
    return fake_now;
}

// The index is plain text: names of ten characters, newest first, with no separators, so tests can
// compare it with joined names.
std::string index_text() {
    std::vector<uint8_t> b = storage_read_file("stamps/stamps.def");
    return std::string(b.begin(), b.end());
}

// Lists the used slots in table order, which is also the order expected in the index.
std::vector<std::string> table_names() {
    std::vector<std::string> names;
    for (const StampSlot& s : stamp_table)
        if (s.name[0]) names.push_back(s.name);
    return names;
}

struct StampTest : testing::Test {
    ScratchDir scratch;
    // Table, name counter and clock are global and would carry over from the test before. The
    // counter has to be reset along with the clock, as it depends on the second last used.
    void SetUp() override {
        storage_reset_world();
        clear_stamp_table();
        stamp_reset_names();
        stamp_set_clock(fake_clock);
        fake_now = 0x5f000000;
    }
    void TearDown() override {
        clear_stamp_table();
        stamp_set_clock(nullptr);
    }
    // Saves one small stamp per second, so each gets a name of its own second.
    std::vector<std::string> save_stamps(int n) {
        // Returned oldest first, the reverse of the table: after n saves, names[n - 1] is in slot
        // 0.
        std::vector<std::string> names;
        for (int i = 0; i < n; i++) {
            // Stepping before each save makes the first name 5f00000100, not 5f00000000.
            fake_now++;
            // Earlier particles stay, so each file holds one more than the last and their contents
            // differ. This holds up to 16 stamps, as the saved rectangle is 16 pixels wide.
            storage_put_particle(i, DUST, (float)i, 0);
            EXPECT_EQ(0, save_stamp(0, 0, 16, 8));
            names.push_back(stamp_table[0].name);
        }
        return names;
    }
};

} // namespace

// A name is the second as eight hex digits followed by a two-digit count, which returns to 00 when
// the second changes.
TEST_F(StampTest, NamesCountWithinASecond) {
    char a[12], b[12], c[12], d[12];
    make_stamp_name(a);
    make_stamp_name(b);
    fake_now++;
    make_stamp_name(c);
    make_stamp_name(d);
    EXPECT_STREQ("5f00000000", a);
    EXPECT_STREQ("5f00000001", b);
    EXPECT_STREQ("5f00000100", c);
    EXPECT_STREQ("5f00000101", d);
    EXPECT_TRUE(valid_stamp_name(a));
}

// Names from the index become file paths, so only ten lower-case hex digits pass. "../../etc0" has
// the right length and must fail on its characters.
TEST_F(StampTest, NameValidation) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {
        {"0123456789", true}, {"abcdef0123", true},   {"ABCDEF0123", false}, {"../../etc0", false},
        {"012345678", false}, {"01234567890", false}, {"01234/6789", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.valid, valid_stamp_name(c.name)) << c.name;
}

TEST_F(StampTest, SaveWritesTheFileAndTheIndex) {
    storage_put_particle(0, WATR, 5, 6);
    wall_grid[cell_index(8, 4)] = WALL_SOLID;
    fake_now = 0x61234567;
    ASSERT_EQ(0, save_stamp(4, 4, 12, 8));
    // The same area again within the same second: the count must give a second file instead of
    // replacing the first.
    ASSERT_EQ(0, save_stamp(4, 4, 12, 8));
    EXPECT_STREQ("6123456701", stamp_table[0].name);
    EXPECT_STREQ("6123456700", stamp_table[1].name);
    EXPECT_EQ("61234567016123456700", index_text());
    std::vector<uint8_t> file = storage_read_file("stamps/6123456700.stm");
    // The file holds exactly what encode_save returns, with nothing added.
    EXPECT_EQ(encode_save(4, 4, 12, 8), file);
    // 12 x 8 fits the 136 x 96 limit, so the thumbnail is not reduced and its pixels match the
    // area one to one.
    EXPECT_EQ(12, stamp_table[0].thumb_width);
    EXPECT_EQ(8, stamp_table[0].thumb_height);
    // The rectangle starts at (4, 4), so the particle at (5, 6) is column 1 of row 2. The wall at
    // (8, 4) starts at column 4 of row 0.
    EXPECT_EQ(ElementTable[WATR].colour, stamp_table[0].thumbnail[2 * 12 + 1]);
    EXPECT_EQ(0x808080u, stamp_table[0].thumbnail[4]);
}

// The table has 16 slots. The oldest stamp leaves the table and the index, but its file stays on
// disk.
TEST_F(StampTest, SeventeenthStampDropsTheOldestFromTheIndexOnly) {
    std::vector<std::string> names = save_stamps(17);
    std::string want;
    for (int i = 16; i >= 1; i--)
        want += names[i];
    EXPECT_EQ(want, index_text());
    EXPECT_EQ(16u, table_names().size());
    EXPECT_TRUE(fs::exists("stamps/" + names[0] + ".stm"));
}

TEST_F(StampTest, LoadMovesTheSlotToTheFront) {
    std::vector<std::string> names = save_stamps(6); // table: 5 4 3 2 1 0
    std::vector<uint8_t> want = storage_read_file("stamps/" + names[2] + ".stm");
    // Slot 3 holds names[2]. It moves to slot 0, the three slots before it move down by one, and
    // those after it stay.
    std::vector<uint8_t> got = load_stamp(3);
    EXPECT_EQ(want, got);
    std::vector<std::string> order = {names[2], names[5], names[4], names[3], names[1], names[0]};
    EXPECT_EQ(order, table_names());
    std::string idx;
    for (auto& n : order)
        idx += n;
    EXPECT_EQ(idx, index_text());
    EXPECT_FALSE(stamp_table[0].thumbnail.empty());

    // Slot 0 reads the file without rewriting the index.
    storage_write_file("stamps/stamps.def", {'x'});
    // The "x" is a marker: a rewrite would replace it with six names.
    EXPECT_FALSE(load_stamp(0).empty());
    EXPECT_EQ("x", index_text());
    // Slot 7 is within the table but unused, as six stamps fill slots 0 to 5; -1 and 16 lie
    // outside it.
    EXPECT_TRUE(load_stamp(7).empty());
    EXPECT_TRUE(load_stamp(-1).empty());
    EXPECT_TRUE(load_stamp(16).empty());
}

// One whole factor shrinks both sides until the image fits 136 x 96. 160 x 120 is halved, and 544
// x 8 is divided by 4 because of its width, giving 136 x 2.
TEST_F(StampTest, ThumbnailSizes) {
    struct Case {
        int w, h, tw, th;
    } cases[] = {{544, 384, 136, 96}, {160, 120, 80, 60}, {120, 80, 120, 80}, {544, 8, 136, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        fake_now++;
        ASSERT_EQ(0, save_stamp(0, 0, c.w, c.h));
        EXPECT_EQ(c.tw, stamp_table[0].thumb_width);
        EXPECT_EQ(c.th, stamp_table[0].thumb_height);
        EXPECT_EQ((size_t)c.tw * c.th, stamp_table[0].thumbnail.size());
    }
}

TEST(Downscale, AveragesCountedPixels) {
    const uint32_t red = 0xFF0000;
    // A 2 x 2 block with one red pixel and three black ones keeps the red pixel as it is.
    std::vector<uint32_t> one = {0, red, 0, 0};
    // A plain average would dim a lone particle to a quarter; leaving black out of both sum and
    // count keeps it visible.
    EXPECT_EQ(std::vector<uint32_t>{red}, downscale_image(one.data(), 2, 2, 2));
    // Averages round to the nearest; black does not count; blocks are cut at the edges.
    std::vector<uint32_t> img = {
        0x000001, 0x000002, 0x0A0000, //
        0x000000, 0x000002, 0x000000, //
    };
    std::vector<uint32_t> out = downscale_image(img.data(), 3, 2, 2);
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(0x000002u, out[0]); // (1 + 2 + 2 + 1) / 3 = 2
    EXPECT_EQ(0x0A0000u, out[1]);
    // Each channel is averaged by itself: 1.5, 2.5 and 3.5 become 2, 3 and 4.
    std::vector<uint32_t> mixed = {0x010203, 0x020304};
    EXPECT_EQ(std::vector<uint32_t>{0x020304},
              downscale_image(mixed.data(), 2, 1, 2)); // 1.5 rounds up
    // With no counted pixel in a block there is nothing to divide by and the result is black.
    // Three pixels by a factor of 2 make two blocks each way.
    std::vector<uint32_t> black(9, 0);
    EXPECT_EQ(std::vector<uint32_t>(4, 0), downscale_image(black.data(), 3, 3, 2));
}

TEST_F(StampTest, IndexReading) {
    std::vector<std::string> names = save_stamps(3); // files for names[0..2]
    // A well-formed name without a file, unlike the refused paths, which take no slot.
    const std::string missing = "0000000abc";
    // The index is read in steps of ten bytes. "../../x/yz" is exactly ten long, so refusing it
    // does not shift the names after it.
    struct Case {
        const char* what;
        std::string index;
        std::vector<std::string> want;
    } cases[] = {
        {"in order", names[2] + names[0] + names[1], {names[2], names[0], names[1]}},
        {"zero record ends the list", names[1] + std::string(10, '\0') + names[0], {names[1]}},
        {"short tail ignored", names[1] + "abc", {names[1]}},
        {"paths are refused",
         names[0] + "../../x/yz" + names[1] + "ABCDEF0123",
         {names[0], names[1]}},
        {"missing file keeps its place", missing + names[2], {missing, names[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storage_write_file("stamps/stamps.def",
                           std::vector<uint8_t>(c.index.begin(), c.index.end()));
        read_stamp_index();
        EXPECT_EQ(c.want, table_names());
    }
    // The slot without a file has no thumbnail and cannot be loaded, but stays in the index.
    EXPECT_TRUE(stamp_table[0].thumbnail.empty());
    EXPECT_TRUE(load_stamp(0).empty());
    // Follows from the last case: slot 1 loads and moves to the front, and the rewritten index
    // still lists the missing name.
    EXPECT_FALSE(load_stamp(1).empty());
    EXPECT_EQ(names[2] + missing, index_text());

    // An empty index must clear the table left by the steps above; below, a missing one counts as
    // empty too.
    storage_write_file("stamps/stamps.def", {});
    read_stamp_index();
    EXPECT_TRUE(table_names().empty());
    fs::remove("stamps/stamps.def");
    read_stamp_index();
    EXPECT_TRUE(table_names().empty());
}

// The table may change only once the stamp file is written, or it would list a stamp that is not
// there.
TEST_F(StampTest, UnwritableStampChangesNothing) {
    save_stamps(2);
    std::vector<std::string> before = table_names();
    fs::remove_all("stamps");
    storage_write_file("stamps", {'f'}); // a file where the directory should be
    fake_now++;
    EXPECT_EQ(-1, save_stamp(0, 0, 8, 8));
    EXPECT_EQ(before, table_names());
}

TEST_F(StampTest, IndexThatCannotBeRewrittenStaysWhole) {
    save_stamps(3);
    std::string before = index_text();
    // The new index cannot be written beside the old one; the old one must survive uncut.
    fs::create_directories("stamps/stamps.def.new/x");
    fake_now++;
    save_stamp(0, 0, 8, 8);
    EXPECT_EQ(before, index_text());
    fs::remove_all("stamps/stamps.def.new");
    fake_now++;
    EXPECT_EQ(0, save_stamp(0, 0, 8, 8));
    // Five names: three from the start, the one saved while the index could not be written, and
    // the new one. The table kept the fourth, so the next good write brings it into the index.
    EXPECT_EQ(index_text().size(), 5u * 10u);
    EXPECT_FALSE(fs::exists("stamps/stamps.def.new"));
}

// The name counter lives in memory, so after a restart it can produce a name that is already on
// disk. Saving has to look at the files and move on to a free name.
TEST_F(StampTest, ATakenNameNeverOverwritesAStamp) {
    struct Case {
        const char* what;
        int seconds_back; // how far the clock goes back before the next save
    } cases[] = {
        {"restart within the same second", 0},
        {"clock set back by two seconds", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_stamp_table();
        fs::remove_all("stamps");
        stamp_reset_names();
        std::vector<std::string> first = save_stamps(3);
        std::vector<std::vector<uint8_t>> files;
        for (const std::string& n : first)
            files.push_back(storage_read_file("stamps/" + n + ".stm"));
        // A new run starts counting again, at a second whose names are on disk.
        stamp_reset_names();
        // The three stamps took the last three seconds. Going back 0 hits the name of the newest,
        // going back 2 that of the oldest.
        fake_now -= c.seconds_back;
        // Gives the new stamp contents unlike the first three, so an overwritten file would show
        // in the comparison below.
        storage_put_particle(40, WATR, 30, 3);
        ASSERT_EQ(STAMP_SAVED, save_stamp(0, 0, 32, 8));
        std::string fresh = stamp_table[0].name;
        EXPECT_EQ(std::count(first.begin(), first.end(), fresh), 0) << fresh;
        for (size_t i = 0; i < first.size(); i++)
            EXPECT_EQ(storage_read_file("stamps/" + first[i] + ".stm"), files[i]) << first[i];
        // The order is that of saving, not of the names: the new stamp comes first even when its
        // second is earlier.
        EXPECT_EQ(index_text(), fresh + first[2] + first[1] + first[0]);
        read_stamp_index();
        EXPECT_EQ(table_names(), (std::vector<std::string>{fresh, first[2], first[1], first[0]}));
        for (int i = 0; i < 4; i++)
            EXPECT_FALSE(stamp_table[i].thumbnail.empty()) << i;
    }
}

// A stamp file that is not regular or is over STAMP_FILE_MAX is treated like a missing one: its
// name keeps its place, without a thumbnail.
TEST_F(StampTest, HostileStampFilesAreSkippedLikeDamagedOnes) {
    std::vector<std::string> names = save_stamps(4);
    // Slot 0 a named pipe, slot 1 a sparse file of 3 GiB, slot 2 one byte over the cap; slot 3
    // stays a good stamp.
    fs::remove("stamps/" + names[3] + ".stm");
    // Opening a pipe for reading normally waits for a writer, and there is none here.
    ASSERT_EQ(0, mkfifo(("stamps/" + names[3] + ".stm").c_str(), 0644));
    // 3ull keeps the shift in 64 bits; 3 GiB does not fit in an int.
    fs::resize_file("stamps/" + names[2] + ".stm", 3ull << 30);
    fs::resize_file("stamps/" + names[1] + ".stm", STAMP_FILE_MAX + 1);
    std::string index = index_text();
    long before = peak_rss_kib();
    alarm(20); // a read that waits on the pipe fails here instead of hanging
    read_stamp_index();
    alarm(0);
    // The figure is a peak that does not go down, so the difference is what reading the index
    // added. Loading the sparse file into memory would go far past these 16 MiB.
    EXPECT_LT(peak_rss_kib() - before, 16 * 1024);
    EXPECT_EQ(table_names(), (std::vector<std::string>{names[3], names[2], names[1], names[0]}));
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(stamp_table[i].thumbnail.empty()) << i;
        EXPECT_TRUE(load_stamp(i).empty()) << i;
    }
    EXPECT_FALSE(stamp_table[3].thumbnail.empty());
    // The failed loads above must not have moved a slot or rewritten the list.
    EXPECT_EQ(index, index_text());
    std::printf("reading a pipe, a 3 GiB sparse stamp and an oversized one: peak grew %ld KiB\n",
                peak_rss_kib() - before);
}

TEST_F(StampTest, HostileIndexFilesGiveAnEmptyLibrary) {
    save_stamps(2);
    struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"named pipe", [] { ASSERT_EQ(0, mkfifo("stamps/stamps.def", 0644)); }},
        {"directory", [] { fs::create_directory("stamps/stamps.def"); }},
        {"too large",
         [] {
             storage_write_file("stamps/stamps.def", {});
             fs::resize_file("stamps/stamps.def", STAMP_INDEX_MAX + 1);
         }},
    };
    for (const Case& c : cases) {
        // The previous case may have left a directory here, which remove_all clears as well as a
        // file or pipe.
        fs::remove_all("stamps/stamps.def");
        c.make();
        alarm(20);
        read_stamp_index();
        alarm(0);
        EXPECT_TRUE(table_names().empty()) << c.what;
    }
}

// Fails the writes at different points and checks table, index and directory. The first number
// given to FailingWrites is how many writes succeed before the failure.
TEST_F(StampTest, FailedWritesChangeNothingAndSaySo) {
    std::vector<std::string> names = save_stamps(3);
    std::string index = index_text();
    std::vector<std::string> table = table_names();
    auto files = [] {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator("stamps"))
            v.push_back(e.path().string());
        // Directory order is not defined, so the paths are sorted before lists are compared.
        std::sort(v.begin(), v.end());
        return v;
    };
    std::vector<std::string> on_disk = files();
    fake_now++;
    {
        // The inner braces matter: the failure ends with this object, before the checks and the
        // next step run.
        FailingWrites full(0, ENOSPC); // the stamp file itself
        EXPECT_EQ(STAMP_NOT_WRITTEN, save_stamp(0, 0, 16, 16));
    }
    EXPECT_EQ(table, table_names());
    EXPECT_EQ(index, index_text());
    // A listing equal to the earlier one shows that no partial or temporary file was left behind.
    EXPECT_EQ(on_disk, files());
    // The stamp is written, the index is not: the index keeps its old list byte for byte.
    fake_now++;
    {
        FailingWrites full(1, ENOSPC);
        EXPECT_EQ(STAMP_INDEX_NOT_WRITTEN, save_stamp(0, 0, 16, 16));
    }
    EXPECT_EQ(index, index_text());
    // Moving a stamp to the front cannot be written either: it loads, and the index stays.
    read_stamp_index();
    // The index was just read again, which drops the unlisted stamp from the table: the slots hold
    // names[2], names[1], names[0].
    int rc = 0;
    {
        FailingWrites full(0, ENOSPC);
        EXPECT_FALSE(load_stamp(2, &rc).empty());
    }
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(index, index_text());
    // The failed write did not undo the move in memory, so names[0] is in slot 0 and slot 1 is
    // names[2]. Loading it gives the order 2, 0, 1 expected below.
    EXPECT_FALSE(load_stamp(1, &rc).empty());
    EXPECT_EQ(0, rc);
    EXPECT_EQ(index_text(), names[2] + names[0] + names[1]);
}

// The same promises on a real small file system, first full and then read-only, without simulated
// failures.
TEST_F(StampTest, FullAndReadOnlyDisksKeepTheLibrary) {
    fs::create_directories("stamps");
    if (!mount_small_disk(fs::absolute("stamps"), 128 * 1024))
        GTEST_SKIP() << "no small disk of our own can be mounted here (needs root)";
    std::vector<std::string> names = save_stamps(2);
    std::string index = index_text();
    fill_disk("stamps");
    fake_now++;
    // A whole-world stamp does not fit in what is left.
    for (int i = 0; i < 2000; i++)
        storage_put_particle(100 + i, i % 20 + 1, (float)(i * 7 % GRID_WIDTH),
                             (float)(i % GRID_HEIGHT));
    EXPECT_EQ(STAMP_NOT_WRITTEN, save_stamp(0, 0, GRID_WIDTH, GRID_HEIGHT));
    EXPECT_EQ(index, index_text());
    // Makes room again, so the next failure comes from the read-only state and not from lack of
    // space.
    fs::remove("stamps/filler");
    ASSERT_TRUE(make_disk_read_only(fs::absolute("stamps")));
    fake_now++;
    EXPECT_EQ(STAMP_NOT_WRITTEN, save_stamp(0, 0, 16, 16));
    int rc = 0;
    // Reading still works. Only the move to the front cannot be stored, which is reported through
    // rc while the stamp is returned.
    EXPECT_FALSE(load_stamp(1, &rc).empty());
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(index, index_text());
    unmount_small_disk(fs::absolute("stamps"));
}

struct BrowserTest : StampTest {
    void SetUp() override {
        // The base has to run first: it clears the table and sets the clock that both saves below
        // rely on.
        StampTest::SetUp();
        input_open_window();
        input_reset();
        fake_now++;
        // Saved first, so the next save pushes it to slot 1, the one most cases aim at.
        ASSERT_EQ(0, save_stamp(0, 0, 64, 64));
        fake_now++;
        ASSERT_EQ(0, save_stamp(0, 0, GRID_WIDTH, GRID_HEIGHT)); // slot 0 fills grid cell 0
    }
    void TearDown() override {
        input_reset();
        StampTest::TearDown();
    }
};

// Plays a scripted mouse and keyboard through the browser. A left click, once released, or Return
// picks the slot under the pointer; Escape, a right click or a click on no stamp gives -1.
TEST_F(BrowserTest, ChoosesByClickOrKey) {
    const int L = BUTTON_LEFT, R = BUTTON_RIGHT;
    struct Case {
        const char* what;
        std::vector<std::array<int, 3>> reads; // enter, frames..., leave
        int key;
        int want;
    } cases[] = {
        // A button still held from the key press is waited out first.
        {"left on slot 1",
         {{0, 0, L}, {0, 0, 0}, {200, 50, 0}, {200, 50, L}, {200, 50, L}, {0, 0, 0}},
         KEY_NONE,
         1},
        {"left on slot 0", {{0, 0, 0}, {5, 90, L}, {0, 0, 0}}, KEY_NONE, 0},
        {"left on empty space", {{0, 0, 0}, {300, 200, L}, {0, 0, 0}}, KEY_NONE, -1},
        {"left just outside slot 1", {{0, 0, 0}, {171, 48, L}, {0, 0, 0}}, KEY_NONE, -1},
        {"right on slot 1", {{0, 0, 0}, {200, 50, R}, {0, 0, 0}}, KEY_NONE, -1},
        {"both buttons go on",
         {{0, 0, 0}, {200, 50, L | R}, {200, 50, 0}, {0, 0, 0}},
         KEY_RETURN,
         1},
        {"return", {{0, 0, 0}, {200, 50, 0}, {200, 50, 0}, {0, 0, 0}}, KEY_RETURN, 1},
        {"escape", {{0, 0, 0}, {200, 50, 0}, {200, 50, 0}, {0, 0, 0}}, KEY_ESCAPE, -1},
    };
    // Starts white so that pixels the browser fails to clear show in the checks at the end.
    std::vector<uint32_t> fb(SCREEN_WIDTH * SCREEN_HEIGHT, 0xFFFFFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The key comes with the next to last read, the last frame of the browser.
        input_reset();
        for (size_t i = 0; i < c.reads.size(); i++) {
            input_step(c.reads[i][0], c.reads[i][1], c.reads[i][2]);
            if (c.key != KEY_NONE && i == c.reads.size() - 2) input_key(c.key);
        }
        input_start();
        EXPECT_EQ(c.want, stamp_browser(fb.data()));
        // Exactly as many reads as scripted: fewer would mean leaving too early, and an overrun
        // would mean waiting for input after the choice.
        EXPECT_EQ(input_steps_used(), (int)c.reads.size());
        EXPECT_EQ(input_overruns(), 0);
    }
    // Slot 1's 64 x 64 thumbnail is centred in the second grid cell, framed with dots.
    int x0 = 136 + 68 - 32, y0 = 48 - 32;
    EXPECT_EQ(0u, fb[y0 * SCREEN_WIDTH + x0 - 1]);
    EXPECT_EQ(contrast_word(0), fb[y0 * SCREEN_WIDTH + x0]);
    EXPECT_EQ(0u, fb[y0 * SCREEN_WIDTH + x0 + 1]);
    EXPECT_EQ(contrast_word(0), fb[y0 * SCREEN_WIDTH + x0 + 2]);
    EXPECT_EQ(0u, fb[(y0 + 1) * SCREEN_WIDTH + x0]);
    // The right edge is at x0 + 63. The frame lies on the thumbnail's own outer pixels, with every
    // second one lit.
    EXPECT_EQ(contrast_word(0), fb[(y0 + 2) * SCREEN_WIDTH + x0 + 63]);
    EXPECT_EQ(0u, fb[400 * SCREEN_WIDTH + 10]); // the tool strip is cleared too
}
