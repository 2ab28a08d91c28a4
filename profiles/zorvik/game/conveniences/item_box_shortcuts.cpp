#include "profiles/zorvik/game/conveniences/item_box_shortcuts.h"

#include <array>

#include "profiles/zorvik/game/conveniences/loadouts.h"

namespace zorvik::game {

namespace {

struct LoadoutButton {
    std::uint32_t bit;
    const char* name;
    const char* xbox_name;
};

constexpr std::array<LoadoutButton, 4> loadout_buttons{{
    {pad_l, "L", "L"},
    {pad_r, "R", "R"},
    {pad_l3, "L3", "LS"},
    {pad_r3, "R3", "RS"},
}};

}  // namespace

ItemBoxFrame ItemBoxShortcuts::frame(std::uint32_t buttons, std::uint32_t stick_clicks, bool offered,
                                     const ItemBoxOptions& options) {
    const std::uint32_t word = (buttons & (pad_l | pad_r | pad_triangle | pad_square)) | ((stick_clicks & 3u) << 16);
    const std::uint32_t pressed = word & ~previous;
    const std::uint32_t released = previous & ~word;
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
        out.restock = (pressed & pad_triangle) != 0;
    }
    if (!options.loadouts) return out;
    out.prompts.push_back({"square", "Loadouts"});
    for (std::size_t i = 0; i < loadout_buttons.size(); ++i) {
        const LoadoutButton& b = loadout_buttons[i];
        const Loadout& l = loadout(static_cast<int>(i));
        if (l.saved) out.prompts.push_back({options.xbox_prompts ? b.xbox_name : b.name, l.name});
        if ((pressed & b.bit) != 0) request_load_loadout(static_cast<int>(i));
    }
    if ((pressed & pad_square) != 0) square_held = true;
    if ((released & pad_square) != 0) {
        out.open_loadouts = square_held;
        square_held = false;
    }
    return out;
}

}  // namespace zorvik::game
