#pragma once

// Two conveniences that edit the game's lists in place. Better Shop: while
// the lobby module is loaded, its shop's five item lists become one list of
// every item of the five plus three more; turning the setting off puts the
// game's lists back exactly. Key-quest stars: a "*" before the title of
// every key quest of a quest-list file of the game's data archive, edited as
// the game reads it; the mods layer calls it through its marker seam.

#include <array>
#include <cstdint>
#include <span>

#include "runtime/guest_memory.h"

namespace zorvik::game {

class BetterShop {
public:
    void update(kestle::GuestMemory& memory, bool enabled);
    bool applied() const { return applied_; }

private:
    std::array<std::uint8_t, 352> saved_{};
    std::array<std::uint8_t, 352> written_{};
    bool applied_ = false;
};

// The process-wide shop, once per frame with game.better_shop.
void better_shop_frame(kestle::GuestMemory& memory, bool enabled);
BetterShop& better_shop();

// The number of titles marked; 0, with the bytes unchanged, when they are
// not a quest list or any key quest title has no room for the star.
std::uint64_t mark_key_quest_titles(std::span<std::uint8_t> bytes);

}  // namespace zorvik::game
