#pragma once

// The texts of the save import screens that depend on counts: the line on
// saves of other games, the import button's label and description, and a
// folder's summary.

#include <cstdint>
#include <string>

#include "profiles/zorvik/savedata/save_checks.h"

namespace zorvik::ui {

// "1 save belongs to other games and is left out.", "3 saves belong ... are ...".
std::string other_games_text(std::uint64_t count);
// For `importable` saves (at least one), `replacing` of which replace a save.
std::string import_button_label(std::uint64_t importable, std::uint64_t replacing);
std::string import_button_description(std::uint64_t importable, std::uint64_t replacing);
// "Saved <date time>, <size>", or "None" for a folder that does not exist.
std::string summary_text(const savedata::FolderSummary& summary);

}  // namespace zorvik::ui
