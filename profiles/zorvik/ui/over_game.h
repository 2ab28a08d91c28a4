#pragma once

// What the interface draws over every shown game frame. So far the
// on-screen keyboard of the game's name entry, which runs while the game
// keeps flipping frames behind it.

namespace zorvik::ui {

// One interface frame over the game when something is to be shown; nothing
// on a detached layer. The frame hook calls it before presenting.
void draw_over_game();

}  // namespace zorvik::ui
