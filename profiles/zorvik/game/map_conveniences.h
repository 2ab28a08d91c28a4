#pragma once

// Always map, monster map, quest skip and restock. The always-map check of
// the game's code is also the proof that this is the expected build, which
// restock and the loadouts require.

#include <cstdint>
#include <string>

#include "runtime/runtime.h"

namespace zorvik::camera {

// Start-up: checks the map function and registers "zorvik_has_map" there.
void prepare_always_map(kestle::Runtime& runtime);
void has_map_hook(kestle::Runtime& runtime, kestle::AllegrexContext& ctx);
bool game_code_matched();

// The quest overlay (game_task.ovl) is loaded: the player is in a quest.
bool game_task_loaded(const kestle::GuestMemory& memory);

void monster_map_frame(kestle::GuestMemory& memory, bool on);
void quest_skip_frame(kestle::GuestMemory& memory, bool enabled, bool select_held);
// The village item box screen is open.
bool restock_offered(const kestle::GuestMemory& memory);
// The note to show; empty when nothing was asked or done.
std::string restock_frame(kestle::GuestMemory& memory, bool requested);

// Forgets the run's state (the matched build, counters, the test switch).
void reset_map_conveniences();

}  // namespace zorvik::camera
