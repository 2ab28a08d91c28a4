/*
 * Checks how the progress of a setup step is worded and how it passes between the working step and
 * the screen. Two tables pin the caption and the time left as plain functions of the counts and
 * the elapsed time. The other tests drive a SetupProgress: the step calls report(), the screen
 * reads snapshot(), and after cancel() the next report() throws InstallCancelled, which unwinds
 * the step. A cancelled object has to be reset() before another step can report to it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "profiles/zorvik/install/install_error.h"
#include "profiles/zorvik/install/installation.h"
#include "profiles/zorvik/ui/data/setup_progress.h"
#include "tests/support/temp_folder.h"

namespace zorvik::ui::testing {
namespace {

using namespace std::chrono_literals;

// The total picks the form and the percentage is rounded down, but megabytes go to the nearest:
// 2600000 of 5200000 gives 3 MB of 5 MB. The last row has the largest 64-bit counts, where
// multiplying by 100 in 64 bits would overflow.
TEST(ProgressCaption, MovingBarBelowTwoPercentOnlyBelowAMillionAndMegabytesFromThere) {
    const struct {
        std::uint64_t done, total;
        const char* caption;  // null: no caption, a moving bar
    } cases[] = {
        {0, 0, nullptr},
        {1, 1, nullptr},
        {0, 2, "0%"},
        {1, 2, "50%"},
        {999998, 999999, "99%"},  // rounded down, never up to 100
        {999999, 999999, "100%"},
        {0, 1000000, "0%   0 MB of 1 MB"},
        {500000, 1000000, "50%   0 MB of 1 MB"},
        {2600000, 5200000, "50%   3 MB of 5 MB"},
        {1879048192, 1879048192, "100%   1879 MB of 1879 MB"},
        {18446744073709551615ull, 18446744073709551615ull, "100%   18446744073710 MB of 18446744073710 MB"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> caption = progress_caption(c.done, c.total);
        if (c.caption == nullptr) {
            EXPECT_FALSE(caption) << c.done << "/" << c.total;
        } else {
            // Stops the test on an empty caption, since the next line dereferences it.
            ASSERT_TRUE(caption) << c.done << "/" << c.total;
            EXPECT_EQ(*caption, c.caption) << c.done << "/" << c.total;
        }
    }
}

// The estimate is the elapsed time times the part left over the part done, rounded up to whole
// seconds: at 25 of 100 after 10 s, 0.75 x 10 / 0.25 = 30. Both limits are exclusive, as the rows
// at exactly 2 s and exactly 2 % show.
TEST(TimeLeft, OnlyAfterTwoSecondsOfTheStepAndAboveTwoPercent) {
    const struct {
        std::uint64_t done, total;
        std::chrono::milliseconds in_step;
        const char* text;
    } cases[] = {
        {50, 100, 2000ms, ""},                  // not yet 2 s
        {50, 100, 2001ms, "About 3 s left"},    // ceil(0.5 x 2.001 / 0.5)
        {2, 100, 60000ms, ""},                  // 2 % is not above 2 %
        {3, 100, 3000ms, "About 97 s left"},    // 0.97 x 3 / 0.03
        {25, 100, 10000ms, "About 30 s left"},
        {100, 100, 10000ms, "About 0 s left"},
        {5, 1, 10000ms, ""},                    // a moving bar has no estimate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(time_left_text(c.done, c.total, c.in_step), c.text) << c.done << "/" << c.total << " "
                                                                      << c.in_step.count();
    }
}

// Time stands still until a test moves `now`, so step times can be compared exactly.
struct ManualClock {
    SetupProgress::Clock::time_point now{std::chrono::seconds(500)};
};

TEST(SetupProgress, ANewStepTextRestartsTheStepClockAndTheSameTextKeepsIt) {
    ManualClock clock;
    // The clock is captured by reference, so that later changes of `now` are seen; it must outlive
    // `progress` and is declared before it.
    SetupProgress progress([&] { return clock.now; });
    const auto start = clock.now;
    EXPECT_EQ(progress.snapshot().step_started, start);
    EXPECT_EQ(progress.snapshot().status, "");

    clock.now += 1s;
    progress.report("Copying the disc image", 0, 1000000);
    // The first text differs from the empty status, so it counts as a new step, begun at this
    // report and not at construction.
    EXPECT_EQ(progress.snapshot().step_started, start + 1s);
    clock.now += 3s;
    progress.report("Copying the disc image", 500000, 1000000);
    SetupProgress::Snapshot seen = progress.snapshot();
    EXPECT_EQ(seen.step_started, start + 1s);
    EXPECT_EQ(seen.done, 500000u);
    // The step began 3 s ago and is half done: 0.5 x 3 / 0.5 = 3.
    EXPECT_EQ(time_left_text(seen.done, seen.total, clock.now - seen.step_started), "About 3 s left");

    // The next step's estimate waits two more seconds.
    progress.report("Preparing the game's executable", 600000, 1000000);
    seen = progress.snapshot();
    EXPECT_EQ(seen.step_started, clock.now);
    // At 60 % but 0 s into the step there is no estimate yet.
    EXPECT_EQ(time_left_text(seen.done, seen.total, clock.now - seen.step_started), "");

    progress.reset();
    seen = progress.snapshot();
    EXPECT_EQ(seen.status, "");
    EXPECT_EQ(seen.done, 0u);
    EXPECT_EQ(seen.total, 0u);
}

TEST(SetupProgress, ACancelStopsTheWorkerAtItsNextReportWithInstallCancelled) {
    SetupProgress progress;
    std::atomic<int> reports{0};
    std::atomic<bool> cancelled_seen{false};
    // Needs no atomic: the worker writes it before it ends, and it is read only after join().
    std::string what;
    std::thread worker([&] {
        try {
            for (std::uint64_t i = 0;; ++i) {
                // The loop has no end of its own; only the exception thrown out of report() ends
                // the worker.
                progress.report("Copying the disc image", i, 1u << 30);
                ++reports;
                std::this_thread::sleep_for(1ms);
            }
        } catch (const install::InstallCancelled& e) {
            what = e.what();
            cancelled_seen = true;
        }
    });
    while (reports < 3) std::this_thread::sleep_for(1ms);
    progress.cancel();
    progress.cancel();  // a second press changes nothing
    worker.join();
    EXPECT_TRUE(cancelled_seen);
    EXPECT_EQ(what, "setup cancelled");
    EXPECT_TRUE(progress.cancelling());
    // The cancelled report still reached the screen.
    EXPECT_EQ(progress.snapshot().done, static_cast<std::uint64_t>(reports.load()));

    // A fresh step starts uncancelled.
    progress.reset();
    EXPECT_FALSE(progress.cancelling());
    EXPECT_NO_THROW(progress.report("Checking the disc image", 1, 2));
}

TEST(SetupProgress, ACancelledImageCopyLeavesNothingInTheDataFolder) {
    vosk::testing::TempFolder temp{"vosk-setup-progress"};
    const std::filesystem::path image = temp / "source" / "game.iso";
    // 24 MiB, enough for the copy to report more than once, which the cancel at the second report
    // depends on.
    const std::uint64_t size = 24u << 20;
    vosk::testing::write_test_file(image, std::string(size, '\x5A'));
    const std::filesystem::path data = temp / "data";
    std::filesystem::create_directories(data);

    SetupProgress progress;
    int reports = 0;
    const install::ProgressCallback report = [&](const std::string& text, std::uint64_t done, std::uint64_t total) {
        // The user presses Cancel while the copy is under way.
        if (++reports == 2) progress.cancel();
        progress.report(text, done, total);
    };
    // The exception starts in the callback and passes through copy_image(), which has to remove
    // what it has written on the way out.
    EXPECT_THROW(install::copy_image(image, data / "disc.iso", size, report), install::InstallCancelled);
    EXPECT_GE(reports, 2);
    EXPECT_LT(progress.snapshot().done, size);
    // The whole folder is checked, so a leftover under any other name would fail too.
    EXPECT_TRUE(std::filesystem::is_empty(data)) << "a partial copy was left behind";

    // Without a cancel the same copy completes.
    progress.reset();
    install::copy_image(image, data / "disc.iso", size,
                        [&](const std::string& text, std::uint64_t done, std::uint64_t total) {
                            progress.report(text, done, total);
                        });
    EXPECT_EQ(std::filesystem::file_size(data / "disc.iso"), size);
    // The last report of a complete copy carries the full size.
    EXPECT_EQ(progress.snapshot().done, size);
}

}  // namespace
}  // namespace zorvik::ui::testing
