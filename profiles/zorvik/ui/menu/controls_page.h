#pragma once
// The pieces of the Controls tab that other files and the tests reach: the
// Lock-on help, the defaults restore, and the sub-screens the page opens.

#include <string>

#include "profiles/zorvik/input/layout.h"

namespace zorvik::ui {

// The Lock-on row's help, with the action's bindings on both devices.
std::string lock_on_help(const input::Layout& layout);
// Every control setting but the chord window, lock-on, the HUD switch, the
// own presets and the touch placements back to the defaults; forced keys stay.
void restore_control_defaults(std::string& message);

// The "Controllers" rows at the top of the page (their screen is one of the
// pages' screens, controllers_screen).
void controllers_rows();

void open_touch_editor();

}  // namespace zorvik::ui
