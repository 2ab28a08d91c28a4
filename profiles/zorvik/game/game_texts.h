#pragma once

// The game's text tables: arrays of u32 offsets relative to the table's own
// start, closed by 0xFFFFFFFF, followed by the texts.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "profiles/zorvik/game/game_memory.h"

namespace zorvik::game {

inline constexpr std::uint32_t text_tables_base = 0x08A40640;

// Four byte loads, little-endian, at any alignment; does not check `contains`.
std::uint32_t read32(const Ram& ram, std::uint32_t address);
// Bytes up to the first zero, the first byte outside memory, or 256 bytes.
std::string read_text(const Ram& ram, std::uint32_t address);

std::optional<std::pair<std::uint32_t, std::uint32_t>> text_table_at(const Ram& ram, std::uint32_t base,
                                                                      std::int32_t index);
std::uint32_t text_count(const Ram& ram, std::uint32_t base, std::int32_t index);
std::string text_entry(const Ram& ram, std::uint32_t base, std::int32_t index, std::uint32_t entry);
std::vector<std::string> text_table(const Ram& ram, std::uint32_t base, std::int32_t index);

std::string equipment_name(const Ram& ram, std::uint8_t kind, std::uint16_t id);
std::vector<std::string> equipment_names(const Ram& ram, std::uint8_t kind);

}  // namespace zorvik::game
