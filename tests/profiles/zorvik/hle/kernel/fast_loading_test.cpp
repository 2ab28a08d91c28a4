/*
 * Tests the detection of loading screens: disc reads without sound make the game run at 16 times
 * speed until sound, a guard or the end of the reads stops it. The first tests feed a local
 * Detector with explicit times. The later ones go through the note functions and the kernel, where
 * an event is noted first and the clock and timers must then move on a frame before the state is
 * checked. Sound is the exception and ends a span at once.
 */
#include <gtest/gtest.h>

#include "profiles/zorvik/hle/kernel/fast_loading.h"
#include "tests/profiles/zorvik/hle/kernel/kernel_fixture.h"

namespace zorvik::testing {
namespace {

using fast_loading::Detector;
using fast_loading::Guards;
using fast_loading::Reason;

// Detector times are in microseconds; this factor lets the tests write them in milliseconds.
constexpr u64 ms = 1000;

Guards allowed() {
    Guards g;
    g.enabled = true;
    return g;
}

TEST(FastLoadingDetector, ReadsInSilenceKeepItActiveUntilSound) {
    Detector d;
    EXPECT_FALSE(d.update(0, allowed()));
    EXPECT_EQ(d.reason(), Reason::reads_stopped);
    // Each round reads at t, checks 16 ms later and plays silence 20 ms later. Reads 100 ms apart
    // are close enough to keep it active throughout.
    for (u64 t = 0; t <= 1000 * ms; t += 100 * ms) {
        d.disc_read(t);
        EXPECT_TRUE(d.update(t + 16 * ms, allowed())) << t;
        // Silent buffers are dropped only while it is active.
        EXPECT_TRUE(d.audio(t + 20 * ms, 0));
    }
    // A nonzero level ends it inside audio itself, with no update in between, and the buffer is
    // kept so that the sound is heard.
    EXPECT_FALSE(d.audio(1030 * ms, 12));
    EXPECT_FALSE(d.active());
    EXPECT_EQ(d.reason(), Reason::sound);
    EXPECT_FALSE(d.audio(1040 * ms, 0));
    // Sound within the last 250 ms keeps it off although reads go on.
    d.disc_read(1200 * ms);
    // 1250 - 1030 = 220 ms since the sound, still within the 250. At 1290 it is 260 ms, and the
    // read at 1200 is recent enough to start again.
    EXPECT_FALSE(d.update(1250 * ms, allowed()));
    EXPECT_EQ(d.reason(), Reason::sound);
    EXPECT_TRUE(d.update(1290 * ms, allowed()));
}

TEST(FastLoadingDetector, ReadsThatStoppedHalfASecondAgoEndIt) {
    Detector d;
    d.disc_read(0);
    // Exactly 500 ms after the read still counts as reading; 600 ms does not.
    EXPECT_TRUE(d.update(500 * ms, allowed()));
    EXPECT_FALSE(d.update(600 * ms, allowed()));
    EXPECT_EQ(d.reason(), Reason::reads_stopped);
    EXPECT_STREQ(fast_loading::reason_name(d.reason()), "reads stopped");
}

TEST(FastLoadingDetector, GuardsWinInTheirOrder) {
    struct Case {
        Guards guards;
        Reason reason;
        const char* name;
    };
    // The fields are enabled, button held, movie, ad hoc, menu, which is not the order in which
    // they win. Each row clears the guard that won the row before, so the next in rank shows: with
    // all set ad hoc wins, and a held button wins only when alone.
    const Case cases[] = {
        {{false, true, true, true, true}, Reason::off, "off"},
        {{true, true, true, true, true}, Reason::ad_hoc, "ad hoc"},
        {{true, true, true, false, true}, Reason::movie, "movie"},
        {{true, true, false, false, true}, Reason::menu, "menu"},
        {{true, true, false, false, false}, Reason::button_held, "button held"},
    };
    for (const Case& c : cases) {
        Detector d;
        d.disc_read(0);
        // Made active first, so that the next update shows the guard ending it and not merely
        // preventing it.
        EXPECT_TRUE(d.update(10, allowed()));
        EXPECT_FALSE(d.update(20, c.guards)) << c.name;
        EXPECT_FALSE(d.active());
        EXPECT_STREQ(fast_loading::reason_name(d.reason()), c.name);
    }
    EXPECT_STREQ(fast_loading::reason_name(static_cast<Reason>(99)), "?");
    EXPECT_STREQ(fast_loading::reason_name(Reason::none), "none");
}

using FastLoadingTest = KernelTest;

TEST_F(FastLoadingTest, SpanAtSixteenTimesSpeedIsReportedWhenReadsStop) {
    ::testing::internal::CaptureStdout();
    fast_loading::note_disc_read();
    inspect.advance_clock(16683);
    inspect.process_timers();
    EXPECT_TRUE(fast_loading::active());
    // The speed change re-anchors the pacing; from then on 16 times real speed.
    inspect.advance_clock(33366);
    inspect.process_timers();
    EXPECT_DOUBLE_EQ(inspect.anchor_speed(), 16.0);
    // Drops the sleeps of the earlier steps, leaving only the one for the 800000 µs step: 800 ms /
    // 16 = 50 ms.
    fake_clock().sleeps.clear();
    inspect.advance_clock(833366);
    EXPECT_EQ(fake_clock().sleeps, (std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(50)}));
    // The only read was at time 0, more than half a second ago, so the span ends here. It ran from
    // 16683 to 833366 µs, which is 817 ms, and 817 - 50 = 767 ms were saved.
    inspect.process_timers();
    EXPECT_FALSE(fast_loading::active());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[load] fast 817 ms of game time in 50 ms real, 767 ms saved (reads stopped; 0.8 s saved so far)\n");
}

TEST_F(FastLoadingTest, SoundEndsTheSpanAndSilenceIsDroppedOnlyWhileActive) {
    // Not active yet, so even silence is kept.
    EXPECT_FALSE(fast_loading::note_audio(0));
    fast_loading::note_disc_read();
    inspect.advance_clock(16683);
    inspect.process_timers();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(fast_loading::note_audio(0));
    fake_clock().advance(std::chrono::milliseconds(4));
    // 4 ms of real time passed with no game time, and the saving is reported as 0, not as a
    // negative number.
    EXPECT_FALSE(fast_loading::note_audio(900));
    EXPECT_FALSE(fast_loading::note_audio(0));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[load] fast 0 ms of game time in 4 ms real, 0 ms saved (sound; 0.0 s saved so far)\n");
}

bool movie_on() { return true; }

TEST_F(FastLoadingTest, SettingsButtonsAndOtherServicesKeepItOff) {
    // One read serves the whole test: the last check comes at 66732 µs, well within the half
    // second. Each step moves on one 16683 µs frame so that the guards are looked at again.
    fast_loading::note_disc_read();
    test_settings().fast_loading = false;
    inspect.advance_clock(16683);
    inspect.process_timers();
    EXPECT_FALSE(fast_loading::active());

    test_settings().fast_loading = true;
    fast_loading::note_buttons(true);
    inspect.advance_clock(33366);
    inspect.process_timers();
    EXPECT_FALSE(fast_loading::active());

    // The previous guard is lifted before the next is set, so each check has a single cause.
    fast_loading::note_buttons(false);
    service_probes().mpeg_active = &movie_on;
    inspect.advance_clock(50049);
    inspect.process_timers();
    EXPECT_FALSE(fast_loading::active());

    service_probes().mpeg_active = nullptr;
    inspect.advance_clock(66732);
    inspect.process_timers();
    EXPECT_TRUE(fast_loading::active());
}

}  // namespace
}  // namespace zorvik::testing
