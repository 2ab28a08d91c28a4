// SIGTERM and SIGINT end the program in order wherever it waits, not only
// while the game's code runs: on the first setup screen, in the menu over the
// paused game, while every guest thread waits on something nothing will
// signal, in the system dialogs, whose box runs in a child process that must
// not stay behind, and while the command line copies a disc image. Each ends
// within a second of the signal with the stop line and 128 + the signal.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/helper_processes.h"
#include "profiles/zorvik/install/settings_file.h"
#include "tests/profiles/zorvik/install/disc_builder.h"
#include "tests/profiles/zorvik/install/temp_folder.h"
#include "tests/profiles/zorvik/startup/game_run.h"

namespace zorvik::startup {
namespace {

namespace fs = std::filesystem;
using install::testing::read_file;
using install::testing::write_file;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::run_program;
using Clock = std::chrono::steady_clock;

// A signal sent once the program reached a state, with the moment and how
// long the program's main thread had waited for a processor by then.
struct SentSignal {
    bool sent = false;
    Clock::time_point at{};
    std::int64_t run_delay_ns = -1;

    void send(pid_t child, int signal) {
        run_delay_ns = testing::run_delay_ns(child);
        at = Clock::now();
        ::kill(child, signal);
        sent = true;
    }
};

// From the signal to the exit, less the time the machine's load kept the
// program's main thread from a processor meanwhile.
std::chrono::milliseconds stop_time(const SentSignal& signal, const ProgramResult& result) {
    auto took = result.ended - signal.at;
    if (signal.run_delay_ns >= 0 && result.run_delay_ns >= signal.run_delay_ns) {
        took -= std::chrono::nanoseconds(result.run_delay_ns - signal.run_delay_ns);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(took);
}

void expect_stopped_within_a_second(const SentSignal& signal, const ProgramResult& result, int code,
                                    const std::string& line) {
    ASSERT_TRUE(signal.sent) << result.out << result.err;
    EXPECT_EQ(result.exit_code, code) << result.out << result.err;
    EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
    EXPECT_LT(stop_time(signal, result), std::chrono::seconds(1)) << result.out << result.err;
    EXPECT_EQ(result.err.find("Project Vosk error"), std::string::npos) << result.err;
}

// Ended: reaped here (this test adopts orphans), gone, or a zombie.
bool process_ended(pid_t pid) {
    ::waitpid(pid, nullptr, WNOHANG);
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const std::size_t name_end = text.rfind(')');
    return name_end != std::string::npos && text.compare(name_end + 1, 3, " Z ") == 0;
}

bool ends_soon(pid_t pid) {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
    while (!process_ended(pid)) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class StopAnywhere : public ::testing::Test, protected testing::GameFolders {
protected:
    ProgramRun game_of(testing::Environment environment, const char* switch_file) {
        testing::lay_out_game(game, FIXTURE_SYNTHETIC_ELF, FIXTURE_SYNTHETIC_ISO);
        write_file(game / "ms0/PSP/SAVEDATA/SYNTHETIC" / switch_file, "on\n");
        ProgramRun run = program_run(VOSK_PROGRAM, std::move(environment));
        run.time_limit = std::chrono::seconds(90);
        return run;
    }

    // No game anywhere: the first run's setup.
    ProgramRun setup_of(testing::Environment environment) const {
        ProgramRun run;
        run.argv = {VOSK_PROGRAM, "--data-dir", data.string()};
        environment.insert({{"HOME", home().string()},
                            {"XDG_DATA_HOME", std::nullopt},
                            {"ZORVIK_GAME_DIR", std::nullopt},
                            {"ZORVIK_DATA_DIR", std::nullopt},
                            {"ZORVIK_PORTABLE", std::nullopt},
                            {"SDL_AUDIO_DRIVER", "dummy"}});
        run.environment = std::move(environment);
        run.time_limit = std::chrono::seconds(90);
        return run;
    }

    // Setup on the system dialogs: the test X server, but no Vulkan for the
    // setup screens. This test adopts what the program leaves behind.
    ProgramRun dialogs_run() const {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        const char* display = std::getenv("DISPLAY");
        return setup_of({{"DISPLAY", std::string(display ? display : "")},
                         {"VK_ICD_FILENAMES", (work.path() / "no-driver.json").string()}});
    }

    // Sends the signals once the program shows a dialog, from a child
    // process of its own; `box` is that child.
    static void signal_at_dialog(ProgramRun& run, std::vector<int> signals, SentSignal& sent, pid_t& box) {
        run.watch_when_quiet = true;
        run.watch = [signals, &sent, &box](pid_t child, const std::string&, const std::string&) {
            if (sent.sent) return;
            const std::vector<pid_t> children = vosk::platform::child_processes(child);
            if (children.empty()) return;
            box = children.front();
            for (const int signal : signals) sent.send(child, signal);
        };
    }
};

TEST_F(StopAnywhere, WindowWelcomeScreen) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    testing::Environment environment = testing::window_environment();
    environment["ZORVIK_TRACE_SETUP"] = "1";
    ProgramRun run = setup_of(environment);
    SentSignal sent;
    run.watch = [&sent](pid_t child, const std::string& out, const std::string&) {
        if (!sent.sent && out.find("[setup] screen welcome\n") != std::string::npos) sent.send(child, SIGTERM);
    };
    const ProgramResult result = run_program(run);
    expect_stopped_within_a_second(sent, result, 143, "Project Vosk: stopped by signal 15\n");
    EXPECT_FALSE(fs::exists(data / "EBOOT.ELF"));
}

TEST_F(StopAnywhere, WindowMenuOverThePausedGame) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    testing::Environment environment = testing::window_environment();
    environment["ZORVIK_INPUT_SCRIPT"] = "20:key Escape";
    ProgramRun run = game_of(environment, "LOOP.TXT");
    SentSignal sent;
    run.watch = [&sent](pid_t child, const std::string& out, const std::string&) {
        if (!sent.sent && out.find("[menu] opened; the game is paused\n") != std::string::npos) {
            sent.send(child, SIGTERM);
        }
    };
    const ProgramResult result = run_program(run);
    expect_stopped_within_a_second(sent, result, 143, "Runtime stopped: stopped by signal 15\n");
    EXPECT_EQ(result.out.find("quit from the menu"), std::string::npos) << result.out;
    // The orderly end saved the settings.
    EXPECT_TRUE(fs::is_regular_file(data / "settings.ini"));
}

// A slider still held in the menu when the stop comes: its change was never
// settled, yet the stop writes it before the process ends.
TEST_F(StopAnywhere, WindowAChangeStillHeldInTheMenuIsWrittenAtTheStop) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    write_file(data / "settings.ini", "ui.menu_tab=audio\n");
    testing::Environment environment = testing::window_environment();
    environment["SDL_AUDIO_DRIVER"] = "dummy";  // without a device the Volume row is greyed
    // Volume, the first row of Audio, stepped down with Left held to the end.
    environment["ZORVIK_INPUT_SCRIPT"] = "20:key Escape;60:key Left 100000;120:held";
    ProgramRun run = game_of(environment, "LOOP.TXT");
    SentSignal sent;
    run.watch = [&sent](pid_t child, const std::string& out, const std::string&) {
        if (!sent.sent && out.find("[script] frame 120: held") != std::string::npos) sent.send(child, SIGTERM);
    };
    const ProgramResult result = run_program(run);
    expect_stopped_within_a_second(sent, result, 143, "Runtime stopped: stopped by signal 15\n");
    const std::map<std::string, std::string> saved = install::read_settings_file(data);
    ASSERT_TRUE(saved.contains("audio.volume")) << result.out;
    EXPECT_LT(std::stoi(saved.at("audio.volume")), 100) << result.out;
    EXPECT_EQ(saved.at("ui.menu_tab"), "audio");
}

TEST_F(StopAnywhere, EveryGuestThreadWaitingForGood) {
    // Headless the clock still keeps to real time, so the kernel idles there.
    struct Case {
        int signal;
        int code;
        const char* line;
    };
    for (const Case c : {Case{SIGTERM, 143, "Runtime stopped: stopped by signal 15\n"},
                         Case{SIGINT, 130, "Runtime stopped: stopped by signal 2\n"}}) {
        SCOPED_TRACE(c.signal);
        ProgramRun run = game_of({{"ZORVIK_TRACE_KERNEL", "1"}}, "STUCK.TXT");
        SentSignal sent;
        run.watch = [&sent, c](pid_t child, const std::string&, const std::string& err) {
            // The last thread's block, after which only the idle wait runs.
            const std::size_t waiting = err.find("[guest] game: waiting for good\n");
            if (!sent.sent && waiting != std::string::npos &&
                err.find("[kernel] block ", waiting) != std::string::npos) {
                sent.send(child, c.signal);
            }
        };
        const ProgramResult result = run_program(run);
        expect_stopped_within_a_second(sent, result, c.code, c.line);
        EXPECT_EQ(result.err.find("woken"), std::string::npos);
        EXPECT_EQ(result.out.find("deadlock"), std::string::npos);
        fs::remove_all(game);
    }
}

TEST_F(StopAnywhere, DialogEndsWithItsBoxAndLeavesNoProcess) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    ProgramRun run = dialogs_run();
    SentSignal sent;
    pid_t box = 0;
    signal_at_dialog(run, {SIGTERM}, sent, box);
    const ProgramResult result = run_program(run);
    expect_stopped_within_a_second(sent, result, 143, "Project Vosk: stopped by signal 15\n");
    EXPECT_EQ(result.err.find("cannot show a dialog"), std::string::npos) << result.err;
    EXPECT_TRUE(ends_soon(box)) << box;
}

