// Performance statistics on an injected clock.
#include "profiles/zorvik/game/perf_stats.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zorvik::perf;
using namespace std::chrono_literals;

// Drives the frame statistics by hand and checks the lines they print. Statistics reads the time
// and the performance setting through lambdas that capture the Rig, so a test steers it by
// changing now and performance, and its lines land in out. Render, wait and pacing times added
// before frame() belong to the frame which that call ends. Once the frames add up to a whole
// second, such as ten of 100 ms, last_second() holds a new summary. One test leaves the Rig and
// runs the process-wide counters on the real clock.
struct Rig {
    std::chrono::steady_clock::time_point now{};
    int performance = 2;
    std::ostringstream out;
    // Declared last because its constructor is handed out, which must already be built. The
    // lambdas it receives hold this, so a Rig has to stay at the address where it was made.
    Statistics stats;

    explicit Rig(Switches switches = {})
        : stats([this] { return now; }, std::move(switches), [this] { return performance; }, out) {}

    // One frame of `length` ending now + length, presented directly.
    void frame(std::chrono::nanoseconds length, std::uint64_t guest_us) {
        now += length;
        stats.end_frame(guest_us, true);
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> all;
        std::istringstream in(out.str());
        // getline drops the line end and yields no empty piece after the last one, so the size of
        // the result is the number of lines printed.
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    }
};

TEST(PerfStats, SlowFrameLineAndItsThreshold) {
    Switches s;
    s.trace_stalls = true;
    Rig rig(s);
    // The wait lies inside the render time and is taken out of it: 10 - 2 leaves render 8.0, and
    // 45 - 10 leaves guest 35.0.
    rig.stats.add_render_time(10ms);
    rig.stats.add_wait_time(2ms, Stall::upload);
    rig.frame(45ms, 0);
    // GPU time arrives after the frame it measures, so frame 1 has none to show and frame 3
    // reports a value given earlier. Frame 2 prints nothing but is still numbered.
    rig.stats.add_gpu_time(3.5);
    rig.frame(39ms, 0);  // under the threshold
    rig.stats.add_gpu_time(3.5);
    // Pacing counts as waiting even without render time: 41 - 1 gives guest 40.0 and wait 1.0.
    rig.stats.add_pacing_time(1ms);
    rig.frame(41ms, 0);
    EXPECT_EQ(rig.out.str(),
              "[slow-frame] 1 45.0 ms | guest 35.0 render 8.0 wait 2.0 ms | gpu(prev) n/a | upload 2.00 x1\n"
              "[slow-frame] 3 41.0 ms | guest 40.0 render 0.0 wait 1.0 ms | gpu(prev) 3.5 ms | pacing 1.00 x1\n");

    // Only a frame above the threshold is slow.
    Rig edge(s);
    edge.frame(40ms, 0);
    // One microsecond over is enough for a line, although one decimal shows it as 40.0.
    edge.frame(40ms + 1us, 0);
    EXPECT_EQ(edge.out.str(), "[slow-frame] 2 40.0 ms | guest 40.0 render 0.0 wait 0.0 ms | gpu(prev) n/a | none\n");

    // The rigs above took their own copy of the switches, so this change reaches only the next
    // one.
    s.slow_frame_ms = 50;
    Rig fifty(s);
    fifty.frame(45ms, 0);
    EXPECT_EQ(fifty.out.str(), "");

    struct Case {
        const char* text;
        double ms;
    };
    // Unset, zero, negative and non-numeric texts fall back to 40, while a fraction is accepted.
    for (const Case c : {Case{nullptr, 40}, {"50", 50}, {"0", 40}, {"fast", 40}, {"-3", 40}, {"12.5", 12.5}}) {
        EXPECT_EQ(slow_frame_threshold(c.text), c.ms) << (c.text ? c.text : "unset");
    }
}

