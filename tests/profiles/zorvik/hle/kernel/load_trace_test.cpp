/*
 * Checks the load trace's silence when switched off and the exact text of one report when switched
 * on. The fake clock supplies real time, the argument of tick supplies emulated time, and the
 * notes in between fill the counters.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "profiles/zorvik/hle/kernel/load_trace.h"
#include "tests/profiles/zorvik/hle/kernel/kernel_fixture.h"

namespace zorvik::testing {
namespace {

using std::chrono::milliseconds;

TEST(LoadTrace, SilentWithoutTheSwitch) {
    unsetenv("ZORVIK_TRACE_LOAD");
    install_fake_clock();
    ::testing::internal::CaptureStdout();
    load_trace::run_as("main");
    load_trace::note_disc_read(4096);
    fake_clock().advance(milliseconds(1000));
    load_trace::tick(16683);
    load_trace::tick(33366);
    EXPECT_FALSE(load_trace::enabled());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(LoadTrace, ReportsEveryQuarterSecondWhereTheTimeWent) {
    setenv("ZORVIK_TRACE_LOAD", "", 1);
    install_fake_clock();
    ::testing::internal::CaptureStdout();
    load_trace::run_as("main");
    fake_clock().advance(milliseconds(200));
    load_trace::run_as("interrupt");
    fake_clock().advance(milliseconds(40));
    // Although silent, this tick sets the emulated start time: the report's emu=100ms is 150000 -
    // 50000 microseconds.
    load_trace::tick(50000);  // within the first 250 ms: nothing
    fake_clock().advance(milliseconds(60));
    load_trace::note_disc_read(4096);
    load_trace::note_disc_read(2048);
    // Sizes are cut to whole KiB: 3000 bytes print as 2, the two disc reads as 6.
    load_trace::note_memory_stick_read(3000);
    load_trace::note_flip();
    load_trace::note_flip();
    load_trace::note_pacing_sleep(12.4);
    load_trace::note_audio_peak(300);
    load_trace::note_audio_peak(100);
    // 300 ms have passed: 200 under "main", then 40 + 60 under "interrupt".
    load_trace::tick(150000);
    fake_clock().advance(milliseconds(100));
    load_trace::tick(166683);  // 100 ms after the report: nothing
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[loadtrace] t=0.30s real=300ms emu=100ms flips=2 disc=6KiB/2 ms0=2KiB pace=12ms audio=300/2 |"
              " main=200 interrupt=100\n");
}

}  // namespace
}  // namespace zorvik::testing
