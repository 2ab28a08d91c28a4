// The controller set-up as drawn inside the Controllers screen: the step's
// instruction, the keyboard-and-mouse buttons that answer it (the controller
// itself is being recorded and steers nothing), what was recorded so far,
// and the save at the end.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/controllers.h"
#include "profiles/zorvik/ui/menu/menu_services.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

namespace mapping = input::mapping;

// The defaults give an enabled row with no note, so a row that is never disabled passes its help
// text alone.
RowOptions help(const char* text, bool disabled = false, const char* note = "") {
    RowOptions o;
    o.help = text;
    o.disabled = disabled;
    o.note = note;
    return o;
}

// The history holds the index of each step answered or skipped so far, and back_one_step takes the
// last one out again. A step found here with an empty answer was therefore skipped.
bool passed(const ControllerSetup& setup, std::uint64_t step) {
    return std::find(setup.history.begin(), setup.history.end(), step) != setup.history.end();
}

void recorded_rows(const ControllerSetup& setup) {
    section("Recorded");
    for (std::size_t k = 0; k < setup_step_count; ++k) {
        const SetupStep& s = setup_steps[k];
        // Answers are indexed by the step's target, not by its place in the list. The two differ
        // near the end: step index 16 asks for target 17, because no step asks for target 16.
        const mapping::Element& answer = setup.answers[s.target];
        ImGui::PushID(static_cast<int>(k));
        // An empty answer has two meanings: skipped if the history has the step, otherwise still
        // to be asked. Going back clears the answer and drops the step from the history, so its
        // row shows the dash again.
        info_row(s.label, !answer.empty() ? mapping::describe(answer) : passed(setup, k) ? "skipped" : "—");
        ImGui::PopID();
    }
}

// The rows of the last phase; false when the set-up ended in this frame.
bool done_rows(ControllersState& st) {
    ControllerSetup& setup = st.setup;
    heading("Done. Check the answers, then save.");
    // The set-up also arrives here when every step was skipped. The count is then 0 and the save
    // row is disabled.
    const bool empty = mapping::count(setup.answers) == 0;
    if (button_row("Save and use this layout",
                   help("Saves the layout to gamecontrollerdb.txt in the data folder and uses it at once: the "
                        "controller then drives the game and this menu.",
                        empty, "Nothing recorded"),
                   palette::bright)) {
        // An empty return means the layout was saved; otherwise the text is the reason and is
        // shown on the Controllers screen. The set-up ends in both cases.
        const std::string m = input::devices::save_mapping(setup.instance, setup.answers);
        st.message = m.empty() ? setup.name + " is set up. It now works in the game and in this menu." : m;
        end_controller_setup();
        return false;
    }
    if (button_row("Start over", help("Asks for every control again."))) {
        // The id and name are copied first because start_controller_setup replaces st.setup, the
        // object that `setup` refers to. Passing on references to its own fields would read them
        // after the reset.
        input::devices::Info again;
        again.id = setup.instance;
        again.name = setup.name;
        start_controller_setup(again);
        return false;
    }
    if (button_row("Cancel", help("Leaves the controller as it was."))) {
        end_controller_setup();
        return false;
    }
    return true;
}

bool step_rows(ControllerSetup& setup) {
    // Keeps the index inside the table: a step of 20 would give 19, the last entry.
    const std::size_t i = std::min<std::uint64_t>(setup.step, setup_step_count - 1);
    heading(setup.phase == SetupPhase::let_go ? "Let go of the controller." : setup_steps[i].instruction);
    controllers_paragraph("Step " + std::to_string(i + 1) + " of " + std::to_string(setup_step_count) +
                              ". Use the keyboard, the mouse or the touch screen here: the controller's own buttons "
                              "are being recorded. Skip anything the controller does not have.",
                          palette::muted);
    if (!setup.message.empty()) controllers_paragraph(setup.message, palette::bright);
    if (setup.phase == SetupPhase::releasing) controllers_paragraph("Let go…", palette::muted);
    // The row comes before the phase test so that it is drawn in every phase, while a press counts
    // only when listening. During releasing the step is already in the history, and a skip would
    // enter it a second time.
    if (button_row("Skip this one", help("The controller has no such control, or it is not needed.")) &&
        setup.phase == SetupPhase::listening) {
        setup.skip();
    }
    // This also works while the controller is being let go after an accepted answer: that answer
    // is the last history entry, so it is the one asked again.
    if (button_row("Back one step", help("Asks for the previous control again.", setup.history.empty()))) {
        setup.back_one_step();
    }
    if (button_row("Cancel", help("Leaves the controller as it was. Esc does the same."))) {
        end_controller_setup();
        return false;
    }
    return true;
}

}  // namespace

void controller_setup_wizard(bool back) {
    ControllersState& st = controllers_state();
    ControllerSetup& setup = st.setup;
    if (back) {
        std::printf("[pad] setup of %s cancelled\n", setup.name.c_str());
        std::fflush(stdout);
        end_controller_setup();
        return;
    }
    // Tested before the snapshot below, so a controller unplugged in mid-recording ends the set-up
    // instead of being read.
    if (input::devices::joystick(setup.instance) == nullptr) {
        st.message = setup.name + " was disconnected during the setup.";
        end_controller_setup();
        return;
    }
    // The controller being recorded must not move the menu's cursor.
    Layer::get().set_pad_blocked(true);
    // The recording advances before anything is drawn, so the heading and the recorded rows show
    // the phase and step reached in this frame.
    setup.update(input::devices::snapshot(setup.instance), menu_now());
    section(("Setting up " + setup.name).c_str());
    honour_controllers_focus();
    // False from either function means the set-up ended or began anew in this frame, so the
    // remaining rows are left out.
    if (setup.phase == SetupPhase::done ? !done_rows(st) : !step_rows(setup)) return;
    recorded_rows(setup);
    section("The controller now");
    controller_report(setup.instance);
}

}  // namespace zorvik::ui
