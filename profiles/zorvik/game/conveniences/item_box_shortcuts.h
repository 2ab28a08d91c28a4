#pragma once

// The item box's shortcuts: while the game's item box screen is open, the
// prompts for restock and the loadouts, and the presses that act on them.
// Square opens the loadouts screen when it is let go; L, R and the stick
// clicks load the four loadouts.

#include <cstdint>
#include <string>
#include <vector>

#include "profiles/zorvik/input/psp_buttons.h"

namespace zorvik::game {

// The stick clicks, above the PSP's buttons.
inline constexpr std::uint32_t button_l3 = 0x10000;
inline constexpr std::uint32_t button_r3 = 0x20000;

struct ItemBoxPrompt {
    std::string button;  // the PSP button's name: "triangle", "square", "L", ...
    std::string label;
};

struct ItemBoxOptions {
    bool restock = false;       // game.restock
    bool loadouts = false;      // game.loadouts
    bool xbox_prompts = false;  // game.xbox_prompts: the stick clicks read LS and RS
};

// What one frame of the shortcuts asks for.
struct ItemBoxFrame {
    std::vector<ItemBoxPrompt> prompts;  // empty when nothing is offered
    bool restock = false;                // triangle was pressed
    bool open_loadouts = false;          // square was let go
};

// The shortcuts' memory from one frame to the next.
struct ItemBoxShortcuts {
    std::uint32_t previous = 0;  // the last edge word
    bool square_held = false;

    // `buttons` as the game reads them, `stick_clicks` bit 0 left and bit 1
    // right; `offered` while the item box screen is open.
    ItemBoxFrame frame(std::uint32_t buttons, std::uint32_t stick_clicks, bool offered, const ItemBoxOptions& options);
    // The same with the presses and releases of this frame given.
    ItemBoxFrame edges(std::uint32_t pressed, std::uint32_t released, bool offered, const ItemBoxOptions& options);
};

}  // namespace zorvik::game
