// A synthetic game laid out like the real one, run end to end by the Vosk
// executable: once with the interpreter alone, once with its units
// translated and linked in. It boots, starts a thread, waits on a
// semaphore, reads from the disc image, writes to the memory stick, prints
// and exits through the game's exit call; on the way it reads nothing into
// no buffer, starts a thread with a bad argument length and draws its frame
// after a mid-list signal, as games do on the console.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/profiles/zorvik/install/temp_folder.h"
#include "tests/profiles/zorvik/startup/program_runner.h"

namespace zorvik::startup {
namespace {

namespace fs = std::filesystem;
using install::testing::read_file;
using install::testing::TempFolder;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::run_program;

bool starts_with_any(const std::string& line, const std::vector<std::string>& prefixes) {
    for (const std::string& prefix : prefixes) {
        if (line.starts_with(prefix)) return true;
    }
    return false;
}

// The start-up's and the game's own lines, in the order they were logged.
std::vector<std::string> milestones(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (starts_with_any(line, {"[data] ", "HLE imports: ", "Project Vosk PSP bootstrap", "[guest] ",
                                   "Runtime stopped: ", "threads ", "  uid=", "Project Vosk error: "})) {
            // Counts and registers that belong to other parts of the system.
            if (line.starts_with("HLE imports: ")) line = line.substr(0, line.find(" total,") + 7);
            if (line.starts_with("threads ")) line = "threads";
            if (line.starts_with("  uid=")) line = line.substr(0, line.find(" prio="));
            lines.push_back(line);
        }
    }
    return lines;
}

class SyntheticGame : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const fs::path bin = work.path() / "bin";
        fs::create_directories(bin);
        program = bin / "Vosk";
        fs::copy_file(GetParam(), program);
        fs::create_directories(game);
        fs::copy_file(FIXTURE_SYNTHETIC_ELF, game / "EBOOT.ELF");
        fs::copy_file(FIXTURE_SYNTHETIC_ISO, game / "disc.iso");
    }

    bool translated() const { return std::string(GetParam()) == VOSK_TRANSLATED_PROGRAM; }

    // Started without a standard output, as from a desktop: everything lands
    // in log.txt, in order.
    ProgramResult play(std::optional<std::string> dispatch_limit = std::nullopt) {
        ProgramRun run;
        run.argv = {program.string(), game.string(), "--data-dir", data.string()};
        run.close_stdout = true;
        run.environment = {{"HOME", (work.path() / "home").string()},
                           {"KESTLE_MAX_DISPATCHES", dispatch_limit},
                           {"ZORVIK_GAME_DIR", std::nullopt},
                           {"ZORVIK_DATA_DIR", std::nullopt}};
        return run_program(run);
    }

    std::string log() const { return read_file(program.parent_path() / "log.txt"); }

    TempFolder work;
    fs::path program;
    fs::path game = work.path() / "game";
    fs::path data = work.path() / "data";
};

// The game's own exit is a normal end: exit code 0.
TEST_P(SyntheticGame, RunsToItsExitCall) {
    const ProgramResult result = play();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    const std::string text = log();
    EXPECT_EQ(milestones(text), (std::vector<std::string>{
                                    "[data] " + data.string() + " (--data-dir)",
                                    "HLE imports: 274 total,",
                                    "Project Vosk PSP bootstrap",
                                    "[guest] game: booted from disc0:/PSP_GAME/SYSDIR/EBOOT.BIN",
                                    "[guest] game: disc present 1",
                                    "[guest] game: disc callback registered 0",
                                    "[guest] game: disc ready 0",
                                    "[guest] game: free memory above 16 MiB 1",
                                    "[guest] game: the pool took 262144",
                                    "[guest] game: pool blocks apart 65536",
                                    "[guest] game: read of nothing into no buffer 0",
                                    "[guest] game: read at the end into no buffer 0",
                                    "[guest] game: bad argument length refused 1",
                                    "[guest] game: waiting",
                                    "[guest] worker: started",
                                    "[guest] worker: disc says Hello from the disc image.",
                                    "[guest] worker: async priority 0",
                                    "[guest] worker: seek 7 back from the end to 20",
                                    "[guest] worker: there reads image",
                                    "[guest] worker: listed folder .",
                                    "[guest] worker: listed folder ..",
                                    "[guest] worker: listed file HELLO.TXT",
                                    "[guest] worker: folder closed 0",
                                    "[guest] worker: wrote to the memory stick: 30",
                                    "[guest] game: wait returned 0",
                                    "[guest] worker: signalled",
                                    "[guest] game: worker ended with 5",
                                    "[guest] game: disc callback removed 0",
                                    "[guest] game: frame list done 1",
                                    "[guest] game: GE signal callback got 1",
                                    "[guest] game: GE finish callback got 2",
                                    "Runtime stopped: guest called sceKernelExitGame",
                                    "threads",
                                    "  uid=256 module_start",
                                    "  uid=262 worker",
                                }))
        << text;
    EXPECT_NE(text.find("\nDisc image: " + (game / "disc.iso").string() + "\nEntry:      0x08804000\n"),
              std::string::npos);
    // No reference digest is built in: the banner says so, nothing warns.
    EXPECT_NE(text.find(" (no reference digest in this build)\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("unsupported executable hash"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nCode:       translated (") != std::string::npos, translated()) << text;
    EXPECT_EQ(text.find("\nCode:       interpreted\n") != std::string::npos, !translated()) << text;
    // Every import is bound: nothing answers through a logging stub.
    EXPECT_EQ(text.find("[hle-stub]"), std::string::npos) << text;
    // Translated code runs the whole game; without it the interpreter does.
    EXPECT_EQ(text.find("[interpreter] no recompiled function at 0x08804000") == std::string::npos, translated())
        << text;
    EXPECT_EQ(read_file(game / "ms0/PSP/SAVEDATA/SYNTHETIC/NOTE.TXT"), "written by the synthetic game\n");
}

TEST_P(SyntheticGame, TheDispatchLimitStopsIt) {
    const ProgramResult stopped = play("3");
    EXPECT_EQ(stopped.exit_code, 4);
    std::vector<std::string> seen = milestones(log());
    ASSERT_GE(seen.size(), 4u) << log();
    EXPECT_EQ(seen[2], "Project Vosk PSP bootstrap");
    EXPECT_TRUE(log().find("\nRuntime stopped: Dispatch limit reached at 0x0") != std::string::npos) << log();
    EXPECT_EQ(log().find("game: wait returned"), std::string::npos);

    const ProgramResult invalid = play("3 dispatches");
    EXPECT_EQ(invalid.exit_code, 1);
    seen = milestones(log());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "Project Vosk error: Invalid KESTLE_MAX_DISPATCHES value: 3 dispatches");
    EXPECT_EQ(seen[seen.size() - 2], "Project Vosk PSP bootstrap");
}

INSTANTIATE_TEST_SUITE_P(Programs, SyntheticGame, ::testing::Values(VOSK_PROGRAM, VOSK_TRANSLATED_PROGRAM),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == VOSK_TRANSLATED_PROGRAM ? "Translated" : "Interpreted";
                         });

}  // namespace
}  // namespace zorvik::startup
