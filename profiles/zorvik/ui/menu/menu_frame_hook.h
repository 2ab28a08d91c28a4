#pragma once

// The frame hook's part of the menu, run after each shown game frame's
// events: opening the menu when asked (paused, or over the running game),
// the screenshot binding, and ending the run when quitting was chosen.

namespace kestle {
class Runtime;
}

namespace zorvik::ui {

void menu_frame_events(kestle::Runtime& runtime);

// Chains menu_frame_events after the frame-events probe already installed.
void install_menu_frame_hook();

}  // namespace zorvik::ui
