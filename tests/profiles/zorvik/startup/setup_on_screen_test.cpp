// First-time setup on screen, end to end: the real program with no game set
// up, in a window under the test X server on lavapipe with validation,
// played by a live input script that answers each setup screen as it opens:
// the welcome screen, the file browser to a synthetic disc image, the check,
// the copy with its progress, "All set", and then the game's first frame.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/profiles/zorvik/install/disc_builder.h"
#include "tests/profiles/zorvik/install/temp_folder.h"
#include "tests/profiles/zorvik/startup/game_run.h"

namespace zorvik::startup {
namespace {

namespace fs = std::filesystem;
using install::testing::build_disc;
using install::testing::DiscLayout;
using install::testing::read_file;
using install::testing::TempFolder;
using testing::count_of;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::run_program;

// What the script presses on each screen, in the order they open. The
// browser starts in the images folder: the parent-folder row has the focus,
// the image is the row below it.
struct ScreenAnswer {
    std::string screen;
    std::vector<std::string> steps;
};

void append_line(const fs::path& file, const std::string& line) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const std::string text = line + "\n";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// Runs `argv` in a window, answering each screen of `answers` through the
// live input file once its trace line is out.
ProgramResult run_answering(const std::vector<std::string>& argv, const fs::path& work, const fs::path& folder,
                            const std::vector<ScreenAnswer>& answers, std::size_t& answered) {
    const fs::path live = work / "live.txt";
    install::testing::write_file(live, "");
    const fs::path captures = work / "captures";
    fs::create_directories(captures);
    answered = 0;
    ProgramRun run;
    run.argv = argv;
    run.working_folder = folder;
    run.time_limit = std::chrono::seconds(180);
    run.environment = testing::window_environment();
    run.environment.insert({
        {"SDL_AUDIO_DRIVER", "dummy"},
        {"HOME", (work / "home").string()},
        {"XDG_DATA_HOME", std::nullopt},
        {"USERPROFILE", std::nullopt},
        {"ZORVIK_GAME_DIR", std::nullopt},
        {"ZORVIK_DATA_DIR", std::nullopt},
        {"ZORVIK_PORTABLE", std::nullopt},
        {"ZORVIK_TRACE_SETUP", "1"},
        {"ZORVIK_INPUT_LIVE", live.string()},
        {"ZORVIK_SCREENSHOT_DIR", captures.string()},
        {"ZORVIK_SCREENSHOT_EVERY", "1"},
    });
    run.watch = [&](pid_t, const std::string& out, const std::string&) {
        // "[setup] screen progress" lines in between need no answer.
        while (answered < answers.size()) {
            const std::string line = "[setup] screen " + answers[answered].screen + "\n";
            if (out.find(line) == std::string::npos) return;
            for (const std::string& step : answers[answered].steps) append_line(live, step);
            ++answered;
        }
    };
    return run_program(run);
}

// The game after setup, in the same window: its first frame drawn and
// captured at the PSP's own size, and its own end.
void expect_game_drew_its_first_frame(const ProgramResult& result, const fs::path& work, std::size_t after) {
    const std::string all = result.out + result.err;
    const std::size_t frame = result.out.find("\n[render] frame 1 (");
    ASSERT_NE(frame, std::string::npos) << result.out;
    EXPECT_GT(frame, after);
    EXPECT_NE(all.find("[guest] game: disc callback removed 0\n"), std::string::npos) << all;
    EXPECT_NE(result.out.find("Runtime stopped: guest called sceKernelExitGame"), std::string::npos) << result.out;
    EXPECT_EQ(all.find("Validation"), std::string::npos) << all;
    EXPECT_EQ(read_file(work / "captures" / "frame_1.bmp").size(), 391734u);
}

// The synthetic game on a disc image that passes setup's checks.
fs::path synthetic_disc(const fs::path& work, const fs::path& folder) {
    DiscLayout layout;
    layout.eboot = read_file(FIXTURE_SYNTHETIC_ELF);
    layout.more_files["PSP_GAME/USRDIR/HELLO.TXT"] =
        read_file(fs::path(FIXTURE_SYNTHETIC_DISC_DIR) / "PSP_GAME" / "USRDIR" / "HELLO.TXT");
    const fs::path built = build_disc(work, "zorvik", layout);
    fs::create_directories(folder);
    const fs::path image = folder / "zorvik.iso";
    fs::copy_file(built, image);
    return image;
}

// The image lies in a plain folder, then in one whose name is not UTF-8
// (which ended the program at the browser's choice): that one is chosen,
// copied and played too, only left out of the remembered folder.
TEST(SetupOnScreen, AFirstRunSetsUpFromTheChosenImageAndStartsTheGame) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    for (const bool plain_name : {true, false}) {
        SCOPED_TRACE(plain_name ? "plain folder name" : "folder name not UTF-8");
        TempFolder work;
        const fs::path images = work.path() / (plain_name ? "images" : "Sp\xE9icher");
        const fs::path image = synthetic_disc(work.path(), images);
        const fs::path data = work.path() / "data";

        const std::vector<ScreenAnswer> answers = {
            {"welcome", {"5:key Return"}},
            {"browser", {"5:key Down", "10:key Return"}},
            {"storage", {"5:key Return"}},
            {"done", {"5:key Return"}},
        };
        std::size_t answered = 0;
        const ProgramResult result =
            run_answering({VOSK_PROGRAM, "--data-dir", data.string()}, work.path(), images, answers, answered);
        const std::string all = result.out + result.err;

        EXPECT_EQ(answered, answers.size()) << all;
        EXPECT_EQ(result.exit_code, 0) << all;
        // Every screen in its order, the check and the copy each on a progress screen.
        std::size_t at = 0;
        for (const char* screen : {"welcome", "browser", "progress", "storage", "progress", "done"}) {
            at = result.out.find(std::string("[setup] screen ") + screen + "\n", at);
            ASSERT_NE(at, std::string::npos) << screen << "\n" << result.out;
        }
        EXPECT_EQ(count_of(result.out, "[setup] screen "), 6u) << result.out;
        const std::size_t copied = result.out.find("Copying the disc image: 100%");
        EXPECT_NE(copied, std::string::npos) << result.out;
        EXPECT_LT(copied, at);
        // The system dialogs never came into it.
        EXPECT_EQ(result.err.find("no display for dialogs"), std::string::npos) << result.err;

        // Set up: the copy, the executable, the remembered folder.
        EXPECT_EQ(read_file(data / "disc.iso"), read_file(image));
        EXPECT_EQ(read_file(data / "EBOOT.ELF"), read_file(FIXTURE_SYNTHETIC_ELF));
        const std::string settings = read_file(data / "settings.ini");
        EXPECT_NE(settings.find("\ndisc_image=disc.iso\n"), std::string::npos) << settings;
        const std::string remembered = plain_name ? images.string() : "";
        EXPECT_NE(settings.find("\nui.last_folder=" + remembered + "\n"), std::string::npos) << settings;

        expect_game_drew_its_first_frame(result, work.path(), at);
    }
}

// Leaving setup, by Esc, by Quit or by closing the window, wherever it is
// left: the run ends with 1, after a line that says nothing was installed.
TEST(SetupOnScreen, LeavingSetupSaysNothingWasInstalled) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    struct Case {
        const char* how;
        std::vector<ScreenAnswer> answers;
    };
    const std::vector<Case> cases = {
        {"Esc on the welcome screen", {{"welcome", {"5:key Escape"}}}},
        {"Quit on the welcome screen", {{"welcome", {"5:key Right", "10:key Return"}}}},
        {"the window closed in the browser", {{"welcome", {"5:key Return"}}, {"browser", {"5:quit"}}}},
    };
    for (const Case& c : cases) {
        TempFolder work;
        const fs::path images = work.path() / "images";
        fs::create_directories(images);
        const fs::path data = work.path() / "data";
        std::size_t answered = 0;
        const ProgramResult result =
            run_answering({VOSK_PROGRAM, "--data-dir", data.string()}, work.path(), images, c.answers, answered);
        const std::string all = result.out + result.err;
        EXPECT_EQ(answered, c.answers.size()) << c.how << "\n" << all;
        EXPECT_EQ(result.exit_code, 1) << c.how << "\n" << all;
        EXPECT_TRUE(result.err.ends_with("Setup was closed; nothing was installed.\n")) << c.how << "\n" << result.err;
        EXPECT_FALSE(fs::exists(data / "EBOOT.ELF")) << c.how;
        EXPECT_EQ(all.find("Validation"), std::string::npos) << c.how << "\n" << all;
    }
}

