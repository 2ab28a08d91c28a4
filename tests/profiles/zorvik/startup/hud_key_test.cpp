// The hide-HUD key in the running program, on a game whose code holds no HUD
// it knows: every press says hiding is unavailable, none claims "hidden".

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/profiles/zorvik/install/temp_folder.h"
#include "tests/profiles/zorvik/startup/game_run.h"

namespace zorvik::startup {
namespace {

using install::testing::write_file;
using testing::count_of;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::run_program;

// Lays out a synthetic game in a temporary folder, runs the built program on it as a separate
// process with scripted key presses, and judges the run by its exit code and captured output. It
// needs an X server and skips without DISPLAY.
TEST(HudKey, SaysHidingIsUnavailableWhenTheGameHasNoKnownHud) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    testing::GameFolders folders;
    testing::lay_out_game(folders.game, FIXTURE_SYNTHETIC_ELF, FIXTURE_SYNTHETIC_ISO);
    write_file(folders.game / "ms0/PSP/SAVEDATA/SYNTHETIC/LOOP.TXT", "loop\n");
    testing::Environment environment = testing::window_environment();
    environment["SDL_AUDIO_DRIVER"] = "dummy";
    // F7 goes in at 30 and again at 60, which is where the count of 2 below comes from; the quit
    // at 90 lets the run end by itself with code 0.
    environment["ZORVIK_INPUT_SCRIPT"] = "30:key F7;60:key F7;90:quit";
    ProgramRun run = folders.program_run(VOSK_PROGRAM, environment);
    run.time_limit = std::chrono::seconds(120);
    const ProgramResult result = run_program(run);
    const std::string all = result.out + result.err;
    EXPECT_EQ(result.exit_code, 0) << all;
    EXPECT_NE(result.out.find("[hud] game code differs at "), std::string::npos) << result.out;
    EXPECT_EQ(count_of(result.out, "[hud] hiding the HUD is unavailable\n"), 2u) << result.out;
    EXPECT_EQ(result.out.find("[hud] hidden"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("[hud] shown"), std::string::npos) << result.out;
    // Both streams are searched, so a validation message fails the test whichever one it was
    // written to.
    EXPECT_EQ(all.find("Validation"), std::string::npos) << all;
}

}  // namespace
}  // namespace zorvik::startup
