#pragma once

// Always map (game.always_map): the game's check whether the hunter carries
// the map answers yes. Its code words are also the program's proof that the
// loaded executable is the expected build (game_code_matched), which restock
// and loadouts require.

#include <cstdint>

#include "runtime/runtime.h"

namespace zorvik::camera {

inline constexpr std::uint32_t has_map_address = 0x08844604;

// Once at start-up, after the motion map and the call trace.
void prepare_always_map(kestle::Runtime& runtime);

// The executable holds the map check's words.
bool game_code_matched();

}  // namespace zorvik::camera
