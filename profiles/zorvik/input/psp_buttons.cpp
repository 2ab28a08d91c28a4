/*
 * Converts between a mask of PSP buttons and text, in both directions. One table gives each button
 * its bit, glyph and name, and its order sets the order of the output. The two formatting
 * functions share one loop and differ only in the column they read; parse_buttons reads the name
 * column back.
 */
#include "profiles/zorvik/input/psp_buttons.h"

#include "profiles/zorvik/input/text_private.h"

namespace zorvik::input {
namespace {

struct ButtonInfo {
    std::uint32_t mask;
    std::string_view glyph;
    std::string_view name;
};

// The twelve buttons in display order (faces, shoulders, D-pad, Start, Select).
constexpr ButtonInfo buttons[] = {
    {button_triangle, "△", "Triangle"},
    {button_circle, "○", "Circle"},
    {button_cross, "×", "Cross"},
    {button_square, "□", "Square"},
    {button_l, "L", "L"},
    {button_r, "R", "R"},
    {button_up, "↑", "Up"},
    {button_down, "↓", "Down"},
    {button_left, "←", "Left"},
    {button_right, "→", "Right"},
    {button_start, "START", "Start"},
    {button_select, "SELECT", "Select"},
};

template <typename Field>
std::string join_set_buttons(std::uint32_t mask, Field field) {
    std::string text;
    // Bits without a row are skipped. A mask of 0x1100 gives "Triangle + L", or "△ + L" with
    // glyphs.
    for (const ButtonInfo& button : buttons) {
        if ((mask & button.mask) == 0) continue;
        if (!text.empty()) text += " + ";
        text += field(button);
    }
    return text;
}

}  // namespace

std::string buttons_label(std::uint32_t mask) {
    return join_set_buttons(mask, [](const ButtonInfo& b) { return b.glyph; });
}

std::string format_buttons(std::uint32_t mask) {
    return join_set_buttons(mask, [](const ButtonInfo& b) { return b.name; });
}

bool parse_buttons(std::string_view text, std::uint32_t& mask) {
    constexpr std::string_view separator = " + ";
    text = detail::trim(text);
    if (text.empty()) return false;
    std::uint32_t result = 0;
    for (;;) {
        // The spaces belong to the separator, so "L+R" stays one piece and fails to match. A
        // repeated button is harmless: "L + L" gives 0x0100.
        const std::size_t cut = text.find(separator);
        // On the last piece cut is npos, and substr then takes all that is left.
        const std::string_view piece = detail::trim(text.substr(0, cut));
        const ButtonInfo* found = nullptr;
        for (const ButtonInfo& button : buttons) {
            if (detail::iequals(piece, button.name)) found = &button;
        }
        if (found == nullptr) return false;
        result |= found->mask;
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + separator.size());
    }
    if (result == 0) return false;
    mask = result;
    return true;
}

}  // namespace zorvik::input
