// The controller set-up's recording: the twenty steps, what a step takes as
// its answer against the rest snapshot, skipping and going back.
#include <cstdio>
#include <string>

#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/controllers.h"
#include "profiles/zorvik/ui/menu/menu_services.h"

namespace zorvik::ui {

namespace mapping = input::mapping;

const std::array<SetupStep, setup_step_count> setup_steps = {{
    {0, "× (bottom)", "Press the bottom face button: × on a PlayStation pad, A on an Xbox pad."},
    {1, "○ (right)", "Press the right face button: ○ on a PlayStation pad, B on an Xbox pad."},
    {2, "□ (left)", "Press the left face button: □ on a PlayStation pad, X on an Xbox pad."},
    {3, "△ (top)", "Press the top face button: △ on a PlayStation pad, Y on an Xbox pad."},
    {4, "D-pad up", "Press up on the D-pad."},
    {5, "D-pad down", "Press down on the D-pad."},
    {6, "D-pad left", "Press left on the D-pad."},
    {7, "D-pad right", "Press right on the D-pad."},
    {8, "L1", "Press L1 (LB), the left shoulder button. This is the PSP's L."},
    {9, "R1", "Press R1 (RB), the right shoulder button. This is the PSP's R."},
    {10, "L2", "Press L2 (LT), the left trigger."},
    {11, "R2", "Press R2 (RT), the right trigger."},
    {12, "SELECT", "Press SELECT (Back, View or Share)."},
    {13, "START", "Press START (Menu or Options)."},
    {14, "L3", "Press the left stick in (L3)."},
    {15, "R3", "Press the right stick in (R3)."},
    {17, "Left stick, left and right", "Push the left stick all the way to the right, then let it go."},
    {18, "Left stick, up and down", "Push the left stick all the way down, then let it go."},
    {19, "Right stick, left and right", "Push the right stick all the way to the right, then let it go."},
    {20, "Right stick, up and down", "Push the right stick all the way down, then let it go."},
}};

namespace {

// A controller still held when the set-up begins is taken at rest after this.
constexpr auto let_go_wait = std::chrono::milliseconds(1500);

void say(const std::string& message) {
    std::fputs(("[pad] setup: " + message + "\n").c_str(), stdout);
    std::fflush(stdout);
}

bool nothing_held(const mapping::Snapshot& s) {
    for (bool b : s.buttons) {
        if (b) return false;
    }
    for (std::uint8_t h : s.hats) {
        if (h != 0) return false;
    }
    return true;
}

// The label of the step that asks for a target; the guide has none.
std::string target_name(mapping::Target target) {
    for (const SetupStep& s : setup_steps) {
        if (s.target == target) return s.label;
    }
    return std::string(mapping::field(target));
}

// Two halves of one axis are two controls (a D-pad on axes, two triggers on
// one axis), as SDL's mapping lines keep them; a whole axis is both halves.
// At the step now due: it listens, or past the last one the set-up is done
// and the screen takes the focus back.
void listen_or_finish(ControllerSetup& setup) {
    if (setup.step < setup_step_count) {
        setup.phase = SetupPhase::listening;
    } else {
        setup.phase = SetupPhase::done;
        controllers_state().focus_request = true;
    }
}

bool taken_by(const mapping::Element& answer, const mapping::Element& seen) {
    if (!answer.same_input(seen)) return false;
    return answer.kind != 3 || answer.half == 0 || seen.half == 0 || answer.half == seen.half;
}

}  // namespace

void ControllerSetup::update(const mapping::Snapshot& now, TimePoint at) {
    switch (phase) {
    case SetupPhase::let_go:
        // Axes are not waited for: wherever they stand now is their rest.
        if (nothing_held(now) || at - started > let_go_wait) {
            rest = now;
            phase = SetupPhase::listening;
        }
        break;
    case SetupPhase::listening: {
        if (step >= setup_step_count) break;
        const SetupStep& s = setup_steps[step];
        const std::optional<mapping::Element> seen = mapping::detect(rest, now, mapping::is_axis(s.target));
        if (!seen) break;
        mapping::Target taken = 0;
        bool duplicate = false;
        for (std::size_t u = 0; u < answers.size() && !duplicate; ++u) {
            if (u != s.target && taken_by(answers[u], *seen)) {
                duplicate = true;
                taken = static_cast<mapping::Target>(u);
            }
        }
        if (duplicate) {
            message = mapping::describe(*seen) + " is " + target_name(taken) +
                      " already. Press another, or skip this one.";
            next_step = step;
        } else {
            answers[s.target] = *seen;
            message = std::string(s.label) + ": " + mapping::describe(*seen);
            history.push_back(step);
            next_step = step + 1;
        }
        say(message);
        phase = SetupPhase::releasing;
        break;
    }
    case SetupPhase::releasing:
        if (!mapping::at_rest(rest, now)) break;
        step = next_step;
        listen_or_finish(*this);
        break;
    case SetupPhase::done: break;
    }
}

void ControllerSetup::skip() {
    if (step >= setup_step_count) return;
    const SetupStep& s = setup_steps[step];
    answers[s.target] = {};
    history.push_back(step);
    message = std::string(s.label) + ": skipped";
    say(message);
    ++step;
    listen_or_finish(*this);
}

void ControllerSetup::back_one_step() {
    if (history.empty()) return;
    step = history.back();
    history.pop_back();
    answers[setup_steps[step].target] = {};
    message.clear();
    // The rest snapshot stays: the controller was let go before.
    phase = SetupPhase::listening;
}

void start_controller_setup(const input::devices::Info& device) {
    ControllersState& st = controllers_state();
    st.setup = ControllerSetup{};
    st.setup.active = true;
    st.setup.instance = device.id;
    st.setup.name = device.name;
    st.setup.phase = SetupPhase::let_go;
    st.setup.started = menu_now();
    st.message.clear();
    st.focus_request = true;
    std::printf("[pad] setting up %s\n", device.name.c_str());
    std::fflush(stdout);
}

void end_controller_setup() {
    ControllersState& st = controllers_state();
    st.setup.active = false;
    st.focus_request = true;
    Layer::get().set_pad_blocked(false);
}

}  // namespace zorvik::ui
