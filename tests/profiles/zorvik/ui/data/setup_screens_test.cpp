// The setup screens on headless frames of the real menu layer: what each
// answers to Enter, Esc, the pad's cancel button, a dropped file and a
// closed window, where the focus starts, the image choice's remembered
// folder, and a step cancelled on its progress screen.
#include <gtest/gtest.h>
#include <imgui.h>
#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/install/install_error.h"
#include "profiles/zorvik/install/installation.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/data/setup_screens.h"
#include "tests/profiles/zorvik/ui/menu/menu_harness.h"
#include "tests/profiles/zorvik/ui/ui_fixture.h"

namespace zorvik::ui::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Input for the screens, given by frame: the layer's sleep between two
// frames runs what is due, so every loop of the test sees it alike.
class SetupScreensTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        headless_context(1000, 588);
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
        layer().set_clock([this] { return now_; },
                          [this](Layer::Clock::duration d) {
                              now_ += d;
                              // Real time passes too, for the workers.
                              std::this_thread::sleep_for(1ms);
                              between_frames();
                          });
    }
    void TearDown() override {
        layer().set_interactive(false);
        UiTest::TearDown();
    }

    // `step` runs after `after` more frames from now.
    void at(int after, std::function<void()> step) { steps_[frame_ + after].push_back(std::move(step)); }
    // Down in one frame, up in the next.
    void press(int after, ImGuiKey key) {
        at(after, [key] {
            ImGui::SetNavCursorVisible(true);
            ImGui::GetIO().AddKeyEvent(key, true);
        });
        at(after + 1, [key] { ImGui::GetIO().AddKeyEvent(key, false); });
    }
    // Esc through the layer, which makes it Back 100 ms later.
    void escape(int after) {
        at(after, [this] {
            send(key(true, SDL_SCANCODE_ESCAPE));
            send(key(false, SDL_SCANCODE_ESCAPE));
        });
    }
    void drop(int after, const fs::path& file) {
        dropped_text_ = file.string();
        at(after, [this] {
            SDL_Event e{};
            e.type = SDL_EVENT_DROP_FILE;
            e.drop.data = dropped_text_.c_str();
            send(e);
        });
    }
    void close_window(int after) {
        at(after, [this] {
            SDL_Event e{};
            e.type = SDL_EVENT_QUIT;
            send(e);
        });
    }
    int frame() const { return frame_; }
    // The pad's cancel button, as the confirm setting places it.
    static ImGuiKey pad_cancel() {
        return layer().confirm_south() ? ImGuiKey_GamepadFaceRight : ImGuiKey_GamepadFaceDown;
    }

    // An answer to a two-button screen, from frame 3 on: Enter on the
    // focused button, Right then Enter, Esc, or the pad's cancel with an Esc
    // long after it.
    enum class Input { enter, right_enter, escape, pad_cancel };
    void give(Input input) {
        switch (input) {
            case Input::enter: press(3, ImGuiKey_Enter); break;
            case Input::right_enter:
                press(3, ImGuiKey_RightArrow);
                press(6, ImGuiKey_Enter);
                break;
            case Input::escape: escape(3); break;
            case Input::pad_cancel:
                press(3, pad_cancel());
                escape(30);
                break;
        }
    }

    vosk::testing::TempFolder work_{"vosk-setup-screens"};

private:
    void between_frames() {
        ++frame_;
        const auto due = steps_.find(frame_);
        if (due != steps_.end()) {
            for (const auto& step : due->second) step();
        }
        // A screen that ignores its input must fail the test, not hang it.
        if (frame_ > 20000) throw std::runtime_error("the screen did not end");
    }

    Layer::TimePoint now_{std::chrono::seconds(1000)};
    int frame_ = 0;
    std::map<int, std::vector<std::function<void()>>> steps_;
    std::string dropped_text_;
};

TEST_F(SetupScreensTest, WelcomeAndRetryAnswerTheFocusedFirstButtonTheSecondAndEsc) {
    const struct {
        Input input;
        bool answer;
    } cases[] = {
        {Input::enter, true},         // "Choose disc image" / "Choose another file" has the focus
        {Input::right_enter, false},  // "Quit"
        {Input::escape, false},
        // Only Esc counts as Back here: the pad's cancel button leaves the
        // screen up until the Esc after it.
        {Input::pad_cancel, false},
    };
    for (const bool retry : {false, true}) {
        for (const auto& c : cases) {
            SetupScreens screens;
            // As after the welcome screen, which makes the layer interactive.
            layer().set_interactive(true);
            give(c.input);
            const int start = frame();
            const bool answer = retry ? screens.offer_retry("The image is not the game.")
                                      : screens.introduce(work_.path());
            EXPECT_EQ(answer, c.answer) << "retry " << retry << " case " << static_cast<int>(c.input);
            if (c.input == Input::pad_cancel) {
                EXPECT_GE(frame() - start, 30);
            }
        }
    }
}