TEST_F(StopAnywhere, DialogBoxEndsWithAProgramKilledOrStoppedTwice) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    struct Case {
        std::vector<int> signals;
        int code;  // -1: killed
    };
    for (const Case& c : {Case{{SIGKILL}, -1}, Case{{SIGTERM, SIGTERM}, 143}}) {
        SCOPED_TRACE(c.signals.size());
        ProgramRun run = dialogs_run();
        SentSignal sent;
        pid_t box = 0;
        signal_at_dialog(run, c.signals, sent, box);
        const ProgramResult result = run_program(run);
        ASSERT_TRUE(sent.sent) << result.out << result.err;
        EXPECT_EQ(result.exit_code, c.code) << result.out << result.err;
        EXPECT_LT(stop_time(sent, result), std::chrono::seconds(1));
        EXPECT_TRUE(ends_soon(box)) << box;
    }
}

// What a folder holds, name by name (a large file by its size only).
std::map<std::string, std::string> contents_of(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::string& held = contents[entry.path().filename().string()];
        if (!entry.is_regular_file()) {
            held = "<folder>";
        } else if (entry.file_size() > (std::uint64_t{16} << 20)) {
            held = "<" + std::to_string(entry.file_size()) + " bytes>";
        } else {
            held = read_file(entry.path());
        }
    }
    return contents;
}

