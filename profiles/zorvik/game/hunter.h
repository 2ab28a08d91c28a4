#pragma once

// The loaded hunter: name, look, worn armor and carried weapon.

#include <cstdint>
#include <optional>
#include <string>

#include "profiles/zorvik/game/equipment_kinds.h"
#include "profiles/zorvik/game/game_memory.h"

namespace zorvik::game {

// UTF-8; full-width ASCII forms and the ideographic space read as ASCII.
std::string hunter_name(const Ram& ram);
bool character_loaded(const Ram& ram);
std::optional<Look> hunter_look(const Ram& ram);
std::optional<Piece> worn_armor(const Ram& ram, std::uint8_t part);
std::optional<Piece> carried_weapon(const Ram& ram);

}  // namespace zorvik::game
