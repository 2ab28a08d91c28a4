// The developer tools switched on by their variables in a run of the
// synthetic game through the program's entry: motion map, call trace,
// forced skill and float pokes print their lines, change what they are
// meant to, and the game still runs to its own exit. Without translated
// code nothing is there to hook: the hooks stay off and the game runs
// unchanged.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

// Keeps the matching lines in log order and without their line ends. The break adds a line once
// even if several prefixes fit it.
std::vector<std::string> lines_starting(const std::string& log, const std::vector<std::string>& prefixes) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        for (const std::string& prefix : prefixes) {
            if (line.starts_with(prefix)) {
                lines.push_back(line);
                break;
            }
        }
    }
    return lines;
}

// The parameter is the path of the program to test, so each test runs once with the interpreting
// build and once with the one holding translated code. Each run gets its own copy of the program,
// game, rule files and data folder under one temporary folder.
class DeveloperTools : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const fs::path bin = work.path() / "bin";
        fs::create_directories(bin);
        program = bin / "Vosk";
        // The program writes log.txt beside itself, so running a copy keeps that log in the
        // temporary folder and apart from other runs.
        fs::copy_file(GetParam(), program);
        fs::create_directories(game / "ms0/PSP/SAVEDATA/SYNTHETIC");
        fs::copy_file(FIXTURE_SYNTHETIC_ELF, game / "EBOOT.ELF");
        fs::copy_file(FIXTURE_SYNTHETIC_ISO, game / "disc.iso");
        // The game plays a hunter only when this file is there.
        std::ofstream(game / "ms0/PSP/SAVEDATA/SYNTHETIC/HUNTER.TXT") << "hunt\n";
        // The streams are temporaries that close at the end of their statements, so the files are
        // complete before the program starts.
        std::ofstream(rules) << "# the hunter's motion 5 becomes 6\n5 6\n";
        std::ofstream(skills) << "2A\n";
    }

    // Compared as a string: comparing the two char pointers would compare addresses, not paths.
    bool translated() const { return std::string(GetParam()) == VOSK_TRANSLATED_PROGRAM; }

    ProgramResult play() {
        ProgramRun run;
        run.argv = {program.string(), game.string(), "--data-dir", data.string()};
        // With standard output closed, the checks have to read the program's lines from log.txt.
        run.close_stdout = true;
        // HOME points into the temporary folder and the nullopt entries clear variables that could
        // redirect or shorten the run. Each list mixes good and bad entries: 9000000 has no
        // function in either build, and the poke written with "=" has no line in the expected
        // output.
        run.environment = {{"HOME", (work.path() / "home").string()},
                           {"KESTLE_MAX_DISPATCHES", std::nullopt},
                           {"ZORVIK_GAME_DIR", std::nullopt},
                           {"ZORVIK_DATA_DIR", std::nullopt},
                           {"ZORVIK_MOTION_MAP", rules.string()},
                           {"ZORVIK_TRACE_CALLS", "88D85BC,9000000"},
                           {"ZORVIK_FORCE_SKILL", skills.string()},
                           // 0x3FC00000 is 1.5; the second address lies outside guest memory.
                           {"ZORVIK_POKE_FLOAT", "0x090B0000:1.5,0x20000000:2,0x090B0004=3"}};
        return run_program(run);
    }

    std::string log() const { return read_file(program.parent_path() / "log.txt"); }

    // Must stay the first member: the paths below are initialised from it, in the order of
    // declaration.
    TempFolder work;
    fs::path program;
    fs::path game = work.path() / "game";
    fs::path data = work.path() / "data";
    fs::path rules = work.path() / "motions.txt";
    fs::path skills = work.path() / "skills.txt";
};

TEST_P(DeveloperTools, PrintTheirLinesAndTheGameRunsToItsExit) {
    const ProgramResult result = play();
    EXPECT_EQ(result.exit_code, 0);
    const std::string text = log();
    EXPECT_NE(text.find("\nRuntime stopped: guest called sceKernelExitGame\n"), std::string::npos) << text;

    std::vector<std::string> tools = lines_starting(text, {"[motion] ", "[call] ", "[poke] ", "[guest] game: motion",
                                                           "[guest] game: has skill", "[guest] game: poked"});
    // The traced call's return address depends on the code's layout.
    for (std::string& line : tools) {
        // Cuts out the value between "ra" and "a0", so "ra X a0 90AF180" becomes "ra a0 90AF180"
        // and the rest can be compared exactly.
        if (line.starts_with("[call] 88D85BC ra ")) line = "[call] 88D85BC ra" + line.substr(line.find(" a0 "));
    }
    if (translated()) {
        // The order of the lines counts as well as their text. The traced call still carries
        // motion 5 in a1, while the game then reports 6 under the rule "5 6". 1069547520 is
        // 0x3FC00000, the bits of the poked 1.5.
        EXPECT_EQ(tools, (std::vector<std::string>{
                             "[motion] replacing motions from " + rules.string(),
                             "[call] forcing the skill named in " + skills.string(),
                             "[call] tracing 88D85BC",
                             "[call] no function at 9000000",
                             "[call] 88D85BC ra a0 90AF180 a1 5 a2 0 a3 0 f12 0 motion 1000",
                             "[motion] 1 replacement(s), 0 start(s), 0 next rule(s), 0 auto rule(s) read",
                             "[guest] game: motion now 6",
                             "[guest] game: has skill 2A 1",
                             "[poke] 0x90b0000 <- 1.5 every frame",
                             "[poke] 0x20000000 <- 2 every frame",
                             "[poke] 0x20000000 is outside guest memory; not written",
                             "[guest] game: poked word 1069547520",
                         }))
            << text;
    } else {
        // Nothing is hooked here: both traced addresses lack a function, motion 5 stays 5 and the
        // skill is not there. The pokes need no hook, so their lines are the same as in the other
        // branch.
        EXPECT_EQ(tools, (std::vector<std::string>{
                             "[call] no function at 88D85BC",
                             "[call] no function at 9000000",
                             "[guest] game: motion now 5",
                             "[guest] game: has skill 2A 0",
                             "[poke] 0x90b0000 <- 1.5 every frame",
                             "[poke] 0x20000000 <- 2 every frame",
                             "[poke] 0x20000000 is outside guest memory; not written",
                             "[guest] game: poked word 1069547520",
                         }))
            << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, DeveloperTools, ::testing::Values(VOSK_PROGRAM, VOSK_TRANSLATED_PROGRAM),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // program's path cannot serve as one.
                             return std::string(info.param) == VOSK_TRANSLATED_PROGRAM ? "Translated" : "Interpreted";
                         });

}  // namespace
}  // namespace zorvik::startup