TEST(PerfStats, OnceASecondLineWithGpuAndInterpolation) {
    Rig rig;
    rig.stats.set_display_info("FIFO", 1280, 720, 60.0f);
    rig.stats.set_frame_rate_info(60, 120);
    // Twenty frames of 50 ms make the second. The guest time of frame 1 is the starting point, so
    // the guest advances 19 * 50000 us = 0.95 s: speed 95%, and 20 frames / 0.95 s gives game
    // 21.1.
    for (int i = 1; i <= 20; ++i) {
        rig.stats.add_gpu_time(2.0);
        rig.stats.count_draw();
        rig.frame(50ms, static_cast<std::uint64_t>(i) * 50000);
        if (i < 20) {
            EXPECT_EQ(rig.out.str(), "") << "no line before a whole second, frame " << i;
        }
    }
    ASSERT_EQ(rig.lines().size(), 1u);
    EXPECT_EQ(rig.lines()[0],
              "[perf] fps 20.0 game 21.1 speed 95% | frame avg 50.0 max 50.0 ms | guest 50.0 render 0.0 wait 0.0 ms "
              "| lists 0/s draws 1/0 | FIFO 1280x720 60Hz | gpu 2.0 max 2.0 ms | interpolation 60 of 120");
    const Summary& s = rig.stats.last_second();
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.seconds, 1u);
    EXPECT_TRUE(s.gpu_shown);

    rig.stats.set_gpu_time_unavailable();
    rig.stats.set_frame_rate_info(120, 120);
    // A refresh rate of zero drops the Hz part from the line, just as equal frame rates shorten
    // "60 of 120" to "120".
    rig.stats.set_display_info("MAILBOX", 800, 600, 0.0f);
    // This second starts from the guest time of frame 20, so it covers a full 1000000 us and the
    // speed is 100%.
    for (int i = 21; i <= 40; ++i) {
        // Still added after GPU timing was declared unavailable, to show that the value is then
        // ignored and the line says n/a.
        rig.stats.add_gpu_time(2.0);
        rig.frame(50ms, static_cast<std::uint64_t>(i) * 50000);
    }
    ASSERT_EQ(rig.lines().size(), 2u);
    EXPECT_EQ(rig.lines()[1],
              "[perf] fps 20.0 game 20.0 speed 100% | frame avg 50.0 max 50.0 ms | guest 50.0 render 0.0 wait 0.0 ms "
              "| lists 0/s draws 0/0 | MAILBOX 800x600 | gpu n/a | interpolation 120");
    EXPECT_FALSE(rig.stats.last_second().gpu_shown);
}

TEST(PerfStats, SettingChoosesLineAndOverlay) {
    struct Case {
        int performance;
        bool log, overlay;
    };
    // Settings 2 and 3 print the line, 1 and 2 show the overlay, and the unknown 9 acts like 0.
    // The second is measured in each case, which the valid check at the end proves.
    for (const Case c : {Case{0, false, false}, {1, false, true}, {2, true, true}, {3, true, false}, {9, false, false}}) {
        Rig rig;
        rig.performance = c.performance;
        for (int i = 1; i <= 10; ++i) rig.frame(100ms, static_cast<std::uint64_t>(i) * 100000);
        EXPECT_EQ(rig.stats.options().log, c.log) << c.performance;
        EXPECT_EQ(rig.stats.options().overlay, c.overlay) << c.performance;
        EXPECT_EQ(rig.lines().size(), c.log ? 1u : 0u) << c.performance;
        EXPECT_TRUE(rig.stats.last_second().valid);
    }
}

TEST(PerfStats, APauseDoesNotCount) {
    Switches s;
    s.trace_stalls = true;
    Rig rig(s);
    rig.frame(500ms, 1000);
    // The 500 ms frame is over the 40 ms threshold and has printed a slow-frame line, which must
    // not disturb the empty check below.
    rig.out.str("");
    rig.now += 10s;  // the menu
    rig.stats.restart_measurement();
    rig.frame(20ms, 900000000);  // any guest time: the start is taken again
    EXPECT_EQ(rig.out.str(), "");
    // With the frame above this makes 49 frames, 980 ms since the restart, so no second is
    // complete yet. Had the earlier 500 ms been kept, one would be.
    for (int i = 0; i < 48; ++i) rig.frame(20ms, 900000000 + static_cast<std::uint64_t>(i + 1) * 20000);
    EXPECT_FALSE(rig.stats.last_second().valid);
    rig.frame(20ms, 900000000 + 49 * 20000);
    ASSERT_TRUE(rig.stats.last_second().valid);
    // The first frame after the restart sets the guest start, leaving 49 * 20000 us over one
    // second.
    EXPECT_NEAR(rig.stats.last_second().speed, 0.98, 1e-9);
    // One frame before the pause and 50 after it: restarting the measurement keeps the history.
    EXPECT_EQ(rig.stats.history_cursor(), 51u);
}

TEST(PerfStats, AlternatePathsSwitchEverySecond) {
    Switches s;
    s.alternate = "reuse,merge";
    Rig rig(s);
    std::vector<bool> reuse_off;
    for (int second = 0; second < 4; ++second) {
        for (int i = 0; i < 10; ++i) rig.frame(100ms, 0);
        // The switch happens as a second ends, so this reads the state for the next second, while
        // the printed line names the state of the one just measured. After the first second the
        // path is off but the line says "alt on".
        reuse_off.push_back(rig.stats.alternate_off(NewPath::reuse));
        EXPECT_EQ(rig.stats.alternate_off(NewPath::merge), reuse_off.back());
        EXPECT_FALSE(rig.stats.alternate_off(NewPath::lookup));
    }
    EXPECT_EQ(reuse_off, (std::vector<bool>{true, false, true, false}));
    const std::vector<std::string> lines = rig.lines();
    ASSERT_EQ(lines.size(), 4u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string end = i % 2 == 0 ? " | alt on" : " | alt off";
        EXPECT_EQ(lines[i].substr(lines[i].size() - end.size()), end) << lines[i];
    }

    // Names match exactly: a blank after the comma hides the second name.
    Switches blank;
    blank.alternate = "reuse, merge";
    Rig other(blank);
    for (int i = 0; i < 10; ++i) other.frame(100ms, 0);
    EXPECT_TRUE(other.stats.alternate_off(NewPath::reuse));
    EXPECT_FALSE(other.stats.alternate_off(NewPath::merge));
}

