#pragma once

// Developer files read while the game runs (motion rules, the forced-skill
// range): only regular files, and only up to a size that a hand-written file
// never reaches, so a FIFO, a device or a huge file cannot hold the game.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zorvik::game {

inline constexpr std::uintmax_t small_text_file_limit = 1u << 20;

// The whole file, or nothing when it is missing, not a regular file, larger
// than `limit` or unreadable.
std::optional<std::string> read_small_text_file(const std::filesystem::path& path,
                                                std::uintmax_t limit = small_text_file_limit);

}  // namespace zorvik::game
