/*
 * Turns 16-bit input codes into text and text back into codes by searching constant tables from
 * the top. The settings direction is name and from_name, which share the neutral column of the
 * gamepad table, so a saved text does not depend on the pad's make. The menu direction is label,
 * which takes the column of the requested style and hands codes without a gamepad row to name. No
 * state is kept between calls. An unknown text gives 0, and a code outside the device ranges gives
 * an empty text.
 */
#include "profiles/zorvik/input/input_code.h"

#include <array>

#include "profiles/zorvik/input/text_private.h"

namespace zorvik::input {
namespace {

struct KeyName {
    std::uint16_t scancode;
    std::string_view name;
};

// Searched in this order, so the first row of a name wins.
constexpr KeyName key_names[] = {
    {4, "A"}, {5, "B"}, {6, "C"}, {7, "D"}, {8, "E"}, {9, "F"}, {10, "G"}, {11, "H"},
    {12, "I"}, {13, "J"}, {14, "K"}, {15, "L"}, {16, "M"}, {17, "N"}, {18, "O"}, {19, "P"},
    {20, "Q"}, {21, "R"}, {22, "S"}, {23, "T"}, {24, "U"}, {25, "V"}, {26, "W"}, {27, "X"},
    {28, "Y"}, {29, "Z"},
    {30, "1"}, {31, "2"}, {32, "3"}, {33, "4"}, {34, "5"}, {35, "6"}, {36, "7"}, {37, "8"},
    {38, "9"}, {39, "0"},
    {40, "Enter"}, {41, "Esc"}, {42, "Backspace"}, {43, "Tab"}, {44, "Space"},
    {45, "-"}, {46, "="}, {47, "["}, {48, "]"}, {49, "\\"}, {50, "#"}, {51, ";"}, {52, "'"},
    {53, "`"}, {54, ","}, {55, "."}, {56, "/"}, {57, "CapsLock"},
    {58, "F1"}, {59, "F2"}, {60, "F3"}, {61, "F4"}, {62, "F5"}, {63, "F6"}, {64, "F7"},
    {65, "F8"}, {66, "F9"}, {67, "F10"}, {68, "F11"}, {69, "F12"},
    {70, "PrintScreen"}, {71, "ScrollLock"}, {72, "Pause"}, {73, "Insert"}, {74, "Home"},
    {75, "PageUp"}, {76, "Delete"}, {77, "End"}, {78, "PageDown"},
    {79, "Right"}, {80, "Left"}, {81, "Down"}, {82, "Up"},
    {83, "Numlock"}, {84, "Keypad Divide"}, {85, "Keypad Multiply"}, {86, "Keypad Minus"},
    {87, "Keypad Plus"}, {88, "Keypad Enter"},
    {89, "Keypad 1"}, {90, "Keypad 2"}, {91, "Keypad 3"}, {92, "Keypad 4"}, {93, "Keypad 5"},
    {94, "Keypad 6"}, {95, "Keypad 7"}, {96, "Keypad 8"}, {97, "Keypad 9"}, {98, "Keypad 0"},
    {99, "Keypad Period"}, {100, "NonUSBackslash"},
    {224, "Left Ctrl"}, {225, "Left Shift"}, {226, "Left Alt"}, {227, "Left GUI"},
    {228, "Right Ctrl"}, {229, "Right Shift"}, {230, "Right Alt"}, {231, "Right GUI"},
};
// Scancodes 4 to 100 make 97 rows and 224 to 231 make 8, so a row added or lost by accident stops
// the build.
static_assert(std::size(key_names) == 105);

// The position is the code: index 0 is 513 and index 4 is 517. Reordering would change what saved
// names mean, and a longer list needs the range check in name widened too.
constexpr std::string_view mouse_names[] = {
    "Mouse Left", "Mouse Middle", "Mouse Right", "Mouse 4", "Mouse 5",
};

struct PadName {
    // Offset from pad_code_base, so the row with 32 stands for code 801.
    std::uint8_t value;
    std::array<std::string_view, 4> names;  // neutral, Xbox, PlayStation, Nintendo
};

// The values jump from 25 to 32, so rows are found by value and not by index. The first column
// must stay free of duplicates, because from_name compares that column alone.
constexpr PadName pad_names[] = {
    {0, {"South", "A", "×", "B"}},
    {1, {"East", "B", "○", "A"}},
    {2, {"West", "X", "□", "Y"}},
    {3, {"North", "Y", "△", "X"}},
    {4, {"Back", "View", "Share", "\u2212"}},
    {5, {"Guide", "Guide", "PS", "Home"}},
    {6, {"Start", "Menu", "Options", "+"}},
    {7, {"L3", "LS", "L3", "LS"}},
    {8, {"R3", "RS", "R3", "RS"}},
    {9, {"LB", "LB", "L1", "L"}},
    {10, {"RB", "RB", "R1", "R"}},
    {11, {"Up", "D-pad Up", "D-pad Up", "D-pad Up"}},
    {12, {"Down", "D-pad Down", "D-pad Down", "D-pad Down"}},
    {13, {"Left", "D-pad Left", "D-pad Left", "D-pad Left"}},
    {14, {"Right", "D-pad Right", "D-pad Right", "D-pad Right"}},
    {15, {"Misc", "Share", "Mute", "Capture"}},
    {16, {"Paddle R1", "P1", "Paddle R1", "Paddle R1"}},
    {17, {"Paddle L1", "P3", "Paddle L1", "Paddle L1"}},
    {18, {"Paddle R2", "P2", "Paddle R2", "Paddle R2"}},
    {19, {"Paddle L2", "P4", "Paddle L2", "Paddle L2"}},
    {20, {"Touchpad", "Touchpad", "Touchpad", "Touchpad"}},
    {21, {"Misc 2", "Misc 2", "Misc 2", "Misc 2"}},
    {22, {"Misc 3", "Misc 3", "Misc 3", "Misc 3"}},
    {23, {"Misc 4", "Misc 4", "Misc 4", "Misc 4"}},
    {24, {"Misc 5", "Misc 5", "Misc 5", "Misc 5"}},
    {25, {"Misc 6", "Misc 6", "Misc 6", "Misc 6"}},
    {32, {"LT", "LT", "L2", "ZL"}},
    {33, {"RT", "RT", "R2", "ZR"}},
};

const PadName* pad_row(std::uint16_t code) {
    const int value = pad_input_of(code);
    if (value < 0) return nullptr;
    for (const PadName& row : pad_names) {
        if (row.value == value) return &row;
    }
    // Codes 795 to 800 pass is_pad but have no row, since their offsets 26 to 31 fall into the gap
    // before the triggers.
    return nullptr;
}

// Decimal digits only, in 1..511; anything else gives 0. Long inputs stop
// early so no digit string can overflow.
std::uint16_t key_number(std::string_view digits) {
    if (digits.empty()) return 0;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so the value is at most 511 before the next multiplication and
        // at most 5119 after it. Leading zeros do no harm: "007" gives 7.
        if (value > 511) return 0;
    }
    return value >= 1 ? static_cast<std::uint16_t>(value) : 0;
}

}  // namespace

