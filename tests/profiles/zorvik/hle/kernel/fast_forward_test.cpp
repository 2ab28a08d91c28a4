/*
 * Tests fast forward at two levels. The first tests drive a local Switch, which turns the bind,
 * the mode and the guards into on or off plus a reason. The later ones call note_bind, which takes
 * mode and speed from the settings, and check the speed in force and the lines printed when a span
 * starts or ends. They run on the kernel fixture's fake clock, so game time and real time are
 * exact in the expected text.
 */
#include <gtest/gtest.h>

#include "profiles/zorvik/hle/kernel/fast_forward.h"
#include "tests/profiles/zorvik/hle/kernel/kernel_fixture.h"

namespace zorvik::testing {
namespace {

using fast_forward::Guards;
using fast_forward::Mode;
using fast_forward::Reason;
using fast_forward::Switch;

// In order: fast forward is available, ad hoc play is on, the menu is open. The tests below build
// their other guards by changing one of these.
constexpr Guards playing{true, false, false};

TEST(FastForwardSwitch, ToggleStartsOnAPressAndEndsOnTheNext) {
    Switch s;
    EXPECT_TRUE(s.update(true, Mode::toggle, playing));
    // Letting go does not end it: in toggle mode only the change from up to down counts, so the
    // state stays latched until the press two lines on.
    EXPECT_TRUE(s.update(false, Mode::toggle, playing));
    EXPECT_TRUE(s.update(false, Mode::toggle, playing));
    EXPECT_FALSE(s.update(true, Mode::toggle, playing));
    EXPECT_EQ(s.reason(), Reason::released);
    EXPECT_FALSE(s.update(true, Mode::toggle, playing)) << "holding is no new press";
}

TEST(FastForwardSwitch, HoldFollowsTheBindAndTheMenuHoldsItBack) {
    Switch s;
    constexpr Guards menu{true, false, true};
    EXPECT_FALSE(s.update(true, Mode::hold, menu));
    EXPECT_EQ(s.reason(), Reason::menu);
    // Hold mode looks at the level of the bind, not at a new press, so it starts as soon as the
    // guard clears.
    EXPECT_TRUE(s.update(true, Mode::hold, playing)) << "the menu closed while held";
    EXPECT_FALSE(s.update(false, Mode::hold, playing));
    EXPECT_EQ(s.reason(), Reason::released);
}

TEST(FastForwardSwitch, OffUnavailableAndAdHocRefuse) {
    Switch s;
    EXPECT_FALSE(s.update(true, Mode::off, playing));
    EXPECT_EQ(s.reason(), Reason::off);
    // Fast forward being switched off is not a refusal worth telling the player about; the ad hoc
    // case below is.
    EXPECT_FALSE(s.take_refused_press());
    EXPECT_FALSE(s.update(false, Mode::hold, {false, false, false}));
    EXPECT_EQ(s.reason(), Reason::unavailable);

    constexpr Guards ad_hoc{true, true, false};
    EXPECT_FALSE(s.update(true, Mode::toggle, ad_hoc));
    EXPECT_EQ(s.reason(), Reason::ad_hoc);
    EXPECT_TRUE(s.take_refused_press());
    // Taking the refused press clears it, so one press is reported once.
    EXPECT_FALSE(s.take_refused_press());
    // Ad hoc play ended while the toggle was refused: it is not latched.
    EXPECT_FALSE(s.update(false, Mode::toggle, playing));
    EXPECT_STREQ(fast_forward::reason_name(Reason::ad_hoc), "ad hoc");
    // A value without a name of its own falls back to a question mark.
    EXPECT_STREQ(fast_forward::reason_name(static_cast<Reason>(9)), "?");
}

using FastForwardTest = KernelTest;

TEST_F(FastForwardTest, SpansAreLoggedWithTheirSpeedAndResult) {
    test_settings().fast_forward_speed = 4;
    ::testing::internal::CaptureStdout();
    fast_forward::note_bind(true);
    EXPECT_DOUBLE_EQ(fast_forward::speed(), 4.0);
    fast_forward::note_bind(true);  // unchanged: nothing printed
    fake_clock().advance(std::chrono::milliseconds(25));
    // 100000 µs of game time against the 25 ms of real time above gives 100 / 25 = 4.00x. At 16683
    // µs a frame, five vblanks fit; a sixth would be due at 100098.
    inspect.advance_clock(100000);
    inspect.process_timers();
    fast_forward::note_bind(false);
    EXPECT_FALSE(fast_forward::active());
    EXPECT_DOUBLE_EQ(fast_forward::speed(), 1.0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[fast-forward] on, 4x\n"
              "[fast-forward] off (released): 100 ms of game time, 5 vblanks, in 25 ms real (4.00x)\n");
}

TEST_F(FastForwardTest, ASpeedChangeWhileActiveEndsTheSpanAndStartsAnother) {
    test_settings().fast_forward_speed = 4;
    ::testing::internal::CaptureStdout();
    fast_forward::note_bind(true);
    test_settings().fast_forward_speed = 6;
    // The bind has not changed, but the speed has, so this call is not ignored like a plain
    // repeat. The old span closes with no reason to name, and its zero real time is printed as
    // 0.00x, not divided by.
    fast_forward::note_bind(true);
    EXPECT_DOUBLE_EQ(fast_forward::speed(), 6.0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[fast-forward] on, 4x\n"
              "[fast-forward] off (none): 0 ms of game time, 0 vblanks, in 0 ms real (0.00x)\n"
              "[fast-forward] on, 6x\n");
}

TEST_F(FastForwardTest, SpeedIsClampedToTwoThroughEight) {
    ::testing::internal::CaptureStdout();
    test_settings().fast_forward_speed = 1;
    fast_forward::note_bind(true);
    EXPECT_DOUBLE_EQ(fast_forward::speed(), 2.0);
    test_settings().fast_forward_speed = 12;
    // Raised from 1 to 12 with the bind still down, the speed goes from 2 to 8, so a second span
    // starts and both limits show up in the output.
    fast_forward::note_bind(true);
    EXPECT_DOUBLE_EQ(fast_forward::speed(), 8.0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[fast-forward] on, 2x\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[fast-forward] on, 8x\n"), std::string::npos) << out;
}

bool ad_hoc_on() { return true; }

TEST_F(FastForwardTest, PressesDuringAdHocPlayAreRefusedWithOneMessagePerRun) {
    // The probe takes the address of a plain function, which is why ad_hoc_on is not a lambda with
    // captures.
    service_probes().adhoc_session_active = &ad_hoc_on;
    test_settings().fast_forward = Mode::toggle;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // Three separate presses, each refused, but only the first prints. Nothing reaches standard
    // output because no span ever starts.
    for (int i = 0; i < 3; ++i) {
        fast_forward::note_bind(true);
        fast_forward::note_bind(false);
    }
    EXPECT_FALSE(fast_forward::active());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[fast-forward] single player only: the bind does nothing during ad hoc play\n");
}

TEST_F(FastForwardTest, UnthrottledRunsHaveNoFastForward) {
    // Without a throttle there is no pace to multiply, so the bind is ignored and the speed stays
    // at 1.
    test_settings().unthrottled = true;
    fast_forward::note_bind(true);
    EXPECT_FALSE(fast_forward::active());
    EXPECT_DOUBLE_EQ(fast_forward::speed(), 1.0);
}

}  // namespace
}  // namespace zorvik::testing
