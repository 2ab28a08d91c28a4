#include "profiles/zorvik/install/installer_dialogs.h"

#include <gtest/gtest.h>

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_stdinc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "profiles/zorvik/install/display_text.h"
#include "profiles/zorvik/install/installer_ui.h"
#include "profiles/zorvik/install/setup_driver.h"

namespace zorvik::install {
namespace {

// SDL keeps its own copy of the environment; these change both.
void set_env(const char* name, const char* value) {
    if (value == nullptr) {
        SDL_unsetenv_unsafe(name);
    } else {
        SDL_setenv_unsafe(name, value, 1);
    }
}

TEST(InstallerDialogs, NoDisplayRule) {
    set_env("WAYLAND_DISPLAY", nullptr);
    struct Case {
        const char* no_render;
        const char* display;
        bool none;
    };
    const Case cases[] = {
        {nullptr, ":5", false}, {"", ":5", false}, {"0", ":5", false}, {"00", ":5", false},
        {"1", ":5", true},      {"no", ":5", true}, {"false", ":5", true}, {nullptr, nullptr, true},
        {nullptr, "", true},
    };
    for (const Case& c : cases) {
        set_env("ZORVIK_NO_RENDER", c.no_render);
        set_env("DISPLAY", c.display);
        EXPECT_EQ(dialogs_have_no_display(), c.none)
            << (c.no_render ? c.no_render : "<unset>") << " " << (c.display ? c.display : "<unset>");
    }
    set_env("DISPLAY", nullptr);
    set_env("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_FALSE(dialogs_have_no_display());
}

TEST(InstallerDialogs, NothingIsShownWithoutADisplay) {
    set_env("DISPLAY", ":5");
    set_env("ZORVIK_NO_RENDER", "1");
    EXPECT_EQ(make_dialog_ui(), nullptr);
    EXPECT_EQ(ask_choice_in_dialog("Use your existing data?", "m", "Copy my data", "Start empty"), -1);
    EXPECT_FALSE(report_problem_in_dialog("Disc image not found", "m", true));
    EXPECT_FALSE(report_problem_in_dialog("Can't write to the data folder", "m", false));
}

TEST(InstallerDialogs, BoxThatCannotBeShownCountsAsClosed) {
    // A display that names no server: SDL cannot reach it.
    set_env("ZORVIK_NO_RENDER", nullptr);
    set_env("WAYLAND_DISPLAY", nullptr);
    set_env("DISPLAY", ":4093");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ask_choice_in_dialog("Use your existing data?", "m", "Copy my data", "Start empty"), 0);
    EXPECT_FALSE(report_problem_in_dialog("Disc image not found", "m", true));
    EXPECT_EQ(make_dialog_ui(), nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Desktop tools (zenity, portals) may print their own warnings first.
    EXPECT_TRUE(err.rfind("Setup: cannot show a dialog (", 0) == 0 ||
                err.find("\nSetup: cannot show a dialog (") != std::string::npos)
        << err;
    EXPECT_NE(err.find("Setup: no display for dialogs ("), std::string::npos) << err;
    EXPECT_EQ(SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS), nullptr);
}

TEST(InstallerDialogs, ImageSizeInGigabytes) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {{1234567890, "1.2 GB"}, {1250000000, "1.3 GB"}, {49999999, "0.0 GB"},
                          {50000000, "0.1 GB"},   {0, "0.0 GB"},          {1800000000, "1.8 GB"}};
    for (const Case& c : cases) EXPECT_EQ(format_gigabytes(c.bytes), c.text) << c.bytes;
}

TEST(InstallerDialogs, FileDialogCallbackHandsBackChoiceCancelOrError) {
    {
        FileDialogState state;
        const char* const files[] = {"/discs/Zorvik Saga.iso", "/discs/other.iso", nullptr};
        file_dialog_finished(&state, files, 0);
        EXPECT_TRUE(state.finished);
        EXPECT_EQ(state.chosen, std::filesystem::path("/discs/Zorvik Saga.iso"));
        EXPECT_TRUE(state.error.empty());
    }
    {
        FileDialogState state;
        const char* const none[] = {nullptr};
        file_dialog_finished(&state, none, -1);
        EXPECT_TRUE(state.finished);
        EXPECT_FALSE(state.chosen);
        EXPECT_TRUE(state.error.empty());
    }
    {
        FileDialogState state;
        SDL_SetError("no portal");
        file_dialog_finished(&state, nullptr, -1);
        EXPECT_TRUE(state.finished);
        EXPECT_FALSE(state.chosen);
        EXPECT_EQ(state.error, "no portal");
    }
}

// A private X server for the one test that needs SDL's video to start.
class XServer {
public:
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                    "640x480x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char buffer[32] = {};
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer - 1);
        ::close(fds[0]);
        if (got > 0) display_ = ":" + std::string(buffer, static_cast<std::size_t>(got - (buffer[got - 1] == '\n')));
    }
    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The test run's own X server when there is one; a private one otherwise.