TEST_F(SetupScreensTest, AFileDroppedOnTheWelcomeOrRetryScreenIsTheNextChoiceAndLeavesTheLastFolder) {
    settings::current().last_folder = "/somewhere/else";
    const fs::path image = work_ / "dropped" / "game.iso";
    for (const bool retry : {false, true}) {
        SetupScreens screens;
        layer().set_interactive(true);
        drop(2, image);
        EXPECT_TRUE(retry ? screens.offer_retry("x") : screens.introduce(work_.path()));
        const int before = frame();
        EXPECT_EQ(screens.choose_image(), image);
        // Taken without drawing the browser.
        EXPECT_EQ(frame(), before);
        EXPECT_EQ(settings::current().last_folder, "/somewhere/else");
    }
}

TEST_F(SetupScreensTest, TheBrowserStartsInTheLastFolderAndRemembersTheFolderOfTheChosenImage) {
    const fs::path folder = work_ / "images";
    fs::create_directories(folder / "inner");
    vosk::testing::write_test_file(folder / "inner" / "game.iso", "not really");
    settings::current().last_folder = folder.string();
    SetupScreens screens;
    // Parent folder, inner, (open inner) parent folder, game.iso.
    press(3, ImGuiKey_DownArrow);
    press(6, ImGuiKey_Enter);
    press(10, ImGuiKey_DownArrow);
    press(13, ImGuiKey_Enter);
    EXPECT_EQ(screens.choose_image(), folder / "inner" / "game.iso");
    EXPECT_EQ(settings::current().last_folder, (folder / "inner").string());
    settings::wait_for_saves();
    const std::string saved = vosk::testing::read_test_file(install::user_data_directory() / "settings.ini");
    EXPECT_NE(saved.find("ui.last_folder=" + (folder / "inner").string() + "\n"), std::string::npos) << saved;

    // Inside a folder Back only goes up, so the loop goes on to the drop,
    // which is remembered like a choice.
    const fs::path dropped = work_ / "elsewhere" / "other.iso";
    escape(3);
    drop(30, dropped);
    EXPECT_EQ(screens.choose_image(), dropped);
    EXPECT_EQ(settings::current().last_folder, (work_ / "elsewhere").string());
}

TEST_F(SetupScreensTest, StorageFocusesCopyWhenThereIsRoomAndUseItWhereItIsWhenNot) {
    const fs::path image = work_ / "game.iso";
    layer().set_interactive(true);
    const struct {
        std::uint64_t size;
        std::optional<install::ImageStorage> enter;
    } cases[] = {
        {0, install::ImageStorage::copy},  // 64 MiB needed: any test folder has that
        {std::uint64_t{1} << 62, install::ImageStorage::in_place},
    };
    for (const auto& c : cases) {
        SetupScreens screens;
        press(3, ImGuiKey_Enter);
        EXPECT_EQ(screens.choose_storage(image, install::ImageInfo{c.size}, work_.path()), c.enter) << c.size;
    }
    // Back chooses another file, on the keyboard and on the pad.
    for (const ImGuiKey back : {ImGuiKey_Escape, pad_cancel()}) {
        SetupScreens screens;
        if (back == ImGuiKey_Escape) {
            escape(3);
        } else {
            press(3, back);
        }
        EXPECT_EQ(screens.choose_storage(image, install::ImageInfo{0}, work_.path()), std::nullopt);
    }
    // Too little room: the copy row cannot be chosen, wherever the focus goes.
    SetupScreens screens;
    press(3, ImGuiKey_UpArrow);
    press(6, ImGuiKey_Enter);
    escape(10);
    EXPECT_NE(screens.choose_storage(image, install::ImageInfo{std::uint64_t{1} << 62}, work_.path()),
              install::ImageStorage::copy);
}

