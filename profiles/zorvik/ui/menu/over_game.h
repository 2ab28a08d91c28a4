#pragma once

// What the interface draws over every shown game frame: button prompts, the
// lock-on ring, notes, banners, the first-start hint, the on-screen
// keyboard, and the menu when it is open over the running game. No
// interface frame at all is begun when nothing is to be shown.

#include <array>
#include <string>

namespace zorvik::ui {

// One call per shown game frame; nothing on a detached layer.
void draw_over_game();

// What the renderer tells the overlays; draw_over_game reads it from the
// attached renderer, tests give their own.
struct OverGameView {
    std::array<float, 4> picture{0, 0, 1, 1};  // fractions of the window
    std::string gpu_problem;
    bool touch_controls = false;
    bool capture_pending = false;
};

// The frame itself; true when a layer frame was begun.
bool draw_over_game_with(const OverGameView& view);

}  // namespace zorvik::ui
