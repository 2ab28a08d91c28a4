/*
 * Keeps one process-wide set of screen operations and forwards setup's calls to it. An operation
 * whose hook is empty answers at once that nothing can be shown, so callers can turn to dialogs or
 * the console.
 */
#include "profiles/zorvik/install/setup_screens.h"

#include <utility>

#include "profiles/zorvik/install/installer_ui.h"

namespace zorvik::install {
namespace {

// Built on first use, so the hooks can be set even while other globals are still being
// constructed.
SetupScreenHooks& hooks() {
    static SetupScreenHooks installed;
    return installed;
}

}  // namespace

// Replaces the whole set: a hook left empty here also clears one installed earlier.
void set_setup_screen_hooks(SetupScreenHooks hooks_in) { hooks() = std::move(hooks_in); }

std::unique_ptr<InstallerUi> make_setup_screens() {
    if (!hooks().make_setup_screens) return nullptr;
    return hooks().make_setup_screens();
}

bool run_with_progress(const std::string& title, const ProgressTask& task) {
    if (!hooks().run_with_progress) return false;
    return hooks().run_with_progress(title, task);
}

ChoiceAnswer ask_choice(const std::string& title, const std::string& message, const std::string& first,
                        const std::string& second) {
    if (!hooks().ask_choice) return ChoiceAnswer::no_display;
    return hooks().ask_choice(title, message, first, second);
}

ProblemAnswer show_problem(const std::string& title, const std::string& message, bool offer_setup) {
    if (!hooks().show_problem) return ProblemAnswer::no_display;
    return hooks().show_problem(title, message, offer_setup);
}

}  // namespace zorvik::install
