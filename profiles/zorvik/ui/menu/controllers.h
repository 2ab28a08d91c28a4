#pragma once

// The Controllers screen of the Controls tab and the controller set-up it
// runs: every joystick SDL reports with its live state, and the step-by-step
// recording of a layout for a controller SDL has no gamepad layout for.
// Emulation thread only.

#include <imgui.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/zorvik/input/devices.h"
#include "profiles/zorvik/input/mapping_text.h"

union SDL_Event;

namespace zorvik::ui {

enum class SetupPhase : std::int32_t { let_go = 0, listening = 1, releasing = 2, done = 3 };

struct SetupStep {
    input::mapping::Target target;
    const char* label;
    const char* instruction;
};

inline constexpr std::size_t setup_step_count = 20;
extern const std::array<SetupStep, setup_step_count> setup_steps;

struct ControllerSetup {
    using TimePoint = std::chrono::steady_clock::time_point;

    bool active = false;
    std::uint32_t instance = 0;
    std::string name;
    SetupPhase phase = SetupPhase::let_go;
    TimePoint started{};
    std::uint64_t step = 0;
    std::uint64_t next_step = 0;
    input::mapping::Elements answers{};
    input::mapping::Snapshot rest;
    std::vector<std::uint64_t> history;
    std::string message;

    // One step of the recording with the controller's raw state now.
    void update(const input::mapping::Snapshot& now, TimePoint at);
    void skip();
    void back_one_step();
};

struct ControllersState {
    bool open = false;
    bool focus_request = false;
    std::uint32_t selected = 0;
    ControllerSetup setup;
    std::string message;
    // The last note of an unknown controller from a press (at most one per 10 s).
    std::chrono::steady_clock::time_point last_unknown_note{};
};

ControllersState& controllers_state();

void start_controller_setup(const input::devices::Info& device);
void end_controller_setup();
void controller_setup_wizard(bool back);

// What one joystick reports now: its buttons, hats and axes, and as a gamepad.
void controller_report(std::uint32_t instance);

std::string controller_status(const input::devices::Info& device);
std::string controller_inputs(const input::devices::Info& device);
std::string usb_ids(const input::devices::Info& device);
std::string spaced_mapping(std::string_view mapping);
// A paragraph indented by px(16), as the screen's texts stand.
void controllers_paragraph(const std::string& text, ImU32 colour);
// The screen's one-shot focus request, taken by the next drawn row.
void honour_controllers_focus();

// Tells over the game that a controller needs setting up: on plug-in at once,
// on presses at most once per 10 seconds; never while a set-up runs.
void note_unknown_controller(const SDL_Event& event);
void note_unknown_controllers();
// Hands the two notes to the menu layer's event filter and its attach.
void install_controller_notes();

}  // namespace zorvik::ui
