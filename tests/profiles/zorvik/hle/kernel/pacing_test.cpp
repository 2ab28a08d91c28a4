#include <gtest/gtest.h>

#include <cstdlib>

#include "profiles/zorvik/hle/kernel/fast_forward.h"
#include "tests/profiles/zorvik/hle/kernel/kernel_fixture.h"

namespace zorvik::testing {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

std::vector<nanoseconds>& pacing_time() {
    static std::vector<nanoseconds> durations;
    return durations;
}

class PacingTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        service_probes().add_pacing_time = [](nanoseconds d) { pacing_time().push_back(d); };
    }

    // Advances the virtual clock by us and returns the sleeps it made.
    std::vector<nanoseconds> step(u64 us) {
        fake_clock().sleeps.clear();
        inspect.advance_clock(k.now_us() + us);
        return fake_clock().sleeps;
    }

    using Sleeps = std::vector<nanoseconds>;
};

TEST_F(PacingTest, SleepsOffTheLeadOfVirtualTime) {
    EXPECT_EQ(step(1), Sleeps{});  // anchoring step
    EXPECT_EQ(step(5000), Sleeps{milliseconds(5)});
    EXPECT_EQ(pacing_time(), (std::vector<nanoseconds>{milliseconds(5)}));
    // Inside the dead band of 1 ms nothing happens.
    EXPECT_EQ(step(999), Sleeps{});
    EXPECT_EQ(step(1), Sleeps{microseconds(1000)});
}

TEST_F(PacingTest, OneSleepNeverExceedsATenthOfASecond) {
    step(1);
    // 300 ms ahead: a tenth of a second per advance until the lead is gone.
    EXPECT_EQ(step(300000), Sleeps{milliseconds(100)});
    EXPECT_EQ(step(1), Sleeps{milliseconds(100)});
    EXPECT_EQ(step(1), Sleeps{milliseconds(100)});
    EXPECT_EQ(step(1), Sleeps{});
    EXPECT_EQ(step(1000), Sleeps{microseconds(1003)});
}

TEST_F(PacingTest, FallingFarBehindReanchorsWithoutCatchingUp) {
    step(1);
    fake_clock().advance(milliseconds(150));
    EXPECT_EQ(step(1), Sleeps{});
    // The lost 150 ms are given up: 5 ms ahead of the new anchor sleeps 5 ms.
    EXPECT_EQ(step(5000), Sleeps{milliseconds(5)});

    // 50 ms behind is within the band: no re-anchoring, the lag is made up.
    fake_clock().advance(milliseconds(50));
    EXPECT_EQ(step(1), Sleeps{});
    EXPECT_EQ(step(60000), Sleeps{microseconds(10001)});
}

TEST_F(PacingTest, FastForwardChangesTheSpeedAndReanchorsAtOnce) {
    step(1);
    EXPECT_EQ(step(3000), Sleeps{milliseconds(3)});
    ::testing::internal::CaptureStdout();
    fast_forward::note_bind(true);  // hold mode, speed 3
    EXPECT_EQ(step(30000), Sleeps{}) << "a speed change re-anchors instead of sleeping";
    EXPECT_DOUBLE_EQ(inspect.anchor_speed(), 3.0);
    EXPECT_EQ(step(30000), Sleeps{milliseconds(10)});
    EXPECT_FALSE(k.real_time_of(k.now_us()).has_value());
    fast_forward::note_bind(false);
    EXPECT_EQ(step(30000), Sleeps{});
    EXPECT_EQ(step(2000), Sleeps{milliseconds(2)});
    ::testing::internal::GetCapturedStdout();
}

TEST_F(PacingTest, IdleHookGetsTheDeadlineAndMaySpendTheTime) {
    std::vector<RealTime> deadlines;
    k.set_idle_hook([&](RealTime deadline) {
        deadlines.push_back(deadline);
        fake_clock().advance(milliseconds(2));  // presenting a frame
    });
    step(1);
    const RealTime before = fake_clock().now();
    EXPECT_EQ(step(5000), Sleeps{milliseconds(3)});
    EXPECT_EQ(deadlines, (std::vector<RealTime>{before + milliseconds(5)}));
    // Only the sleep after the hook counts as pacing time.
    EXPECT_EQ(pacing_time(), (std::vector<nanoseconds>{milliseconds(3)}));

    k.set_idle_hook([&](RealTime deadline) { fake_clock().offset_ns += 1 + (deadline - fake_clock().now()).count(); });
    EXPECT_EQ(step(5000), Sleeps{}) << "the hook used up the time: no sleep";
}

TEST_F(PacingTest, RealTimeOfAVirtualInstantOnlyWhileAnchoredAtSpeedOne) {
    EXPECT_FALSE(k.real_time_of(0).has_value());
    step(1000);
    const RealTime anchor = fake_clock().now();
    EXPECT_EQ(k.real_time_of(1000), std::optional<RealTime>(anchor));
    EXPECT_EQ(k.real_time_of(34366), std::optional<RealTime>(anchor + microseconds(33366)));
    EXPECT_EQ(k.real_time_of(0), std::optional<RealTime>(anchor - microseconds(1000)));
    k.resync_real_time();
    EXPECT_FALSE(k.real_time_of(1000).has_value());
}

TEST_F(PacingTest, UnthrottledPacesNothingButSleepsAMillisecondPerStepForHostWaits) {
    step(1);
    EXPECT_TRUE(inspect.anchored());
    test_settings().unthrottled = true;
    EXPECT_EQ(step(50000), Sleeps{});
    EXPECT_FALSE(inspect.anchored());

    // A thread waiting on a host condition: each clock step sleeps at most
    // 1 ms, so polling it does not spin the processor.
    Thread& t = *k.find_thread(new_thread("host waiter", 0x08900000, 32));
    t.status = ThreadStatus::waiting;
    t.wait.type = wait_kind::host;
    EXPECT_EQ(step(20000), Sleeps{milliseconds(1)});
    EXPECT_EQ(step(300), Sleeps{microseconds(300)});
}

TEST(NoRenderPacing, ClockRunsFreeWithoutRealTime) {
    setenv("ZORVIK_NO_RENDER", "1", 1);
    install_fake_clock();
    Runtime runtime(ram_size);
    Kernel& k = kernel();
    k.install(runtime, main_gp, image_end);
    KernelInspector inspect(k);
    inspect.advance_clock(1000);
    inspect.advance_clock(60000);
    EXPECT_FALSE(k.real_time_of(1000).has_value());
    EXPECT_TRUE(fake_clock().sleeps.empty());
    EXPECT_FALSE(inspect.pace());
}

}  // namespace
}  // namespace zorvik::testing