// A folder name that is not UTF-8 (Latin-1 here, from an old drive) cannot be
// recorded in settings.ini: the browser still goes there and the image is
// chosen, the folder is not remembered, and the storage screen offers only
// the copy and says why.
TEST_F(SetupScreensTest, AnImageInAFolderWhoseNameIsNotUtf8IsChosenAndCanOnlyBeCopied) {
    const fs::path folder = work_ / "Sp\xE9icher";
    const fs::path image = folder / "game.iso";
    vosk::testing::write_test_file(image, "not really");
    settings::current().last_folder = work_.path().string();
    {
        SetupScreens screens;
        // Parent folder, Sp?icher, (open it) parent folder, game.iso.
        press(3, ImGuiKey_DownArrow);
        press(6, ImGuiKey_Enter);
        std::string shown;
        at(12, [&] { shown = drawn_text(); });
        press(12, ImGuiKey_DownArrow);
        press(15, ImGuiKey_Enter);
        EXPECT_EQ(screens.choose_image(), image);
        EXPECT_NE(shown.find("icher"), std::string::npos) << shown;
        EXPECT_EQ(settings::current().last_folder, work_.path().string());
    }
    layer().set_interactive(true);
    const std::string warning = squeezed(
        "Not possible for this image: the name of a folder on its path is not valid UTF-8 text, so Project Vosk "
        "cannot record where it is.");
    const struct {
        const char* what;
        std::uint64_t size;
        std::vector<ImGuiKey> keys;
        std::optional<install::ImageStorage> answer;
    } cases[] = {
        {"room to copy", 0, {ImGuiKey_Enter}, install::ImageStorage::copy},
        {"room to copy, the other row", 0, {ImGuiKey_DownArrow, ImGuiKey_Enter, ImGuiKey_UpArrow, ImGuiKey_Enter},
         install::ImageStorage::copy},
        {"no room: neither row answers", std::uint64_t{1} << 62,
         {ImGuiKey_Enter, ImGuiKey_UpArrow, ImGuiKey_Enter, ImGuiKey_DownArrow, ImGuiKey_Enter}, std::nullopt},
    };
    for (const auto& c : cases) {
        SetupScreens screens;
        std::string shown;
        at(3, [&] { shown = squeezed(drawn_text()); });
        int after = 3;
        for (const ImGuiKey key : c.keys) {
            press(after, key);
            after += 3;
        }
        escape(after + 3);
        EXPECT_EQ(screens.choose_storage(image, install::ImageInfo{c.size}, work_.path()), c.answer) << c.what;
        EXPECT_NE(shown.find(warning), std::string::npos) << c.what << ": " << shown;
        EXPECT_NE(shown.find("icher/game.iso"), std::string::npos) << c.what << ": " << shown;
    }
}

// The copy's first report waits until the user's cancel has been given, so
// the cancel always lands mid-copy.
TEST_F(SetupScreensTest, CancelOnTheProgressScreenStopsTheCopyWithInstallCancelledAndLeavesNoPartialFile) {
    const fs::path image = work_ / "source" / "game.iso";
    const std::uint64_t size = 24u << 20;
    vosk::testing::write_test_file(image, std::string(size, '\x5A'));
    enum class Input { enter, escape, pad_cancel };
    for (const Input input : {Input::enter, Input::escape, Input::pad_cancel}) {
        const fs::path data = work_ / ("data" + std::to_string(static_cast<int>(input)));
        fs::create_directories(data);
        SetupScreens screens;
        layer().set_interactive(true);
        std::atomic<bool> given{false};
        switch (input) {
            case Input::enter: press(3, ImGuiKey_Enter); break;  // Cancel has the focus
            case Input::escape: escape(3); break;
            case Input::pad_cancel: press(3, pad_cancel()); break;
        }
        at(30, [&] { given = true; });
        int reports = 0;
        std::string what;
        try {
            screens.run_task("Setting up", [&] {
                install::copy_image(image, data / "disc.iso", size,
                                    [&](const std::string& text, std::uint64_t done, std::uint64_t total) {
                                        if (++reports == 1) {
                                            for (int i = 0; i < 10000 && !given; ++i) std::this_thread::sleep_for(1ms);
                                        }
                                        screens.progress(text, done, total);
                                    });
            });
        } catch (const install::InstallCancelled& e) {
            what = e.what();
        }
        EXPECT_EQ(what, "setup cancelled") << static_cast<int>(input);
        EXPECT_EQ(reports, 1) << static_cast<int>(input);
        EXPECT_TRUE(fs::is_empty(data)) << "a partial copy was left behind";
    }
    // Without a cancel the same step completes.
    SetupScreens screens;
    screens.run_task("Setting up", [&] {
        install::copy_image(image, work_ / "disc.iso", size,
                            [&](const std::string& text, std::uint64_t done, std::uint64_t total) {
                                screens.progress(text, done, total);
                            });
    });
    EXPECT_EQ(fs::file_size(work_ / "disc.iso"), size);
}

TEST_F(SetupScreensTest, AStepsOwnFailureReachesTheCallerOnItsThreadAfterTheWorkerEnded) {
    SetupScreens screens;
    std::thread::id worker;
    std::atomic<bool> ended{false};
    try {
        screens.run_task("Checking the disc image", [&] {
            worker = std::this_thread::get_id();
            ended = true;
            throw install::InstallError("This is not the game's disc.");
        });
        ADD_FAILURE() << "nothing was thrown";
    } catch (const install::InstallError& e) {
        EXPECT_STREQ(e.what(), "This is not the game's disc.");
        EXPECT_TRUE(ended);
    }
    EXPECT_NE(worker, std::this_thread::get_id());
    // A step that never reports is not cut short by a cancel.
    escape(1);
    int rounds = 0;
    screens.run_task("Checking the disc image", [&] {
        while (++rounds < 100) std::this_thread::sleep_for(1ms);
    });
    EXPECT_EQ(rounds, 100);
}