TEST(PerfStats, StallAndSplitReports) {
    Switches s;
    s.trace_render = true;
    s.trace_stalls = true;
    // Keeps the 100 ms frames from printing slow-frame lines; setting 0 below removes the perf
    // line as well.
    s.slow_frame_ms = 1000;
    Rig rig(s);
    rig.performance = 0;
    EXPECT_TRUE(rig.stats.split_enabled());
    for (int second = 0; second < 2; ++second) {
        for (int i = 0; i < 10; ++i) {
            // Decode is part of the list time. Parse is what remains: 3.00 - 1.00 decode - 0.00
            // draw = 2.00.
            rig.stats.add_split(Split::lists, 3000000);
            rig.stats.add_split(Split::decode, 1000000);
            rig.stats.note_stall(Stall::pipeline, 4ms);
            rig.frame(100ms, 0);
        }
    }
    const std::vector<std::string> lines = rig.lines();
    // The first second only starts the split calibration.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[stalls] ms per frame over 10 frames: pipeline 4.00 max 4.00 x10");
    EXPECT_EQ(lines[1].rfind("[render-split] ms per game frame: lists 3.00 = parse 2.00 + decode 1.00 + draw 0.00", 0),
              0u)
        << lines[1];
    EXPECT_EQ(lines[2].rfind("[draw-split] ms per game frame: prep 0.00", 0), 0u) << lines[2];
    EXPECT_EQ(std::string(stall_name(static_cast<Stall>(13))), "?");
    EXPECT_EQ(std::string(stall_name(Stall::decode)), "decode");
}

}  // namespace

namespace {

TEST(PerfStats, InstalledCountersFeedTheProcessMeasurement) {
    zorvik::perf::install_counters();
    Counters& installed = zorvik::perf::counters();
    installed.count_present();
    installed.count_present();
    // An absolute count, so nothing else in this process may have counted a present on the process
    // measurement before.
    EXPECT_EQ(zorvik::perf::history_cursor(), 2u);
    EXPECT_FALSE(installed.alternate_off(NewPath::reuse));
    // The frame-rate governor reads each reported second through them: the
    // process measures on the steady clock, so frames run until its first
    // second ends.
    std::uint64_t serial = 0;
    double speed = 0, spare = 0;
    EXPECT_FALSE(installed.last_second(serial, speed, spare));
    // A deadline on the real clock, so a measurement that stays silent fails the test instead of
    // hanging it.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    std::uint64_t guest_us = 0;
    while (!installed.last_second(serial, speed, spare) && std::chrono::steady_clock::now() < give_up) {
        // In nanoseconds: 3 ms in each frame, which comes back as a spare of 3.0 however many
        // frames fit into the second.
        installed.add_pacing_time(3'000'000);
        guest_us += 20'000;
        // With false, ending a frame counts no present, so the history cursor is still 2 at the
        // end of the test.
        installed.end_frame(guest_us, false);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(installed.last_second(serial, speed, spare));
    EXPECT_EQ(serial, 1u);
    // Sleeping may take longer than 20 ms, so the exact speed depends on the machine and is not
    // checked.
    EXPECT_GT(speed, 0.0);
    EXPECT_NEAR(spare, 3.0, 1e-9);
    zorvik::perf::install_counters(nullptr);
    zorvik::perf::counters().count_present();  // the default again: nothing counted
    EXPECT_EQ(zorvik::perf::history_cursor(), 2u);
}

}  // namespace

namespace {

TEST(PerfStats, TheGovernorGetsEachReportedSecondWithItsSpeedAndPacedTime) {
    Rig rig;
    std::uint64_t serial = 99;
    double speed = 0, spare = 0;
    EXPECT_FALSE(second_for_governor(rig.stats.last_second(), serial, speed, spare));
    // Without a finished second the outputs stay as the caller left them.
    EXPECT_EQ(serial, 99u);
    // Half speed, 4 ms of each 50 ms frame slept by the pacing.
    for (int i = 1; i <= 20; ++i) {
        rig.stats.add_pacing_time(4ms);
        rig.frame(50ms, static_cast<std::uint64_t>(i) * 25000);
    }
    ASSERT_TRUE(second_for_governor(rig.stats.last_second(), serial, speed, spare));
    EXPECT_EQ(serial, 1u);
    // The first frame sets the guest start, so the value is 19 * 25000 us = 0.475, within the
    // tolerance.
    EXPECT_NEAR(speed, 0.5, 0.03);
    EXPECT_NEAR(spare, 4.0, 1e-9);
    for (int i = 21; i <= 40; ++i) rig.frame(50ms, static_cast<std::uint64_t>(i) * 50000);
    ASSERT_TRUE(second_for_governor(rig.stats.last_second(), serial, speed, spare));
    EXPECT_EQ(serial, 2u);
    // No pacing was added in this second, and the 4 ms of the previous one are not carried over.
    EXPECT_NEAR(spare, 0.0, 1e-9);
}

}  // namespace
