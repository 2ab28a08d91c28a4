// The start-up cloud check through the real program in a window: the device
// and the cloud file hold different saves and no earlier agreement, so the
// choice screen comes before the game. An input script picks a row or
// closes the window; what the program does next is read from the save area,
// the cloud file and whether the game started (the banner).

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/cloud/container.h"
#include "profiles/zorvik/cloud/snapshot.h"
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

// A save folder of the game under `root`: its data and a minimal PARAM.SFO.
void write_save(const fs::path& root, const std::string& progress) {
    const fs::path folder = root / "PSP" / "SAVEDATA" / "TQRZ04172";
    write_file(folder / "KORVELD.BIN", progress);
    write_file(folder / "PARAM.SFO", std::string("\0PSF", 4) + std::string(28, '\x01'));
}

class CloudStartupGame : public ::testing::Test, protected testing::GameFolders {
protected:
    // A game folder with a device save, and a cloud file with another.
    void prepare() {
        fs::remove_all(work.path());
        testing::lay_out_game(game, FIXTURE_SYNTHETIC_ELF, FIXTURE_SYNTHETIC_ISO);
        write_save(game / "ms0", "device progress");
        const fs::path other = work.path() / "other-device";
        write_save(other, "cloud progress");
        const std::vector<std::uint8_t> encoded = cloud::encode(cloud::capture(other));
        const std::vector<std::uint8_t> container = cloud::write_container(encoded, {});
        write_file(cloud_file, std::string(container.begin(), container.end()));
        write_file(data / "settings.ini", "saves.cloud_auto=true\nsaves.cloud_file=" + cloud_file.string() + "\n");
    }

    ProgramResult run_with_script(const std::string& script) {
        testing::Environment environment = testing::window_environment();
        environment["SDL_AUDIO_DRIVER"] = "dummy";
        environment["ZORVIK_INPUT_SCRIPT"] = script;
        ProgramRun run = program_run(VOSK_PROGRAM, environment);
        run.time_limit = std::chrono::seconds(120);
        // Once the game has started, what is asked here is settled.
        run.watch = [killed = false](pid_t child, const std::string& out, const std::string&) mutable {
            if (!killed && out.find("Project Vosk PSP bootstrap\n") != std::string::npos) {
                killed = true;
                ::kill(child, SIGKILL);
            }
        };
        return run_program(run);
    }

    std::string device_progress() const {
        return read_file(game / "ms0" / "PSP" / "SAVEDATA" / "TQRZ04172" / "KORVELD.BIN");
    }

    fs::path cloud_file = work.path() / "synced" / "Project-Vosk.vosk-save";
};

TEST_F(CloudStartupGame, TheChoiceDecidesWhichSaveWinsAndQuitOrClosingNeverStartsTheGame) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    // Rows once the check is done: play without syncing, keep this
    // device's, use the cloud's, try again, quit. The keys come some 2.5 s
    // into the screen, long after the check of two small saves has ended.
    struct Case {
        const char* what;
        std::string script;
        bool game_starts;
        const char* device_after;
    };
    const Case cases[] = {
        {"use the cloud save", "300:key Down;310:key Down;320:key Return", true, "cloud progress"},
        {"quit", "300:key Down;310:key Down;320:key Down;330:key Down;340:key Return", false, "device progress"},
        {"window closed", "300:quit", false, "device progress"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepare();
        const std::string cloud_before = read_file(cloud_file);
        const ProgramResult result = run_with_script(c.script);
        const std::string log = result.out + result.err;
        EXPECT_EQ(log.find("Validation"), std::string::npos) << log;
        EXPECT_EQ(result.out.find("Project Vosk PSP bootstrap\n") != std::string::npos, c.game_starts) << log;
        if (!c.game_starts) {
            EXPECT_EQ(result.exit_code, 0) << log;
        }
        EXPECT_EQ(device_progress(), c.device_after) << log;
        EXPECT_EQ(read_file(cloud_file), cloud_before) << "no choice here uploads";
    }
}

}  // namespace
}  // namespace zorvik::startup
