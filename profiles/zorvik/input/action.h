#pragma once
// The 28 actions that the player can bind, with the PSP buttons each presses.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorvik::input {

enum class Action : std::uint8_t {
    stick_up,
    stick_left,
    stick_down,
    stick_right,
    triangle,
    circle,
    cross,
    square,
    l,
    r,
    start,
    select,
    dpad_up,
    dpad_left,
    dpad_down,
    dpad_right,
    camera_up,
    camera_left,
    camera_down,
    camera_right,
    triangle_circle,
    fast_forward,
    screenshot,
    frame_step,
    hide_hud,
    item_left,
    item_right,
    lock_on,
};

inline constexpr std::size_t action_count = 28;

// How the menu groups the actions; values past `system` all read "Port features".
enum class ActionGroup : std::uint8_t { movement, attacks, items, camera, system, port_features };

// When an action can act. Bindings of different contexts may share a chord
// unless one of them acts at any time.
enum class Context : std::uint8_t { play = 0, photo_mode = 1, any_time = 2 };

struct ActionInfo {
    std::string_view id;     // the settings name
    std::string_view label;  // UTF-8 menu text
};

// Out-of-range actions give an empty row, no buttons, group and context 0.
const ActionInfo& info(Action action);
std::uint32_t buttons_of(Action action);
ActionGroup group_of(Action action);
std::string_view group_name(ActionGroup group);
Context context_of(Action action);

// The lock-on bind fires when its chord is let go, not when it is pressed.
constexpr bool acts_on_release(Action action) { return action == Action::lock_on; }

}  // namespace zorvik::input