// Starting a private one per test is fragile when many tests start at once.
// None when there is no X server to start; an empty text when one failed.
std::optional<std::string> display_for_dialogs(std::optional<XServer>& server) {
    const char* shared = std::getenv("DISPLAY");
    std::string display = shared != nullptr ? shared : "";
    if (display.empty()) {
        if (!std::filesystem::exists("/usr/bin/Xvfb")) return std::nullopt;
        server.emplace();
        display = server->display();
    }
    set_env("ZORVIK_NO_RENDER", nullptr);
    set_env("WAYLAND_DISPLAY", nullptr);
    set_env("DISPLAY", display.c_str());
    return display;
}

TEST(InstallerDialogs, DialogSetupHoldsVideoAndTheSignalHintWhileItLives) {
    std::optional<XServer> server;
    const std::optional<std::string> display = display_for_dialogs(server);
    if (!display) GTEST_SKIP() << "no Xvfb";
    ASSERT_FALSE(display->empty());
    {
        const std::unique_ptr<InstallerUi> ui = make_dialog_ui();
        ASSERT_NE(ui, nullptr) << SDL_GetError();
        ASSERT_NE(SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS), nullptr);
        EXPECT_STREQ(SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS), "1");
        EXPECT_TRUE(SDL_WasInit(SDL_INIT_VIDEO));
    }
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
    EXPECT_EQ(SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS), nullptr);
}

TEST(InstallerDialogs, MessagesWrapAtSpacesToTheColumnsOfTheScreen) {
    struct Case {
        const char* text;
        std::size_t columns;
        const char* wrapped;
    };
    for (const Case& c : {
             // The blank between two words counts: 7 is an exact fit, 6 is not.
             Case{"one two three", 6, "one\ntwo\nthree"},
             Case{"one two three", 7, "one two\nthree"},
             Case{"one two three", 8, "one two\nthree"},
             Case{"one two three", 12, "one two\nthree"},
             Case{"one two three", 13, "one two three"},
             Case{"a\n\nb c", 1, "a\n\nb\nc"},
             Case{"/a/very/long/path stays", 4, "/a/very/long/path\nstays"},
             Case{"\xc3\xa9t\xc3\xa9 caf\xc3\xa9", 8, "\xc3\xa9t\xc3\xa9 caf\xc3\xa9"},  // code points, not bytes
             Case{"", 10, ""},
         }) {
        EXPECT_EQ(wrap_lines(c.text, c.columns), c.wrapped) << c.text << " at " << c.columns;
    }
    // A 1280-pixel screen takes lines of 137 characters; the narrowest and
    // widest screens stay readable.
    EXPECT_EQ(message_columns(1280), 137u);
    EXPECT_EQ(message_columns(200), 40u);
    EXPECT_EQ(message_columns(7680), 160u);
}

struct BoxSeamReset {
    ~BoxSeamReset() {
        set_dialog_box_seam(nullptr);
        SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER);
    }
};

// Where no file dialog can open, setup says so once, names the command that
// sets up from a terminal and ends instead of going back to its first screen.
TEST(InstallerDialogs, SetupWithoutAFileDialogEndsWithTheTerminalHint) {
    std::optional<XServer> server;
    const std::optional<std::string> display = display_for_dialogs(server);
    if (!display) GTEST_SKIP() << "no Xvfb";
    ASSERT_FALSE(display->empty());
    BoxSeamReset reset;
    std::vector<std::string> shown;
    set_dialog_box_seam([&shown](const std::string&, const std::string& message) {
        shown.push_back(message);
        return shown.size() == 1 ? 1 : 0;  // "Choose image...", then close whatever comes
    });
    // A driver SDL does not know: it reports the dialog as unsupported, as it
    // does on a desktop with neither a portal nor zenity.
    SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "none");
    const std::unique_ptr<InstallerUi> ui = make_dialog_ui();
    ASSERT_NE(ui, nullptr) << SDL_GetError();

    // As the start-up names the program and the data folder it was given.
    set_hint_command("/opt/vosk/Vosk --data-dir /data");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(run_installer(*ui, "/data"));
    set_hint_command("Vosk");
    const std::string err = ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].rfind("Project Vosk needs your own copy of", 0), 0u) << shown[0];
    // Broken into lines that fit a 1280-pixel screen (the box grows to its
    // longest line).
    std::istringstream lines(shown[0]);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), message_columns(1280)) << line;
    EXPECT_EQ(shown[1].rfind("No file dialog can open here (", 0), 0u) << shown[1];
    EXPECT_NE(shown[1].find("\n\nSet up from a terminal instead:\n"
                            "  /opt/vosk/Vosk --data-dir /data --install image.iso"),
              std::string::npos)
        << shown[1];
    const std::string hint = "; set up from a terminal with: /opt/vosk/Vosk --data-dir /data --install image.iso\n";
    ASSERT_NE(err.find(hint), std::string::npos) << err;
    EXPECT_EQ(err.find(hint), err.rfind(hint)) << "said more than once: " << err;
}

}  // namespace
}  // namespace zorvik::install
