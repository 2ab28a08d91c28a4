#pragma once

// The process's shared save state: where the emulated memory stick lies and
// the game key the game itself last passed. Safe to use from any thread
// (cloud sync reads both from its job thread).

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "profiles/zorvik/savedata/aes128.h"

namespace zorvik::savedata {

void set_memory_stick(const std::filesystem::path& root);
// Empty until set_memory_stick.
std::filesystem::path memory_stick();

// Kept only for one of the game's own save names and a key that is not all
// zero; the last such key wins and is kept for the run.
void remember_game_key(std::string_view game_name, const Block& key);
std::optional<Block> game_key();

// Held by an import while it changes the save area and by every write of a
// save, so that a game saving while a large import copies off the frame
// waits for it instead of writing into a folder that is moving.
std::mutex& save_area_mutex();

}  // namespace zorvik::savedata
