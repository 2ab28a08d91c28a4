#pragma once

// The item loadouts screen of the QOL tab, as the game's item box opens it.

#include <string>

#include "profiles/zorvik/game/conveniences/loadouts.h"

namespace zorvik::ui {

// Opens the menu on the QOL tab with the loadouts screen shown; nothing
// while the menu is already open over the game.
void open_loadouts_screen();

// "empty" for a loadout never stored, else "N kind" or "N kinds".
std::string loadout_kinds_text(const game::Loadout& loadout);
// The four loadouts as rows under `title`; the index chosen this frame, or
// -1. In the state's first frame the first row takes the focus.
int choose_loadout(const char* title, bool first);

}  // namespace zorvik::ui
