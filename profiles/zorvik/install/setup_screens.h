#pragma once

// Where setup meets the full-window setup screens. The screens live in the
// menu layer, which builds on setup, so they hand their operations in at
// start-up; until they do, every operation answers "no display" and setup
// falls back to the system dialogs or the console.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "profiles/zorvik/install/install_error.h"

namespace zorvik::install {

class InstallerUi;

enum class ChoiceAnswer { no_display = 0, first = 1, second = 2, closed = 3 };
enum class ProblemAnswer { no_display = 0, closed = 1, set_up_again = 2 };

// A long step run on the progress screen; it reports through the callback
// it is handed, which throws InstallCancelled when the user cancelled.
using ProgressTask = std::function<void(const ProgressCallback& progress)>;

struct SetupScreenHooks {
    // The setup screens, or null when they cannot be shown.
    std::function<std::unique_ptr<InstallerUi>()> make_setup_screens;
    // Runs the task on a worker while the progress screen draws; false at
    // once, without running it, when there is no display. Rethrows the task's
    // exception.
    std::function<bool(const std::string& title, const ProgressTask& task)> run_with_progress;
    std::function<ChoiceAnswer(const std::string& title, const std::string& message, const std::string& first,
                               const std::string& second)>
        ask_choice;
    std::function<ProblemAnswer(const std::string& title, const std::string& message, bool offer_setup)> show_problem;
};

// Installs the screens' operations; a hook left empty answers "no display".
// Called once at start-up, before setup runs.
void set_setup_screen_hooks(SetupScreenHooks hooks);

std::unique_ptr<InstallerUi> make_setup_screens();
bool run_with_progress(const std::string& title, const ProgressTask& task);
ChoiceAnswer ask_choice(const std::string& title, const std::string& message, const std::string& first,
                        const std::string& second);
ProblemAnswer show_problem(const std::string& title, const std::string& message, bool offer_setup);

}  // namespace zorvik::install
