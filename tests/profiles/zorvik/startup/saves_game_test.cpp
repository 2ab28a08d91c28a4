// The saves page end to end, in a window under the test X server: the save
// synthetic game saves through the save-data dialog, the menu's saves page
// exports the save to a folder (chosen by dropping it on the window), the
// save is deleted, and importing the export brings back the same bytes.
// The menu is driven through the live input file, step by step as the
// program reports each one.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// Every file of a folder tree with its bytes.
std::map<std::string, std::string> files_in(const fs::path& root) {
    std::map<std::string, std::string> files;
    if (!fs::is_directory(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = read_file(entry.path());
    }
    return files;
}

class SavesGame : public ::testing::Test, protected testing::GameFolders {
protected:
    void SetUp() override {
        testing::lay_out_game(game, FIXTURE_SAVE_GAME_ELF, FIXTURE_SYNTHETIC_ISO);
        fs::create_directories(exports);
        // The menu opens on the System tab.
        write_file(data / "settings.ini", "ui.menu_tab=system\n");
        write_file(live, "");
    }

    // Steps from the next frame on, `spacing` frames apart.
    void steps(const std::vector<std::string>& list, int spacing = 12) {
        std::ofstream out(live, std::ios::app);
        int at = spacing;
        for (const std::string& step : list) {
            out << at << ":" << step << "\n";
            at += spacing;
        }
    }

    // The game in a window on lavapipe with validation, driven by the live file.
    ProgramRun windowed_run() const {
        testing::Environment environment = testing::window_environment();
        environment["ZORVIK_STRICT_HLE"] = "1";
        environment["SDL_AUDIO_DRIVER"] = "dummy";
        environment["ZORVIK_BACKUP_REMINDER"] = std::nullopt;
        environment["ZORVIK_INPUT_LIVE"] = live.string();
        ProgramRun run = program_run(VOSK_PROGRAM, environment);
        run.time_limit = std::chrono::seconds(150);
        return run;
    }

    // A windowed run that asks for the reminder: `react` sees the standard
    // output as it grows, until the game's second save kills the run.
    ProgramRun reminder_run(std::function<void(const std::string& out)> react) {
        ProgramRun run = windowed_run();
        run.environment["ZORVIK_BACKUP_REMINDER"] = "1";
        run.watch = [this, react = std::move(react)](pid_t child, const std::string& out, const std::string& err) {
            if (reminder_killed) return;
            react(out);
            if ((out + err).find("[guest] save: second done 0\n") != std::string::npos) {
                reminder_killed = true;
                ::kill(child, SIGKILL);
            }
        };
        return run;
    }
    static constexpr const char* kReminding = "[saves] reminding to back up the saves at the first start of ";

    bool reminder_killed = false;  // by reminder_run, at the game's second save
    fs::path exports = work.path() / "exports";
    fs::path live = work.path() / "live.txt";
    fs::path save = game / "ms0" / "PSP" / "SAVEDATA" / "TQRZ04172";
};

TEST_F(SavesGame, AnExportedSaveImportedBackRestoresTheSameBytes) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    ProgramRun run = windowed_run();

    enum class Step { saving, opening, exporting, importing, done };
    Step step = Step::saving;
    std::map<std::string, std::string> saved;
    std::map<std::string, std::string> exported;
    fs::path export_folder;
    bool killed = false;
    run.watch = [&](pid_t child, const std::string& out, const std::string& err) {
        if (killed) return;
        const std::string output = out + err;
        const auto has = [&](const std::string& line) { return output.find(line) != std::string::npos; };
        switch (step) {
            case Step::saving:
                if (!has("[guest] save: second done 0\n")) return;
                saved = files_in(save);
                steps({"key Escape"});
                step = Step::opening;
                return;
            case Step::opening: {
                if (!has("[menu] opened; the game is paused\n")) return;
                // From the first row, Resume, down to "Export save…", past
                // the eight rows of the Game section, the four cloud rows
                // (disabled rows take the focus too) and "Import save…".
                std::vector<std::string> keys(13, "key Down");
                keys.insert(keys.end(), {"key Return", "drop " + exports.string()});
                steps(keys,
                      8);
                step = Step::exporting;
                return;
            }
            case Step::exporting: {
                const std::string done = "[saves] export to " + exports.string() + ": done, ";
                const std::size_t at = output.find(done);
                if (at == std::string::npos) return;
                const std::size_t end = output.find('\n', at);
                if (end == std::string::npos) return;
                export_folder = output.substr(at + done.size(), end - at - done.size());
                exported = files_in(export_folder / "PSP" / "SAVEDATA" / "TQRZ04172");
                fs::remove_all(save);
                // "Done" has the focus: it closes the result and gives the
                // focus to "Import save…"; the export dropped on the window is
                // reviewed, and its import button has the focus.
                steps({"key Return", "key Return", "drop " + export_folder.string(), "key Return"}, 15);
                step = Step::importing;
                return;
            }
            case Step::importing:
                if (!has("[saves] import TQRZ04172 from ")) return;
                if (output.find('\n', output.find("[saves] import TQRZ04172 from ")) == std::string::npos) return;
                step = Step::done;
                killed = true;
                ::kill(child, SIGKILL);
                return;
            case Step::done: return;
        }
    };
    const ProgramResult result = run_program(run);
    const std::string log = result.out + result.err;
    ASSERT_TRUE(killed) << "stopped at step " << static_cast<int>(step) << "\n" << log;
    EXPECT_EQ(log.find("Validation"), std::string::npos) << log;
    EXPECT_NE(log.find("[saves] 1 save folder(s) found in " + export_folder.string() + "\n[saves]   TQRZ04172: ok\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[saves] import TQRZ04172 from " + (export_folder / "PSP" / "SAVEDATA" / "TQRZ04172").string() +
                       ": done\n"),
              std::string::npos)
        << log;
    ASSERT_TRUE(saved.count("KORVELD.BIN")) << log;
    ASSERT_TRUE(saved.count("PARAM.SFO")) << log;
    EXPECT_EQ(exported, saved);
    EXPECT_EQ(files_in(save), saved);
}