TEST_F(SetupScreensTest, TheFinishedScreenIgnoresEscAndEndsOnPlay) {
    SetupScreens screens;
    layer().set_interactive(true);
    escape(2);
    press(40, ImGuiKey_Enter);
    const int start = frame();
    screens.finished(work_.path());
    EXPECT_GE(frame() - start, 40);
    EXPECT_FALSE(layer().interactive());
}

TEST_F(SetupScreensTest, ChoiceAndProblemAnswers) {
    layer().set_interactive(true);
    const struct {
        Input input;
        ChoiceAnswer answer;
    } choices[] = {
        {Input::enter, ChoiceAnswer::first},
        {Input::right_enter, ChoiceAnswer::second},
        {Input::escape, ChoiceAnswer::closed},
    };
    for (const auto& c : choices) {
        give(c.input);
        EXPECT_EQ(run_choice("Copy your saves?", "text", "Copy", "Start fresh"), c.answer)
            << static_cast<int>(c.input);
    }
    const struct {
        Input input;
        bool offer;
        ProblemAnswer answer;
    } problems[] = {
        {Input::enter, true, ProblemAnswer::set_up_again}, {Input::right_enter, true, ProblemAnswer::closed},
        {Input::escape, true, ProblemAnswer::closed},      {Input::enter, false, ProblemAnswer::closed},
        {Input::escape, false, ProblemAnswer::closed},
    };
    for (const auto& p : problems) {
        give(p.input);
        const int start = frame();
        EXPECT_EQ(run_problem("Disc image not found", "text", p.offer), p.answer)
            << static_cast<int>(p.input) << " " << p.offer;
        // Each ended on its input, not on the frame limit.
        EXPECT_LT(frame() - start, 40);
    }
}

// In a process of its own: a closed window stays closed for the rest of the run.
TEST_F(SetupScreensTest, AClosedWindowCancelsTheRunningStepAndEndsEveryLaterScreen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetupScreens screens;
            close_window(3);
            bool cancelled = false;
            try {
                // Reports until the cancel that the closed window asks for,
                // or for 5 s without one.
                screens.run_task("Setting up", [&] {
                    for (std::uint64_t i = 0; i < 5000; ++i) {
                        screens.progress("Copying the disc image", i % 100, 100);
                        std::this_thread::sleep_for(1ms);
                    }
                });
            } catch (const install::InstallCancelled&) {
                cancelled = true;
            }
            const bool ok = cancelled && !screens.introduce(work_.path()) && !screens.choose_image() &&
                            !screens.choose_storage(work_ / "a.iso", install::ImageInfo{0}, work_.path()) &&
                            !screens.offer_retry("x") && run_choice("t", "x", "a", "b") == ChoiceAnswer::closed &&
                            run_problem("t", "x", true) == ProblemAnswer::closed;
            screens.finished(work_.path());
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SetupScreensWithoutWindow, EveryOperationSaysThereIsNoDisplayAndRunsNothing) {
    // Without a display server the window is not even asked for; with one,
    // a window that cannot be made is the same answer.
    const struct {
        const char* display;
        int asked;
    } cases[] = {{nullptr, 0}, {"", 0}, {":99", 4}};
    const char* old_display = std::getenv("DISPLAY");
    const std::string kept = old_display ? old_display : "";
    ::unsetenv("WAYLAND_DISPLAY");
    for (const auto& c : cases) {
        if (c.display) {
            ::setenv("DISPLAY", c.display, 1);
        } else {
            ::unsetenv("DISPLAY");
        }
        int asked = 0;
        install_setup_screens([&asked]() -> gpu::VulkanRenderer* {
            ++asked;
            return nullptr;
        });
        EXPECT_EQ(install::make_setup_screens(), nullptr);
        EXPECT_EQ(install::ask_choice("t", "x", "a", "b"), ChoiceAnswer::no_display);
        EXPECT_EQ(install::show_problem("t", "x", true), ProblemAnswer::no_display);
        bool ran = false;
        EXPECT_FALSE(install::run_with_progress("t", [&](const install::ProgressCallback&) { ran = true; }));
        EXPECT_FALSE(ran);
        EXPECT_EQ(asked, c.asked) << (c.display ? c.display : "unset");
    }
    if (old_display) {
        ::setenv("DISPLAY", kept.c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
    install::set_setup_screen_hooks({});
}

}  // namespace
}  // namespace zorvik::ui::testing
