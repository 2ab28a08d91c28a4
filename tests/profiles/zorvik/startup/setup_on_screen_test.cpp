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
#include "tests/profiles/zorvik/startup/program_runner.h"

namespace zorvik::startup {
namespace {

namespace fs = std::filesystem;
using install::testing::build_disc;
using install::testing::DiscLayout;
using install::testing::read_file;
using install::testing::TempFolder;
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

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(SetupOnScreen, AFirstRunSetsUpFromTheChosenImageAndStartsTheGame) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    TempFolder work;
    DiscLayout layout;
    layout.eboot = read_file(FIXTURE_SYNTHETIC_ELF);
    layout.more_files["PSP_GAME/USRDIR/HELLO.TXT"] =
        read_file(fs::path(FIXTURE_SYNTHETIC_DISC_DIR) / "PSP_GAME" / "USRDIR" / "HELLO.TXT");
    const fs::path built = build_disc(work.path(), "zorvik", layout);
    const fs::path images = work.path() / "images";
    fs::create_directories(images);
    const fs::path image = images / "zorvik.iso";
    fs::copy_file(built, image);
    const fs::path data = work.path() / "data";
    const fs::path captures = work.path() / "captures";
    fs::create_directories(captures);
    const fs::path live = work.path() / "live.txt";
    install::testing::write_file(live, "");

    const std::vector<ScreenAnswer> answers = {
        {"welcome", {"5:key Return"}},
        {"browser", {"5:key Down", "10:key Return"}},
        {"storage", {"5:key Return"}},
        {"done", {"5:key Return"}},
    };
    std::size_t next = 0;
    ProgramRun run;
    run.argv = {VOSK_PROGRAM, "--data-dir", data.string()};
    run.working_folder = images;
    run.time_limit = std::chrono::seconds(180);
    const char* display = std::getenv("DISPLAY");
    run.environment = {
        {"DISPLAY", std::string(display ? display : "")},
        {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"},
        {"ZORVIK_INTERNAL_SCALE", "1"},
        {"SDL_AUDIO_DRIVER", "dummy"},
        {"HOME", (work.path() / "home").string()},
        {"USERPROFILE", std::nullopt},
        {"ZORVIK_GAME_DIR", std::nullopt},
        {"ZORVIK_DATA_DIR", std::nullopt},
        {"ZORVIK_TRACE_SETUP", "1"},
        {"ZORVIK_INPUT_LIVE", live.string()},
        {"ZORVIK_SCREENSHOT_DIR", captures.string()},
        {"ZORVIK_SCREENSHOT_EVERY", "1"},
    };
    run.watch = [&](pid_t, const std::string& out, const std::string&) {
        // Answers a screen once its line is out; "[setup] screen progress"
        // lines in between need no answer.
        while (next < answers.size()) {
            const std::string line = "[setup] screen " + answers[next].screen + "\n";
            if (out.find(line) == std::string::npos) return;
            for (const std::string& step : answers[next].steps) append_line(live, step);
            ++next;
        }
    };
    const ProgramResult result = run_program(run);
    const std::string all = result.out + result.err;

    EXPECT_EQ(next, answers.size()) << all;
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
    EXPECT_NE(settings.find("\nui.last_folder=" + images.string() + "\n"), std::string::npos) << settings;

    // Then the game, in the same window: its first frame drawn and captured.
    const std::size_t frame = result.out.find("\n[render] frame 1 (");
    ASSERT_NE(frame, std::string::npos) << result.out;
    EXPECT_GT(frame, at);
    EXPECT_NE(all.find("[guest] game: disc callback removed 0\n"), std::string::npos) << all;
    EXPECT_NE(result.out.find("Runtime stopped: guest called sceKernelExitGame"), std::string::npos) << result.out;
    EXPECT_EQ(all.find("Validation"), std::string::npos) << all;
    // At the PSP's own size: the game's picture, not the window's.
    EXPECT_EQ(read_file(captures / "frame_1.bmp").size(), 391734u);
}

}  // namespace
}  // namespace zorvik::startup
