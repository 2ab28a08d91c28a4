#pragma once
// One 16-bit code space for every key, mouse button and gamepad input, and the
// names of the codes as settings.ini and the menus show them.

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik::input {

// 1..511 SDL keyboard scancodes, 513..517 mouse buttons (512 + SDL button),
// 769..802 gamepad inputs (769 + PadInput). 0 is no input.
inline constexpr std::uint16_t no_input = 0;
inline constexpr std::uint16_t mouse_code_base = 512;
inline constexpr std::uint16_t pad_code_base = 769;

// SDL's gamepad button numbering, with the two triggers after a gap.
enum class PadInput : std::uint8_t {
    south = 0,
    east = 1,
    west = 2,
    north = 3,
    back = 4,
    guide = 5,
    start = 6,
    left_stick = 7,
    right_stick = 8,
    left_shoulder = 9,
    right_shoulder = 10,
    dpad_up = 11,
    dpad_down = 12,
    dpad_left = 13,
    dpad_right = 14,
    misc1 = 15,
    right_paddle1 = 16,
    left_paddle1 = 17,
    right_paddle2 = 18,
    left_paddle2 = 19,
    touchpad = 20,
    misc2 = 21,
    misc3 = 22,
    misc4 = 23,
    misc5 = 24,
    misc6 = 25,
    left_trigger = 32,
    right_trigger = 33,
};

// How gamepad inputs are named in the menus: after the pad's make.
enum class PadStyle : std::uint8_t { neutral = 0, xbox = 1, playstation = 2, nintendo = 3 };

constexpr bool is_pad(std::uint16_t code) { return code >= 769 && code <= 802; }

// Keyboard and mouse are one device kind, the gamepad the other.
constexpr bool same_device(std::uint16_t a, std::uint16_t b) { return is_pad(a) == is_pad(b); }

constexpr int key_position(std::uint16_t code) { return (code >= 1 && code <= 511) ? code : -1; }

constexpr std::uint16_t mouse_button(std::uint8_t n) {
    return static_cast<std::uint16_t>(mouse_code_base + n);
}

constexpr int mouse_button_of(std::uint16_t code) {
    return (code >= 513 && code <= 517) ? code - mouse_code_base : 0;
}

constexpr std::uint16_t pad(PadInput input) {
    return static_cast<std::uint16_t>(pad_code_base + static_cast<std::uint8_t>(input));
}

constexpr int pad_input_of(std::uint16_t code) { return is_pad(code) ? code - pad_code_base : -1; }

// The settings name of a code; empty for codes that name no device input.
std::string name(std::uint16_t code);

// The code of a name written by `name` (trimmed, any letter case); 0 when unknown.
std::uint16_t from_name(std::string_view text);

// The menu text of a code: gamepad inputs in the style's names, others as `name`.
std::string label(std::uint16_t code, PadStyle style);

}  // namespace zorvik::input
