#pragma once

// The marking of key quests in the game's quest lists belongs to the game
// features; the mods layer only calls it. Until those features install their
// marker, no layout is known and nothing is marked.

#include <cstdint>
#include <functional>
#include <span>

namespace zorvik::game {

using KeyQuestMarker = std::function<std::uint64_t(std::span<std::uint8_t> bytes)>;

// Replaces the marker; an empty one restores the default (marks nothing).
void set_key_quest_marker(KeyQuestMarker marker);

// Puts a "*" before every unmarked key quest label of one quest-list file, in
// place and without changing its size; the number of labels marked, 0 when
// the bytes are not a quest list.
std::uint64_t mark_key_quests(std::span<std::uint8_t> bytes);

}  // namespace zorvik::game
