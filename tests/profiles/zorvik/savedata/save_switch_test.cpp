/*
 * Checks that replacing a save leaves either the old or the new one whole, wherever the write
 * stops. Each write carries a generation number in its data, titles and icon, and after an
 * interruption the save is loaded and must agree with itself on one number. Interruptions come
 * from a fault hook in the atomic writer, which can fail a step or end a forked child, and from
 * SIGKILL at random moments. The switch marker divides the outcomes: before it is in place the old
 * save stays, after that the next load or start-up finishes the new one. Damaged markers and the
 * exact bytes on disk are covered as well.
 */
#include "profiles/zorvik/savedata/save_switch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "platform/atomic_file.h"
#include "profiles/zorvik/savedata/game_saves.h"
#include "profiles/zorvik/savedata/save_backups.h"
#include "profiles/zorvik/savedata/save_store.h"
#include "runtime/sha256.h"
#include "tests/profiles/zorvik/savedata/save_test_support.h"
#include "tests/support/temp_folder.h"

namespace zorvik::savedata {
namespace {

namespace fs = std::filesystem;
using test::hex_block;

const Block kKey = hex_block("00112233445566778899aabbccddeeff");

// A save of generation g: its data, titles and icon all say g, so a save
// that loads with parts of two generations is seen at once.
SaveContents generation(std::uint32_t g) {
    SaveContents c;
    c.data.resize(100);
    // Bytes 0 and 1 are then overwritten with the low and high byte of g so that a load can tell
    // its generation. For g = 300 they are 44 and 1, and 44 + 1 * 256 gives 300 again. This holds
    // up to 65535.
    for (std::size_t i = 0; i < c.data.size(); ++i) c.data[i] = std::uint8_t(g * 31 + i);
    c.data[0] = std::uint8_t(g);
    c.data[1] = std::uint8_t(g >> 8);
    c.title = "gen " + std::to_string(g);
    c.savedata_title = c.title;
    c.icon0 = test::bytes_of("icon " + std::to_string(g));
    return c;
}

// The kills test the order of the steps, not the disk: a killed process
// loses nothing it wrote, so the folder can live in memory, where the syncs
// cost nothing and a loop of kills stays fast.
struct InMemoryTemp {
    // TMPDIR is set only when /dev/shm is a folder this process may write to; elsewhere the usual
    // temp folder is used. The variable stays set for the rest of the process.
    InMemoryTemp() {
        std::error_code ec;
        if (fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
    }
};

class SaveSwitch : public testing::Test {
protected:
    // The clock stands still, so after the backup of the first write no time passes that would
    // make another one due.
    void SetUp() override {
        // No backups: they are not what is under test and would slow the loops.
        set_backup_clock({[] { return std::chrono::steady_clock::time_point{}; },
                          [] { return std::chrono::system_clock::from_time_t(1'800'000'000); }});
        write_generation(1);  // the first write backs up and starts the clock
    }
    // Runs even when an ASSERT ended the test early. A hook left behind would refer to locals of
    // the finished test and be called by the next write.
    void TearDown() override {
        vosk::platform::set_atomic_write_fault({});
        set_backup_clock({});
    }

    // Reads key_ at each call, so a test changes between keyed and plain saves by setting that
    // member.
    SaveFiles files() const { return SaveFiles{"TQRZ04172", "", "DATA.BIN", key_}; }
    fs::path folder() const { return temp_ / "PSP/SAVEDATA/TQRZ04172"; }

    bool write_generation(std::uint32_t g) {
        std::string message;
        return write_save(temp_.path(), files(), generation(g), message);
    }

    // The generation that loads, checked whole: data, titles and icon agree.
    std::uint32_t loaded_generation() {
        // Loading is not a mere look: it also finishes or drops a switch that was cut short. Tests
        // that want to see the marker or the temps have to check them before calling this.
        const LoadResult loaded = load_save(temp_.path(), files());
        EXPECT_EQ(loaded.status, LoadResult::kLoaded) << loaded.message;
        // 0 is no generation the tests write, so a failed load also fails the comparisons made
        // with the result.
        if (loaded.status != LoadResult::kLoaded || loaded.contents.data.size() < 2) return 0;
        const std::uint32_t g = loaded.contents.data[0] | std::uint32_t(loaded.contents.data[1]) << 8;
        SaveContents expected = generation(g);
        // A keyed save comes back with its padding: 100 bytes become 112.
        if (key_) expected.data.resize(112, 0);
        EXPECT_EQ(loaded.contents.data, expected.data) << "generation " << g;
        EXPECT_EQ(loaded.contents.title, expected.title);
        EXPECT_EQ(vosk::testing::read_test_file(folder() / "ICON0.PNG"), "icon " + std::to_string(g));
        EXPECT_FALSE(fs::exists(folder() / kSwitchMarkerName)) << "the switch was left undecided";
        return g;
    }

    // Runs a write of generation g in a child that dies before the step'th
    // step of the atomic writer; -1 lets the write run to its end.
    void write_in_child_killed_at(std::uint32_t g, int step) {
        // The child works on the same folder with its own copy of memory, so the hook it sets does
        // not touch the parent.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int seen = 0;
            vosk::platform::set_atomic_write_fault([&](std::string_view, const fs::path&) {
                // Steps count from 0, and with -1 the comparison is never true. _exit ends the
                // child at once without running destructors, which would otherwise delete the temp
                // folder the parent still needs.
                if (seen++ == step) _exit(0);
                return true;
            });
            write_generation(g);
            _exit(0);
        }
        int status = 0;
        // Waiting ends the child's work before the folder is examined. The exit status is not
        // checked, since a killed and a finished write both end with 0.
        ASSERT_EQ(waitpid(child, &status, 0), child);
    }

    std::optional<Block> key_ = kKey;
    InMemoryTemp in_memory_;
    vosk::testing::TempFolder temp_;
};

// Lets one write run to its end while counting how often the hook is asked, which gives the range
// for the loops that stop at each step. The hook must return true, or the step would fail.
int steps_of_one_write(const std::function<bool()>& write) {
    int steps = 0;
    vosk::platform::set_atomic_write_fault([&](std::string_view, const fs::path&) { return ++steps, true; });
    EXPECT_TRUE(write());
    vosk::platform::set_atomic_write_fault({});
    return steps;
}

TEST_F(SaveSwitch, AWriteKilledAtAnyOfItsStepsLeavesTheOldOrTheNewSaveWhole) {
    for (const bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "keyed" : "plain");
        key_ = keyed ? std::optional<Block>(kKey) : std::nullopt;
        ASSERT_TRUE(write_generation(1));
        const int steps = steps_of_one_write([&] { return write_generation(2); });
        ASSERT_GT(steps, 20);  // three temps, the marker, three renames, the marker's removal
        // This is 2 here, as the counted write went through. From now on it follows what is really
        // on disk.
        std::uint32_t current = loaded_generation();
        int new_ones = 0;
        for (int step = 0; step < steps; ++step) {
            SCOPED_TRACE("killed before step " + std::to_string(step));
            const std::uint32_t next = current + 1;
            write_in_child_killed_at(next, step);
            const std::uint32_t now = loaded_generation();
            // A child killed early leaves current and one killed late gives next, so current rises
            // only when the new save won.
            EXPECT_TRUE(now == current || now == next) << now;
            new_ones += now == next;
            current = now;
        }
        // Kills after the marker landed finish as the new save.
        EXPECT_GT(new_ones, 0);
        // Both outcomes have to occur. If all kills gave the same result, the loop would not have
        // crossed the point where the switch is decided.
        EXPECT_LT(new_ones, steps);
    }
}

// Unlike a kill, a failed step lets the process go on, so write_save also runs its own handling of
// the error.
TEST_F(SaveSwitch, AFailedStepLeavesTheOldOrTheNewSaveWhole) {
    const int steps = steps_of_one_write([&] { return write_generation(2); });
    std::uint32_t current = loaded_generation();
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step) + " fails");
        int seen = 0;
        // Only the one step fails, and those after it succeed, including the ones that clean up.
        vosk::platform::set_atomic_write_fault([&](std::string_view, const fs::path&) { return seen++ != step; });
        const bool written = write_generation(current + 1);
        vosk::platform::set_atomic_write_fault({});
        const std::uint32_t now = loaded_generation();
        // A true result promises the new save. A false one leaves both possible, because a failure
        // after the marker is in place can still end in the new save once the load finishes the
        // switch.
        if (written) {
            EXPECT_EQ(now, current + 1);
        }
        EXPECT_TRUE(now == current || now == current + 1) << now;
        current = now;
        for (const char* temp : {"DATA.BIN.tmp", "PARAM.SFO.tmp", "ICON0.PNG.tmp", "SWITCH.VSK.tmp"})
            EXPECT_FALSE(fs::exists(folder() / temp)) << temp;
    }
}

TEST_F(SaveSwitch, AWriteLoopKilledAtRandomInstantsLeavesTheOldOrTheNewSaveWhole) {
    // A time for one write, so that the kills fall over whole writes.
    const auto started = std::chrono::steady_clock::now();
    // Ten writes, g from 2 to 11, are timed and divided by 10. The floor of 20 microseconds keeps
    // the range of delays from shrinking to nothing on a fast machine.
    for (std::uint32_t g = 2; g < 12; ++g) ASSERT_TRUE(write_generation(g));
    const auto one_write = std::max<std::int64_t>(
        20, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count() / 10);
    // The fixed seed repeats the sequence of delays, but where a kill lands still depends on
    // scheduling. Delays run up to three writes long, so kills can also fall in later writes of a
    // child.
    std::mt19937 random(65);
    std::uniform_int_distribution<std::int64_t> delay(0, 3 * one_write);
    std::uint32_t current = loaded_generation();
    int within_a_write = 0;
    int within_a_switch = 0;
    for (int kill = 0; kill < 150; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no end, so the child cannot run on into the test's own code. Only the
            // SIGKILL stops it.
            for (std::uint32_t g = current + 1;; ++g) write_generation(g);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The leftovers are counted before loaded_generation, which clears them away.
        within_a_switch += fs::exists(folder() / kSwitchMarkerName);
        within_a_write += fs::exists(folder() / kSwitchMarkerName) || fs::exists(folder() / "DATA.BIN.tmp") ||
                          fs::exists(folder() / "PARAM.SFO.tmp") || fs::exists(folder() / "ICON0.PNG.tmp");
        const std::uint32_t now = loaded_generation();
        // The child may have finished several writes before it died, so the generation can jump by
        // more than one. It must not go back.
        ASSERT_GE(now, current);
        current = now;
        if (HasFailure()) break;
    }
    // The kills fell inside writes (the step test above covers every step).
    EXPECT_GT(within_a_write, 0);
    std::cerr << "kills within a write: " << within_a_write << ", within a switch: " << within_a_switch << '\n';
}

TEST_F(SaveSwitch, StartUpFinishesASwitchACrashLeftAndDropsAnUndecidedOne) {
    // Killed before the first rename after the marker: decided, not done.
    const int steps = steps_of_one_write([&] { return write_generation(2); });
    int step_after_marker = -1;
    int seen = 0;
    // seen is the index of the step being asked about, so at the marker's rename seen + 1 is the
    // step right after it. The position comes from watching a whole write and does not depend on a
    // fixed count.
    vosk::platform::set_atomic_write_fault([&](std::string_view step, const fs::path& target) {
        if (target.filename() == kSwitchMarkerName && step == "rename") step_after_marker = seen + 1;
        ++seen;
        return true;
    });
    ASSERT_TRUE(write_generation(4));
    vosk::platform::set_atomic_write_fault({});
    ASSERT_GT(step_after_marker, 0);
    ASSERT_LT(step_after_marker, steps);
    // The child dies with the marker in place and the icon not yet renamed. That is why the marker
    // is found next to the icon of generation 4.
    write_in_child_killed_at(5, step_after_marker);
    EXPECT_TRUE(fs::exists(folder() / kSwitchMarkerName));
    EXPECT_EQ(vosk::testing::read_test_file(folder() / "ICON0.PNG"), "icon 4");
    // Start-up does the same repair as a load, here before anything has loaded the save.
    finish_pending_saves(temp_.path());
    EXPECT_FALSE(fs::exists(folder() / kSwitchMarkerName));
    EXPECT_EQ(vosk::testing::read_test_file(folder() / "ICON0.PNG"), "icon 5");
    EXPECT_EQ(loaded_generation(), 5u);

    // Killed before the marker is in place, also with its own temp whole
    // just before its rename: the temps go, the old save stays.
    const std::string marker_temp = std::string(kSwitchMarkerName) + ".tmp";
    // step_after_marker - 1 is the marker's own rename. If that were step 17, the kills would fall
    // before steps 16 and 17, both with the marker still under its temp name.
    for (const int step : {step_after_marker - 2, step_after_marker - 1}) {
        SCOPED_TRACE(step);
        write_in_child_killed_at(6, step);
        EXPECT_TRUE(fs::exists(folder() / "PARAM.SFO.tmp"));
        EXPECT_TRUE(fs::exists(folder() / marker_temp));
        // The load does the clearing, so the temps are checked for before it and found gone after
        // it.
        EXPECT_EQ(loaded_generation(), 5u);
        EXPECT_FALSE(fs::exists(folder() / "PARAM.SFO.tmp"));
        EXPECT_FALSE(fs::exists(folder() / "DATA.BIN.tmp"));
        EXPECT_FALSE(fs::exists(folder() / marker_temp));
    }
}

TEST_F(SaveSwitch, AMarkerThatIsNotOursRenamesNothing) {
    vosk::testing::write_test_file(folder() / "DATA.BIN.tmp", "planted");
    // The markers are a right heading with a path that climbs out, a wrong heading, a real file
    // name without the closing newline, as if cut off, and 5000 bytes of filler. Obeying one that
    // names DATA.BIN would put the planted temp in place of the data.
    for (const std::string& marker : {std::string("vosk save switch 1\n../../victim\n"), std::string("junk\n"),
                                     std::string("vosk save switch 1\nDATA.BIN"), std::string(5000, 'x')}) {
        SCOPED_TRACE(marker.substr(0, 30));
        vosk::testing::write_test_file(folder() / kSwitchMarkerName, marker);
        testing::internal::CaptureStderr();
        // The load must still give generation 1 and also remove the bad marker, which
        // loaded_generation checks itself.
        EXPECT_EQ(loaded_generation(), 1u);
        EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("ignoring a damaged switch marker"));
        EXPECT_FALSE(fs::exists(folder() / "DATA.BIN.tmp"));
    }
}

TEST_F(SaveSwitch, AFolderNameInTheLineIsEscaped) {
    // The name holds an escape sequence that clears a terminal and a bell character. In the log
    // they must appear as the visible text \x1B and \x07, so that a folder name cannot act on the
    // terminal showing it.
    const fs::path odd = temp_.path() / "PSP" / "SAVEDATA" / "ODD\x1b[2J\a";
    vosk::testing::write_test_file(odd / kSwitchMarkerName, "junk\n");
    testing::internal::CaptureStderr();
    finish_pending_saves(temp_.path());
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("ignoring a damaged switch marker in " + (temp_.path() / "PSP/SAVEDATA").string() +
                                   "/ODD\\x1B[2J\\x07\n"));
}

