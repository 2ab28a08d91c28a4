#pragma once

// The frame hook's share of the item, map, shop, marker, look and HUD
// features, in the order the flip runs them.

#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/game/conveniences/item_box_shortcuts.h"

#include "runtime/runtime.h"

namespace zorvik::game {

// At start-up: the features below learn of the conveniences that follow
// them (HUD hiding is told when the free camera flies).
void install_conveniences();
// Once per flip on the emulation thread.
void convenience_frame(kestle::Runtime& runtime);
// The latest note these features asked to show (restock, loadouts), taken once.
std::optional<std::string> take_convenience_note();
// The item box's prompts of the last flip, empty while it is closed.
const std::vector<ItemBoxPrompt>& item_box_prompts();
// Square was let go at the item box since the last call: the loadouts
// screen is wanted.
bool take_loadouts_screen_request();

}  // namespace zorvik::game
