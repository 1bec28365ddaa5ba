#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/app_state.h"
#include "platform/clock.h"
#include "platform/frame_pace.h"

namespace {
// A fake clock that only moves when the program works or sleeps.
uint64_t fake_now = 0;
std::vector<uint64_t> sleeps;
uint64_t fake_clock() {
    return fake_now;
}
void fake_sleep(uint64_t us) {
    sleeps.push_back(us);
    fake_now += us;
}

struct FakeClock : ::testing::Test {
    void SetUp() override {
        fake_now = 5000000;
        sleeps.clear();
        clock_set_us_source(fake_clock);
        clock_set_sleep(fake_sleep);
    }
    void TearDown() override {
        clock_set_us_source(nullptr);
        clock_set_sleep(nullptr);
    }
    // Runs frames that each take the given work time; returns when each frame started.
    static std::vector<uint64_t> run(int fps, const std::vector<uint64_t>& work) {
        FramePace pace;
        std::vector<uint64_t> starts;
        for (uint64_t w : work) {
            frame_pace_wait(&pace, fps);
            starts.push_back(fake_now);
            fake_now += w;
        }
        return starts;
    }
};
} // namespace

TEST_F(FakeClock, ShortFramesWaitTheRestOfTheirShare) {
    const std::vector<uint64_t> starts = run(60, {1000, 4000, 16000, 0, 9000});
    const uint64_t period = 1000000 / 60;
    for (size_t i = 0; i < starts.size(); i++)
        EXPECT_EQ(starts[i], 5000000 + i * period) << i;
    // The first frame starts at once; each later one sleeps what its predecessor left.
    const std::vector<uint64_t> want = {period - 1000, period - 4000, period - 16000, period};
    EXPECT_EQ(sleeps, want);
}

TEST_F(FakeClock, LongFrameRunsLateAndThePaceNeverCatchesUp) {
    const uint64_t period = 1000000 / 50;
    const std::vector<uint64_t> starts = run(50, {2000, 70000, 2000, 2000});
    EXPECT_EQ(starts[1], 5000000 + period);
    EXPECT_EQ(starts[2], starts[1] + 70000);  // at once after the long frame
    EXPECT_EQ(starts[3], starts[2] + period); // then a whole period again, not less
}

TEST_F(FakeClock, NoLimitNeverWaits) {
    const std::vector<uint64_t> starts = run(0, {10, 10, 10});
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(starts[2], 5000020u);
}

TEST(FramePaceDelay, RateChangesAndAClockThatGoesBack) {
    FramePace pace;
    EXPECT_EQ(frame_pace_delay(&pace, 1000000, 10), 0u);
    EXPECT_EQ(frame_pace_delay(&pace, 1000000, 10), 100000u);
    // No limit, then a limit again: the first limited frame starts at once.
    EXPECT_EQ(frame_pace_delay(&pace, 1200000, 0), 0u);
    EXPECT_EQ(frame_pace_delay(&pace, 1200000, 1000), 0u);
    EXPECT_EQ(frame_pace_delay(&pace, 1200000, 1000), 1000u);
    // A clock that jumps back must not make a frame wait for ages.
    EXPECT_EQ(frame_pace_delay(&pace, 5, 1000), 0u);
    // Above the highest rate counts as the highest rate.
    FramePace fast;
    frame_pace_delay(&fast, 0, 5000);
    EXPECT_EQ(frame_pace_delay(&fast, 0, 5000), 1000u);
}

TEST(FrameRateOption, ParsesZeroToTheHighestRate) {
    struct {
        const char* arg;
        int want;
    } cases[] = {{"fps:30", 30},     {"fps:0", 0},
                 {"fps:1000", 1000}, {"fps:1001", 60},
                 {"fps:", 60},       {"fps:-5", 60},
                 {"fps:12x", 60},    {"fps:007", 7},
                 {"FPS:30", 60},     {"fps:99999999999999", 60}};
    for (auto& c : cases) {
        frame_rate = FRAME_RATE_DEFAULT;
        char prog[] = "granulon";
        std::vector<char> opt(c.arg, c.arg + std::strlen(c.arg) + 1);
        char* argv[] = {prog, opt.data()};
        apply_command_line(2, argv);
        EXPECT_EQ(frame_rate, c.want) << c.arg;
    }
    // A later option wins.
    char prog[] = "granulon", a[] = "fps:20", b[] = "fps:40";
    char* argv[] = {prog, a, b};
    apply_command_line(3, argv);
    EXPECT_EQ(frame_rate, 40);
    frame_rate = FRAME_RATE_DEFAULT;
}
