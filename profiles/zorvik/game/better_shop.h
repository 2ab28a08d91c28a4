#pragma once

// Better Shop: while the lobby module is loaded, its shop's five item lists
// become one list of every item of the five plus three more; turning the
// setting off puts the game's lists back exactly.

#include <array>
#include <cstdint>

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

}  // namespace zorvik::game
