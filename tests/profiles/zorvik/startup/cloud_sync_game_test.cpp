// Cloud sync during play, end to end: the save synthetic game saves twice
// through the save-data dialog in a window under the test X server, with a
// cloud file set in the data folder's settings.ini. The program is killed
// (SIGKILL) while the game still runs after its second save, so nothing at
// the program's end can sync for it: the cloud file must already hold the
// second save, with the first as the one it replaced.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/cloud/container.h"
#include "profiles/zorvik/cloud/snapshot.h"
#include "tests/profiles/zorvik/install/temp_folder.h"
#include "tests/profiles/zorvik/startup/program_runner.h"

namespace zorvik::startup {
namespace {

namespace fs = std::filesystem;
using install::testing::read_file;
using install::testing::TempFolder;
using install::testing::write_file;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::run_program;

using Bytes = std::vector<std::uint8_t>;

constexpr const char* save_path = "TQRZ04172/KORVELD.BIN";

// What the game saves the n-th time: byte i is n + 7 i.
Bytes saved_data(int n) {
    Bytes bytes(96);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(n + 7 * i);
    return bytes;
}

std::optional<Bytes> save_data_in(const Bytes& encoding) {
    for (const cloud::File& file : cloud::decode(encoding).files) {
        if (file.path == save_path) return file.bytes;
    }
    return std::nullopt;
}

struct CloudFile {
    std::optional<Bytes> current;
    std::optional<Bytes> previous;
};

// The save data of both parts of the cloud file; nothing while it is missing
// or does not read (a write under way).
std::optional<CloudFile> read_cloud_file(const fs::path& path) {
    if (!fs::exists(path)) return std::nullopt;
    const std::string text = read_file(path);
    try {
        const cloud::Container container = cloud::read_container(Bytes(text.begin(), text.end()));
        CloudFile file;
        file.current = save_data_in(container.current);
        if (!container.previous.empty()) file.previous = save_data_in(container.previous);
        return file;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

TEST(CloudSyncGame, BothSavesOfOneRunAreSyncedWhileTheGameStillRuns) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    TempFolder work;
    const fs::path game = work.path() / "game";
    const fs::path data = work.path() / "data";
    const fs::path cloud_file = work.path() / "synced" / "vosk.cloud";
    fs::create_directories(game);
    fs::copy_file(FIXTURE_SAVE_GAME_ELF, game / "EBOOT.ELF");
    fs::copy_file(FIXTURE_SYNTHETIC_ISO, game / "disc.iso");
    write_file(data / "settings.ini", "saves.cloud_auto=true\nsaves.cloud_file=" + cloud_file.string() + "\n");

    ProgramRun run;
    run.argv = {VOSK_PROGRAM, game.string(), "--data-dir", data.string()};
    const char* display = std::getenv("DISPLAY");
    run.environment = {{"DISPLAY", std::string(display ? display : "")},
                       {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"},
                       {"ZORVIK_INTERNAL_SCALE", "1"},
                       {"ZORVIK_STRICT_HLE", "1"},
                       {"SDL_AUDIO_DRIVER", "dummy"},
                       {"HOME", (work.path() / "home").string()},
                       {"ZORVIK_GAME_DIR", std::nullopt},
                       {"ZORVIK_DATA_DIR", std::nullopt}};
    run.time_limit = std::chrono::seconds(120);
    // Killed once the cloud file shows the second save, or 20 s after the
    // game said it saved without it: the game prints a line every 15 frames.
    const Bytes second = saved_data(2);
    std::optional<std::chrono::steady_clock::time_point> saved_at;
    bool killed = false;
    run.watch = [&](pid_t child, const std::string& out, const std::string& err) {
        if (killed) return;
        if (!saved_at) {
            if ((out + err).find("[guest] save: second done 0\n") == std::string::npos) return;
            saved_at = std::chrono::steady_clock::now();
        }
        const std::optional<CloudFile> now = read_cloud_file(cloud_file);
        const bool synced = now && now->current == second;
        if (synced || std::chrono::steady_clock::now() - *saved_at > std::chrono::seconds(20)) {
            killed = true;
            ::kill(child, SIGKILL);
        }
    };
    const ProgramResult result = run_program(run);
    const std::string log = result.out + result.err;

    // The run ended by the kill, in the middle of play.
    ASSERT_TRUE(killed) << log;
    EXPECT_EQ(result.exit_code, -1) << log;
    EXPECT_EQ(log.find("Runtime stopped"), std::string::npos) << log;
    EXPECT_EQ(log.find("Validation"), std::string::npos) << log;
    for (const char* line : {"\n[guest] save: init 0\n", "\n[guest] save: result 0\n", "\n[guest] save: first done 0\n",
                             "\n[guest] save: second done 0\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }

    const fs::path device_file = game / "ms0" / "PSP" / "SAVEDATA" / "TQRZ04172" / "KORVELD.BIN";
    const std::string on_device = read_file(device_file);
    EXPECT_EQ(Bytes(on_device.begin(), on_device.end()), second);
    const std::optional<CloudFile> synced = read_cloud_file(cloud_file);
    ASSERT_TRUE(synced) << "no readable cloud file at " << cloud_file;
    EXPECT_EQ(synced->current, second) << "the second save's sync did not happen during play";
    EXPECT_EQ(synced->previous, saved_data(1));
}

}  // namespace
}  // namespace zorvik::startup
