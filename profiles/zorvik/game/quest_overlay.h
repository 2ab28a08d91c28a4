#pragma once

// Which of the game's overlays is in its quest region: features that read
// quest data (monsters, the wait after a quest) first ask this.

#include "runtime/runtime.h"

namespace zorvik::camera {

// The quest overlay "game_task.ovl" is loaded: the player is in a quest.
bool game_task_loaded(const kestle::GuestMemory& memory);

}  // namespace zorvik::camera
