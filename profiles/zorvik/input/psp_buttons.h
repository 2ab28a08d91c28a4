#pragma once
// The PSP's buttons as the game reads them, with their names and glyphs.

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik::input {

inline constexpr std::uint32_t button_select = 0x0001;
inline constexpr std::uint32_t button_start = 0x0008;
inline constexpr std::uint32_t button_up = 0x0010;
inline constexpr std::uint32_t button_right = 0x0020;
inline constexpr std::uint32_t button_down = 0x0040;
inline constexpr std::uint32_t button_left = 0x0080;
inline constexpr std::uint32_t button_l = 0x0100;
inline constexpr std::uint32_t button_r = 0x0200;
inline constexpr std::uint32_t button_triangle = 0x1000;
inline constexpr std::uint32_t button_circle = 0x2000;
inline constexpr std::uint32_t button_cross = 0x4000;
inline constexpr std::uint32_t button_square = 0x8000;

// The twelve buttons together; other bits of a mask reach no button.
inline constexpr std::uint32_t psp_button_mask = 0xF3F9;

// Glyphs of the set buttons in table order joined by " + "; empty for none.
std::string buttons_label(std::uint32_t mask);

// Names of the set buttons in table order joined by " + "; empty for none.
std::string format_buttons(std::uint32_t mask);

// Reads `format_buttons` text (any letter case). The mask is written only on
// success, which needs every piece to name a button and at least one button.
bool parse_buttons(std::string_view text, std::uint32_t& mask);

}  // namespace zorvik::input