// The question about the per-user data is asked on screen too. The window it
// opens reads the settings before the copy brings the user's in; the run
// must still play with the user's and keep them.
TEST(SetupOnScreen, AnEmptyPortableFolderTakesTheUsersDataOnScreenAndKeepsItsSettings) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    TempFolder work;
    const fs::path image = synthetic_disc(work.path(), work.path() / "images");
    const fs::path per_user = work.path() / "home" / ".local/share/Quilby/ZORVIK";
    ProgramRun install;
    install.argv = {VOSK_PROGRAM, "--install", image.string(), "--in-place", "--data-dir", per_user.string()};
    install.environment = {{"HOME", (work.path() / "home").string()}, {"ZORVIK_DATA_DIR", std::nullopt}};
    const ProgramResult installed = run_program(install);
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    install::testing::write_file(per_user / "settings.ini", read_file(per_user / "settings.ini") + "audio.volume=40\n");
    const fs::path bin = work.path() / "bin";
    fs::create_directories(bin);
    fs::copy_file(VOSK_PROGRAM, bin / "Vosk");

    const std::vector<ScreenAnswer> answers = {{"choice", {"5:key Return"}}};  // "Copy my data"
    std::size_t answered = 0;
    const ProgramResult result =
        run_answering({(bin / "Vosk").string(), "--portable"}, work.path(), work.path(), answers, answered);
    const std::string all = result.out + result.err;
    EXPECT_EQ(answered, answers.size()) << all;
    EXPECT_EQ(result.exit_code, 0) << all;
    const std::size_t asked = result.out.find("[setup] screen choice\n");
    ASSERT_NE(asked, std::string::npos) << result.out;
    EXPECT_EQ(read_file(bin / "data" / "EBOOT.ELF"), read_file(FIXTURE_SYNTHETIC_ELF));
    expect_game_drew_its_first_frame(result, work.path(), asked);
    const std::string settings = read_file(bin / "data" / "settings.ini");
    EXPECT_NE(settings.find("\naudio.volume=40\n"), std::string::npos) << settings;
}

}  // namespace
}  // namespace zorvik::startup
