// Cloud sync during play, end to end: the save synthetic game saves twice
// through the save-data dialog, with a cloud file set in the data folder's
// settings.ini, and the program is killed (SIGKILL) while the game still
// runs after its second save, so nothing at the program's end can sync for
// it. In a window under the test X server the cloud file must already hold
// the second save, with the first as the one it replaced; a headless run
// must not have synced at all.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

class CloudSyncGame : public ::testing::Test, protected testing::GameFolders {
protected:
    void SetUp() override {
        testing::lay_out_game(game, FIXTURE_SAVE_GAME_ELF, FIXTURE_SYNTHETIC_ISO);
        write_file(data / "settings.ini", "saves.cloud_auto=true\nsaves.cloud_file=" + cloud_file.string() + "\n");
    }

    // Runs the game until `done` (asked with the output after each piece of
    // it once the game said it saved twice) or 20 s after that line, then
    // kills it.
    ProgramResult play_until(testing::Environment environment,
                             const std::function<bool(const std::string& output)>& done) {
        environment["ZORVIK_STRICT_HLE"] = "1";
        environment["SDL_AUDIO_DRIVER"] = "dummy";
        ProgramRun run = program_run(VOSK_PROGRAM, environment);
        run.time_limit = std::chrono::seconds(120);
        std::optional<std::chrono::steady_clock::time_point> saved_at;
        run.watch = [&](pid_t child, const std::string& out, const std::string& err) {
            if (killed) return;
            const std::string output = out + err;
            if (!saved_at) {
                if (output.find("[guest] save: second done 0\n") == std::string::npos) return;
                saved_at = std::chrono::steady_clock::now();
            }
            if (done(output) || std::chrono::steady_clock::now() - *saved_at > std::chrono::seconds(20)) {
                killed = true;
                ::kill(child, SIGKILL);
            }
        };
        return run_program(run);
    }

    // The run ended by the kill, in the middle of play, after both saves.
    void expect_killed_after_both_saves(const ProgramResult& result) {
        const std::string log = result.out + result.err;
        ASSERT_TRUE(killed) << log;
        EXPECT_EQ(result.exit_code, -1) << log;
        EXPECT_EQ(log.find("Runtime stopped"), std::string::npos) << log;
        EXPECT_EQ(log.find("Validation"), std::string::npos) << log;
        for (const char* line : {"\n[guest] save: init 0\n", "\n[guest] save: result 0\n",
                                 "\n[guest] save: first done 0\n", "\n[guest] save: second done 0\n"}) {
            EXPECT_NE(log.find(line), std::string::npos) << line << log;
        }
        const std::string on_device = read_file(game / "ms0" / "PSP" / "SAVEDATA" / "TQRZ04172" / "KORVELD.BIN");
        EXPECT_EQ(Bytes(on_device.begin(), on_device.end()), saved_data(2));
    }

    fs::path cloud_file = work.path() / "synced" / "vosk.cloud";
    bool killed = false;
};

TEST_F(CloudSyncGame, BothSavesOfOneRunAreSyncedWhileTheGameStillRuns) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    // Killed as soon as the cloud file shows the second save.
    const ProgramResult result = play_until(testing::window_environment(), [&](const std::string&) {
        const std::optional<CloudFile> now = read_cloud_file(cloud_file);
        return now && now->current == saved_data(2);
    });
    expect_killed_after_both_saves(result);
    const std::optional<CloudFile> synced = read_cloud_file(cloud_file);
    ASSERT_TRUE(synced) << "no readable cloud file at " << cloud_file;
    EXPECT_EQ(synced->current, saved_data(2)) << "the second save's sync did not happen during play";
    EXPECT_EQ(synced->previous, saved_data(1));
}

// Without a window no start-up check can be shown and no frame collects a
// sync's result: the run plays without syncing rather than leaving its syncs
// to the program's end.
TEST_F(CloudSyncGame, AHeadlessRunPlaysWithoutSyncing) {
    // Killed 30 frames after the second save: time enough for a sync that
    // either save might have started.
    const ProgramResult result = play_until({{"ZORVIK_NO_RENDER", "1"}}, [](const std::string& output) {
        return output.find("[guest] game: frames after the saves 30\n") != std::string::npos;
    });
    expect_killed_after_both_saves(result);
    EXPECT_NE(result.out.find("Renderer: disabled by ZORVIK_NO_RENDER\n"), std::string::npos) << result.out;
    EXPECT_FALSE(fs::exists(cloud_file));
    EXPECT_FALSE(fs::exists(cloud_file.parent_path()));
}

}  // namespace
}  // namespace zorvik::startup
