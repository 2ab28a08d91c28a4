#pragma once

// Key-quest stars: a "*" before the title of every key quest of one
// quest-list file of the game's data archive, edited in place as the game
// reads it. The mods layer calls it through its marker seam.

#include <cstdint>
#include <span>

namespace zorvik::game {

// The number of titles marked; 0, with the bytes unchanged, when they are
// not a quest list or any key quest title has no room for the star.
std::uint64_t mark_key_quest_titles(std::span<std::uint8_t> bytes);

}  // namespace zorvik::game
