#pragma once

// Which of the game's model files shows which equipment piece, and back.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "profiles/zorvik/game/equipment_kinds.h"
#include "profiles/zorvik/game/game_memory.h"

namespace zorvik::game {

using ModelRange = std::pair<std::uint16_t, std::uint16_t>;  // start, count

std::optional<std::uint16_t> armor_model(const Ram& ram, std::uint8_t part, std::uint16_t id, Sex sex);
bool wearable_by(const Ram& ram, std::uint8_t part, std::uint16_t id, Sex sex);
std::optional<ModelRange> armor_model_range(const Ram& ram, Sex sex, std::uint8_t part);
std::optional<std::uint16_t> inner_wear_model(const Ram& ram, std::uint8_t part, Look look);
std::optional<std::uint16_t> weapon_model(const Ram& ram, std::uint8_t kind, std::uint16_t id);
std::optional<ModelRange> weapon_model_range(const Ram& ram, std::uint8_t kind);

std::optional<std::uint32_t> model_file(const Ram& ram, Piece piece, Look look);
std::optional<FileModel> file_model(const Ram& ram, std::uint32_t file);
// "Name", "Name and N more", or empty when no piece uses the model.
std::string pieces_with_model(const Ram& ram, std::uint8_t kind, Sex sex, bool armor, std::uint16_t model);
std::string describe_file(const Ram& ram, std::uint32_t file);

}  // namespace zorvik::game
