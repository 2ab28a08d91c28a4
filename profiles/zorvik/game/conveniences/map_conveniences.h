#pragma once

// Monster map, quest skip and restock. Restock and the loadouts are
// offered only in the expected build (game_code_matched) and outside quests.

#include <cstdint>
#include <string>

#include "profiles/zorvik/game/always_map.h"
#include "profiles/zorvik/game/quest_overlay.h"
#include "runtime/runtime.h"

namespace zorvik::camera {

void monster_map_frame(kestle::GuestMemory& memory, bool on);
void quest_skip_frame(kestle::GuestMemory& memory, bool enabled, bool select_held);
// The village item box screen is open.
bool restock_offered(const kestle::GuestMemory& memory);
// The note to show; empty when nothing was asked or done.
std::string restock_frame(kestle::GuestMemory& memory, bool requested);

// Forgets the run's state (counters, the test switch).
void reset_map_conveniences();

}  // namespace zorvik::camera