TEST_F(StopAnywhere, CommandLineCopyOfALargeImage) {
    // An older installation, which the stopped copy must leave as it was.
    ProgramRun first = setup_of({});
    first.argv.insert(first.argv.end(), {"--install", install::testing::build_disc(work.path(), "old").string()});
    ASSERT_EQ(run_program(first).exit_code, 0);
    const std::map<std::string, std::string> before = contents_of(data);
    ASSERT_EQ(before.count("disc.iso"), 1U);

    // Sparse, so it costs no disk, but seconds to copy.
    const fs::path image = install::testing::build_disc(work.path(), "big");
    fs::resize_file(image, std::uint64_t{4} << 30);
    ProgramRun run = setup_of({});
    run.argv.insert(run.argv.end(), {"--install", image.string()});
    SentSignal sent;
    run.watch = [&sent](pid_t child, const std::string& out, const std::string&) {
        if (!sent.sent && out.find("Copying the disc image: 0% ") != std::string::npos) sent.send(child, SIGTERM);
    };
    const ProgramResult result = run_program(run);
    expect_stopped_within_a_second(sent, result, 143, "Project Vosk: stopped by signal 15\n");
    EXPECT_EQ(result.out.find("Copying the disc image: 100%"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Game data is ready"), std::string::npos) << result.out;
    // No partial copy or temp left, and the old files unchanged.
    EXPECT_TRUE(contents_of(data) == before);
}

}  // namespace
}  // namespace zorvik::startup
