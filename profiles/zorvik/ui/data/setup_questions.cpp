// The single questions, problem reports and long steps of setup and the
// data-folder code, and their hand-over to setup at start-up.
#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <utility>

#include "profiles/zorvik/ui/data/data_palette.h"
#include "profiles/zorvik/ui/data/data_screens.h"
#include "profiles/zorvik/ui/data/setup_screen_parts.h"
#include "profiles/zorvik/ui/data/setup_screens.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {
namespace {

using setup_parts::choice_buttons;
using setup_parts::gap;
using setup_parts::trace_screen;

WindowOpener& window_opener() { return data_screens().window_opener; }

bool set_in_environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// A window to draw in, with the menu layer on it. Without a display server
// no window can open, and asking for one would only put the failure's
// complaints before the console's own advice.
bool display_ready() {
    if (!set_in_environment("DISPLAY") && !set_in_environment("WAYLAND_DISPLAY")) return false;
    const WindowOpener& open_window = window_opener();
    return open_window && open_window() != nullptr && Layer::get().attached();
}

// One question in a panel until it is answered: `text` above what
// `answers` draws, given whether to focus its first button and returning
// the button pressed (0 for none); Back answers `on_back`. The answer, or 0
// when the run ended otherwise.
int run_question(const char* screen, const std::string& title, const char* crumb, const std::string& text, int on_back,
                 const std::function<int(bool focus)>& answers) {
    Layer& layer = Layer::get();
    trace_screen(screen);
    const std::string id = std::string("##") + screen;
    int answer = 0;
    bool focus = true;
    const bool normal = layer.run(
        [&] {
            if (layer.take_back()) {
                answer = on_back;
                return false;
            }
            begin_panel(id.c_str(), title, crumb, false);
            begin_content();
            gap(0.5f);
            paragraph(text, data_colours::normal);
            gap(0.8f);
            if (const int pressed = answers(focus)) answer = pressed;
            focus = false;
            begin_footer();
            hints({{HintKind::Confirm, "Select"}, {HintKind::Back, "Quit"}});
            end_panel();
            return answer == 0;
        },
        false);
    return normal ? answer : 0;
}

// `screen()` with the layer taking input, given back however it ends.
template <class Screen>
auto interactively(const Screen& screen) {
    struct GiveBack {
        ~GiveBack() { Layer::get().set_interactive(false); }
    };
    Layer::get().set_interactive(true);
    const GiveBack give_back;
    return screen();
}

}  // namespace

ChoiceAnswer run_choice(const std::string& title, const std::string& text, const std::string& first,
                        const std::string& second) {
    const int answer = run_question("choice", title, "Setup", text, 3,
                                    [&](bool focus) { return choice_buttons(first.c_str(), second.c_str(), focus); });
    if (answer == 1 || answer == 2) return static_cast<ChoiceAnswer>(answer);
    return ChoiceAnswer::closed;
}

ProblemAnswer run_problem(const std::string& title, const std::string& text, bool offer_setup_again) {
    const int answer = run_question("problem", title, "", text, offer_setup_again ? 2 : 1, [&](bool focus) {
        if (offer_setup_again) return choice_buttons("Set up again", "Quit", focus);
        if (focus) focus_next_row();
        const float width = std::min(ImGui::GetContentRegionAvail().x, 13.0f * Layer::get().font_size());
        return big_button("Quit", width, true, false) ? 1 : 0;
    });
    return offer_setup_again && answer == 1 ? ProblemAnswer::set_up_again : ProblemAnswer::closed;
}

std::unique_ptr<install::InstallerUi> make_setup_screens() {
    if (!display_ready()) return nullptr;
    return std::make_unique<SetupScreens>();
}

ChoiceAnswer ask_choice(const std::string& title, const std::string& text, const std::string& first,
                        const std::string& second) {
    if (!display_ready()) return ChoiceAnswer::no_display;
    return interactively([&] { return run_choice(title, text, first, second); });
}

ProblemAnswer show_problem(const std::string& title, const std::string& text, bool offer_setup_again) {
    if (!display_ready()) return ProblemAnswer::no_display;
    return interactively([&] { return run_problem(title, text, offer_setup_again); });
}

bool run_with_progress(const std::string& title, const install::ProgressTask& task) {
    if (!display_ready()) return false;
    SetupScreens screens;
    interactively([&] {
        screens.run_task(title, [&] {
            task([&screens](const std::string& text, std::uint64_t done, std::uint64_t total) {
                screens.progress(text, done, total);
            });
        });
    });
    return true;
}

void install_setup_screens(WindowOpener open_window) {
    window_opener() = std::move(open_window);
    install::SetupScreenHooks hooks;
    hooks.make_setup_screens = [] { return make_setup_screens(); };
    hooks.run_with_progress = [](const std::string& title, const install::ProgressTask& task) {
        return run_with_progress(title, task);
    };
    hooks.ask_choice = [](const std::string& title, const std::string& message, const std::string& first,
                          const std::string& second) { return ask_choice(title, message, first, second); };
    hooks.show_problem = [](const std::string& title, const std::string& message, bool offer_setup) {
        return show_problem(title, message, offer_setup);
    };
    install::set_setup_screen_hooks(std::move(hooks));
}

}  // namespace zorvik::ui
