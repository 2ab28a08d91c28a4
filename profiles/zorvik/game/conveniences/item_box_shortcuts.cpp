/*
 * Turns one frame of button state into what the item box screen shows and starts. frame() derives
 * presses and releases from the last edge word; edges() builds the prompts and reports restock or
 * the loadouts screen in the returned ItemBoxFrame. Loading a loadout goes another way: it is
 * posted with request_load_loadout() and carried out later by loadouts_frame().
 */
#include "profiles/zorvik/game/conveniences/item_box_shortcuts.h"

#include <array>

#include "profiles/zorvik/game/conveniences/loadouts.h"

namespace zorvik::game {

namespace {

using input::button_l;
using input::button_r;
using input::button_square;
using input::button_triangle;

struct LoadoutButton {
    std::uint32_t bit;
    const char* name;
    const char* xbox_name;
};

constexpr std::array<LoadoutButton, 4> loadout_buttons{{
    {button_l, "L", "L"},
    {button_r, "R", "R"},
    {button_l3, "L3", "LS"},
    {button_r3, "R3", "RS"},
}};

}  // namespace

ItemBoxFrame ItemBoxShortcuts::frame(std::uint32_t buttons, std::uint32_t stick_clicks, bool offered,
                                     const ItemBoxOptions& options) {
    constexpr std::uint32_t kept = button_l | button_r | button_triangle | button_square;
    // Bits 0 and 1 of the stick clicks land on button_l3 and button_r3: a right click, 2, becomes
    // 0x20000.
    const std::uint32_t word = (buttons & kept) | ((stick_clicks & 3u) << 16);
    const std::uint32_t pressed = word & ~previous;
    const std::uint32_t released = previous & ~word;
    // Updated while the box is closed too, so a button already held when it opens is no new press.
    previous = word;
    return edges(pressed, released, offered, options);
}

ItemBoxFrame ItemBoxShortcuts::edges(std::uint32_t pressed, std::uint32_t released, bool offered,
                                     const ItemBoxOptions& options) {
    ItemBoxFrame out;
    if (!offered) {
        // Closing the item box forgets a square still held.
        square_held = false;
        return out;
    }
    if (options.restock) {
        out.prompts.push_back({"triangle", "Restock"});
        out.restock = (pressed & button_triangle) != 0;
    }
    if (!options.loadouts) return out;
    out.prompts.push_back({"square", "Loadouts"});
    for (std::size_t i = 0; i < loadout_buttons.size(); ++i) {
        const LoadoutButton& b = loadout_buttons[i];
        const Loadout& l = loadout(static_cast<int>(i));
        if (l.saved) out.prompts.push_back({options.xbox_prompts ? b.xbox_name : b.name, l.name});
        if ((pressed & b.bit) != 0) request_load_loadout(static_cast<int>(i));
    }
    // Only a press seen while loadouts are offered arms the release.
    if ((pressed & button_square) != 0) square_held = true;
    if ((released & button_square) != 0) {
        out.open_loadouts = square_held;
        square_held = false;
    }
    return out;
}

}  // namespace zorvik::game