// Asked for, the reminder comes over the game once it has shown 30 frames
// (even before the game has saved); Back continues without a backup, the
// game goes on and the release is settled in settings.ini.
TEST_F(SavesGame, TheBackupReminderPausesTheGameAndBackContinues) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    bool asked = false;
    ProgramRun run = reminder_run([&](const std::string& out) {
        if (!asked && out.find(kReminding) != std::string::npos) {
            asked = true;
            steps({"key Escape"});
        }
    });
    const ProgramResult result = run_program(run);
    const std::string log = result.out + result.err;
    ASSERT_TRUE(reminder_killed) << log;
    EXPECT_EQ(log.find("Validation"), std::string::npos) << log;
    const std::string reminding = kReminding;
    const std::size_t reminded = log.find(reminding);
    const std::size_t closed = log.find("[saves] reminder closed without a backup\n");
    ASSERT_NE(reminded, std::string::npos) << log;
    ASSERT_NE(closed, std::string::npos) << log;
    // The game went on after it and saved.
    EXPECT_NE(log.find("[guest] save: second done 0\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("[saves] reminding", reminded + 1), std::string::npos) << "shown twice\n" << log;
    const std::size_t release_at = reminded + reminding.size();
    const std::string release = log.substr(release_at, log.find('\n', release_at) - release_at);
    EXPECT_NE(read_file(data / "settings.ini").find("saves.backup_reminded=" + release + "\n"), std::string::npos)
        << read_file(data / "settings.ini");
}

// "Back up now" on the reminder over a save that holds a stray 1 GiB file
// (sparse): the backup copies off the frame, the result screen follows, Back
// on it ends the reminder with the backup done, and the game goes on.
TEST_F(SavesGame, TheRemindersBackupOfALargeSaveEndsDoneAndTheGameGoesOn) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    // Another edition's save, so the game's own load is not touched.
    const fs::path other = game / "ms0" / "PSP" / "SAVEDATA" / "TQVX18264";
    fs::create_directories(other);
    write_file(other / "PARAM.SFO", "stands for a save");
    write_file(other / "STRAY.BIN", "");
    fs::resize_file(other / "STRAY.BIN", std::uintmax_t(1) << 30);
    bool asked = false;
    bool backed_up = false;
    ProgramRun run = reminder_run([&](const std::string& out) {
        if (!asked && out.find(kReminding) != std::string::npos) {
            asked = true;
            steps({"key Return"});  // the focus is on "Back up now"
        }
        const std::size_t line = out.find("[saves] back up to ");
        if (!backed_up && line != std::string::npos && out.find(": done\n", line) != std::string::npos) {
            backed_up = true;
            steps({"key Escape"});  // Back on the result screen continues
        }
    });
    const ProgramResult result = run_program(run);
    const std::string log = result.out + result.err;
    ASSERT_TRUE(reminder_killed) << log;
    EXPECT_EQ(log.find("Validation"), std::string::npos) << log;
    const std::string backups = (data / "save-backups").string();
    const std::size_t backup = log.find("[saves] back up to " + backups + "/");
    ASSERT_NE(backup, std::string::npos) << log;
    EXPECT_EQ(log.substr(log.find('\n', backup) - 6, 7), ": done\n") << log;
    EXPECT_NE(log.find("[saves] reminder closed\n"), std::string::npos) << log;
    std::uintmax_t copied = 0;
    for (const auto& entry : fs::recursive_directory_iterator(data / "save-backups")) {
        if (entry.path().filename() == "STRAY.BIN") copied = entry.file_size();
    }
    EXPECT_EQ(copied, std::uintmax_t(1) << 30);
}

}  // namespace
}  // namespace zorvik::startup
