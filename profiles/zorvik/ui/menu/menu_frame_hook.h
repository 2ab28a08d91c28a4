#pragma once

// The frame hook's part of the menu, run after each shown game frame's
// events: the notes and prompts of the game features, opening the menu when
// asked (paused, or over the running game), the screenshot binding, and
// ending the run when quitting was chosen.

#include <vector>

#include "profiles/zorvik/game/conveniences/item_box_shortcuts.h"

namespace kestle {
class Runtime;
}

namespace zorvik::ui {

void menu_frame_events(kestle::Runtime& runtime);
// The item box's prompts over the game from the next frame on, and the
// loadouts screen opened when asked.
void show_item_box(const std::vector<game::ItemBoxPrompt>& prompts, bool open_loadouts);

// Chains menu_frame_events after the frame-events probe already installed.
void install_menu_frame_hook();

}  // namespace zorvik::ui
