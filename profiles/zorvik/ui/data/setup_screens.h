#pragma once

// First-time setup drawn in the program's own window: the screens of the
// installer conversation, and the single questions, problem reports and
// long steps that setup and the data-folder code ask for. Each screen is a
// modal loop of the menu layer with no game picture behind it. Without a
// window every operation says so and setup falls back to the system
// dialogs or the console.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "profiles/zorvik/install/installer_ui.h"
#include "profiles/zorvik/install/setup_screens.h"
#include "profiles/zorvik/ui/data/setup_progress.h"

namespace zorvik::gpu {
class VulkanRenderer;
}

namespace zorvik::ui {

using install::ChoiceAnswer;
using install::ProblemAnswer;

// The on-screen installer. The screens draw through Layer::get(); they need
// a GUI context but not a window, so tests run them headless.
class SetupScreens : public install::InstallerUi {
public:
    bool introduce(const std::filesystem::path& data_folder) override;
    std::optional<std::filesystem::path> choose_image() override;
    std::optional<install::ImageStorage> choose_storage(const std::filesystem::path& image,
                                                        const install::ImageInfo& info,
                                                        const std::filesystem::path& data_folder) override;
    // Runs the task on one worker while the progress screen draws; joined
    // before it returns, and what the task threw is thrown here.
    void run_task(const std::string& title, const std::function<void()>& task) override;
    // On the worker; throws InstallCancelled once a cancel was asked for.
    void progress(const std::string& text, std::uint64_t done, std::uint64_t total) override;
    bool offer_retry(const std::string& message) override;
    void finished(const std::filesystem::path& data_folder) override;

    // Injected clock of the progress screen's estimate; tests only.
    void set_clock(std::function<SetupProgress::Clock::time_point()> now);

private:
    // A file dropped on the welcome or error screen: the next choose_image
    // takes it without asking.
    std::optional<std::filesystem::path> pending_image_;
    std::filesystem::path data_folder_;
    std::function<SetupProgress::Clock::time_point()> now_ = [] { return SetupProgress::Clock::now(); };
    std::unique_ptr<SetupProgress> status_ = std::make_unique<SetupProgress>();
};

// The choice and problem loops themselves, without the window check of the
// operations below.
ChoiceAnswer run_choice(const std::string& title, const std::string& text, const std::string& first,
                        const std::string& second);
ProblemAnswer run_problem(const std::string& title, const std::string& text, bool offer_setup_again);

// The screens when a window can be shown and the menu layer is attached to
// it; else null.
std::unique_ptr<install::InstallerUi> make_setup_screens();
// no_display without a window.
ChoiceAnswer ask_choice(const std::string& title, const std::string& text, const std::string& first,
                        const std::string& second);
ProblemAnswer show_problem(const std::string& title, const std::string& text, bool offer_setup_again);
// False, without running the task, when there is no window; what the task
// throws (InstallCancelled included) passes out.
bool run_with_progress(const std::string& title, const install::ProgressTask& task);

// Makes the program's window on first use and attaches the menu layer to
// it; null when no window can be made.
using WindowOpener = std::function<gpu::VulkanRenderer*()>;

// Hands the operations above to setup, with the way to the window they draw
// in. Start-up, before setup can run; until then there is no window.
void install_setup_screens(WindowOpener open_window);

}  // namespace zorvik::ui
