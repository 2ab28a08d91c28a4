#pragma once

// The checks behind the saves screens: whether a folder the user offers can
// be imported as the game's save, the search for such folders, and a short
// summary of a folder. Synchronous; they read the file system and nothing else.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/savedata/aes128.h"

namespace zorvik::savedata {

struct SaveCheck {
    std::filesystem::path folder;
    std::string name;     // SAVEDATA_DIRECTORY when PARAM.SFO names one, else the folder's own name
    std::string problem;  // empty when the folder can be imported, else the sentence the screens show
    bool other_game = false;

    bool ok() const { return problem.empty(); }
};

struct FolderSummary {
    bool exists = false;
    std::uint64_t total_bytes = 0;
    std::chrono::system_clock::time_point newest_write{};  // zero when no write time was read
};

// The regular files directly in the folder.
FolderSummary summarize_folder(const std::filesystem::path& folder);
// Callers pass game_key(); modes 3 and 5 cannot be checked without it.
SaveCheck check_save_folder(const std::filesystem::path& folder, const std::optional<Block>& key);
// The chosen folder itself when it is a save; else the save folders directly
// in chosen, chosen/SAVEDATA or chosen/PSP/SAVEDATA (the first that has any),
// in path order, names beginning with '.' left out. A later folder that
// names the same game save as an earlier one carries a problem: one save is
// never offered twice.
std::vector<SaveCheck> find_saves(const std::filesystem::path& chosen, const std::optional<Block>& key);

}  // namespace zorvik::savedata