TEST_F(SaveSwitch, AKnownKeyAndBlockGiveKnownBytesOnDisk) {
    // Saves already on memory sticks must keep loading: the bytes a fixed key
    // and random block give may never drift.
    fs::remove_all(folder());
    // The block is normally random, so two writes of the same save differ on disk. Fixing it makes
    // the bytes repeatable.
    set_random_block_source([] { return hex_block("0f0e0d0c0b0a09080706050403020100"); });
    SaveContents c;
    c.data = test::bytes_of("Korveld hunter, rank 3");
    c.title = "The Game";
    c.savedata_title = "Hunter";
    c.detail = "Rank 3";
    c.parental_level = 5;
    std::string message;
    ASSERT_TRUE(write_save(temp_.path(), SaveFiles{"TQRZ04172", "", "KORVELD.BIN", kKey}, c, message)) << message;
    set_random_block_source({});
    const auto data = test::bytes_of(vosk::testing::read_test_file(folder() / "KORVELD.BIN"));
    // The text has 22 bytes, padded to 32, and the 16-byte block makes 48.
    EXPECT_EQ(data.size(), 48u);
    std::string hex;
    // Two digits for each byte, high half first: 0xde gives d, then e.
    for (const auto b : data) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    EXPECT_EQ(hex,
              "de1a821bb3d47ae698c9166743c9661c8f27d6a172720afdfbcc1fa0f295d360"
              "3ad747341264bb66a6de21eafcb9730d");
    // One hash pins the whole of PARAM.SFO, including the listed hash of the data file and the
    // signature.
    EXPECT_EQ(kestle::sha256_file(folder() / "PARAM.SFO"),
              "ce5c40260cc1aff323d95d600dd4170eebaddd2548776e8fce92f3d7d682f905");
    const LoadResult loaded = load_save(temp_.path(), SaveFiles{"TQRZ04172", "", "KORVELD.BIN", kKey});
    ASSERT_EQ(loaded.status, LoadResult::kLoaded) << loaded.message;
    auto expected = c.data;
    // As with other keyed saves, the padding is returned: 22 bytes written, 32 loaded, the last
    // ten zero.
    expected.resize(32, 0);
    EXPECT_EQ(loaded.contents.data, expected);
}

}  // namespace
}  // namespace zorvik::savedata
