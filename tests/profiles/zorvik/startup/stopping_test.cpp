// How a run ends from outside: SIGTERM and SIGINT stop the runtime at its
// next dispatch, go through the orderly shut-down and exit with 128 + the
// signal; closing the window is a normal end (exit 0). The synthetic game
// loops drawing frames when LOOP.TXT is on its memory stick.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/profiles/zorvik/install/temp_folder.h"
#include "tests/profiles/zorvik/startup/game_run.h"

namespace zorvik::startup {
namespace {

namespace fs = std::filesystem;
using install::testing::write_file;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::run_program;

class Stopping : public ::testing::Test, protected testing::GameFolders {
protected:
    void SetUp() override {
        testing::lay_out_game(game, FIXTURE_SYNTHETIC_ELF, FIXTURE_SYNTHETIC_ISO);
        write_file(game / "ms0/PSP/SAVEDATA/SYNTHETIC/LOOP.TXT", "loop\n");
    }

    ProgramRun run_of(testing::Environment environment) {
        ProgramRun run = program_run(VOSK_PROGRAM, environment);
        run.time_limit = std::chrono::seconds(120);
        return run;
    }

    // Sends `signal` once the game says it is looping.
    static void signal_when_looping(ProgramRun& run, int signal) {
        run.watch = [signal, sent = false](pid_t child, const std::string& out, const std::string& err) mutable {
            if (!sent && (out + err).find("[guest] game: looping") != std::string::npos) {
                sent = true;
                ::kill(child, signal);
            }
        };
    }
};

TEST_F(Stopping, SigtermStopsAHeadlessRunInOrderWithExit143) {
    ProgramRun run = run_of({});
    signal_when_looping(run, SIGTERM);
    const ProgramResult result = run_program(run);
    EXPECT_EQ(result.exit_code, 143) << result.out << result.err;
    EXPECT_NE(result.out.find("Runtime stopped: stopped by signal 15\n"), std::string::npos) << result.out;
    // The orderly end wrote the settings and reported the threads.
    EXPECT_TRUE(fs::is_regular_file(data / "settings.ini"));
    EXPECT_NE(result.out.find("threads ("), std::string::npos);
    EXPECT_EQ(result.err.find("Project Vosk error"), std::string::npos) << result.err;
}

TEST_F(Stopping, WindowSigintStopsWithExit130AndNotAsAClosedWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    ProgramRun run = run_of(testing::window_environment());
    signal_when_looping(run, SIGINT);
    const ProgramResult result = run_program(run);
    EXPECT_EQ(result.exit_code, 130) << result.out << result.err;
    EXPECT_NE(result.out.find("Runtime stopped: stopped by signal 2\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("window closed"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(data / "settings.ini"));
}

TEST_F(Stopping, WindowClosingIsANormalEndWithExit0) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    const ProgramResult result = run_program(run_of([] {
        auto environment = testing::window_environment();
        environment["ZORVIK_INPUT_SCRIPT"] = "20:quit";
        return environment;
    }()));
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Runtime stopped: window closed\n"), std::string::npos) << result.out;
}

TEST_F(Stopping, WindowMenuQuitIsANormalEndWithExit0) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    // The menu opens on System; "Quit game" is its eighth row, and the
    // dialog's Cancel has the focus, Quit left of it.
    fs::create_directories(data);
    write_file(data / "settings.ini", "ui.menu_tab=system\n");
    std::string script = "20:key Escape";
    for (int i = 0; i < 7; ++i) script += ";" + std::to_string(300 + 4 * i) + ":key Down";
    script += ";332:key Return;340:key Left;346:key Return";
    const ProgramResult result = run_program(run_of([&] {
        auto environment = testing::window_environment();
        environment["ZORVIK_INPUT_SCRIPT"] = script;
        return environment;
    }()));
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("[menu] opened; the game is paused\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" s; quitting\nRuntime stopped: quit from the menu\n"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace zorvik::startup