std::string name(std::uint16_t code) {
    if (code >= 513 && code <= 517) return std::string(mouse_names[code - 513]);
    if (is_pad(code)) {
        if (const PadName* row = pad_row(code)) return "Pad " + std::string(row->names[0]);
        // An offset without a row still gets a text that tells it apart: code 795 becomes "Pad
        // 26".
        return "Pad " + std::to_string(code - pad_code_base);
    }
    if (code >= 1 && code <= 511) {
        for (const KeyName& key : key_names) {
            if (key.scancode == code) return std::string(key.name);
        }
        // Scancodes without a row are written by number, for example "Key 104", which from_name
        // reads back through key_number.
        return "Key " + std::to_string(code);
    }
    return {};
}

std::uint16_t from_name(std::string_view text) {
    using detail::iequals;
    using detail::istarts_with;
    text = detail::trim(text);
    for (std::size_t i = 0; i < std::size(mouse_names); ++i) {
        if (iequals(text, mouse_names[i])) return static_cast<std::uint16_t>(513 + i);
    }
    if (text.size() > 4 && istarts_with(text, "Pad ")) {
        const std::string_view rest = text.substr(4);
        for (const PadName& row : pad_names) {
            if (iequals(rest, row.names[0])) return static_cast<std::uint16_t>(pad_code_base + row.value);
        }
        // A text that starts with "Pad " is settled here and does not go on to the keyboard names.
        return 0;
    }
    for (const KeyName& key : key_names) {
        if (iequals(text, key.name)) return key.scancode;
    }
    // Other spellings that are accepted but not written: name gives "Enter" for 40 and "Esc" for
    // 41.
    if (iequals(text, "Return")) return 40;
    if (iequals(text, "Escape")) return 41;
    if (istarts_with(text, "Key ")) return key_number(text.substr(4));
    return 0;
}

std::string label(std::uint16_t code, PadStyle style) {
    // A null row covers both keyboard or mouse codes and gamepad codes in the gap; name has a text
    // for either. Texts from the row lack the "Pad " prefix, so code 769 shows as "A" in the Xbox
    // style but is saved as "Pad South".
    if (const PadName* row = pad_row(code)) {
        const auto column = static_cast<std::uint8_t>(style);
        // A style value beyond 3, possible through a cast, falls back to the neutral column
        // instead of reading past the array.
        return std::string(row->names[column <= 3 ? column : 0]);
    }
    return name(code);
}

}  // namespace zorvik::input
