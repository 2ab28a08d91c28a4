#pragma once

// The start-up's choice of data folder (and the data-folder actions that end
// the run) and of the game files it plays from: the command line, then
// ZORVIK_GAME_DIR, then a "game" folder next to the executable, then the
// installation in the data folder, which the setup screens create when there
// is none.

#include <filesystem>
#include <optional>

#include "profiles/zorvik/startup/command_line.h"

namespace zorvik::startup {

struct GameFiles {
    std::filesystem::path executable;    // EBOOT.ELF; checked later by the entry point
    std::filesystem::path disc_image;    // empty when there is none
    std::filesystem::path memory_stick;  // the folder behind ms0:
};

// Fixes the data folder for the run, reports it with "[data] ", checks it
// for writing and runs --copy-user-data. -1: go on starting; otherwise the
// exit code of the run.
int choose_data_folder(const LaunchOptions& options);

// --install image.iso: sets up into the data folder without screens; the
// exit code.
int install_from_image(const LaunchOptions& options);

// Nothing means the run ends with exit code 1 (the user was told why).
std::optional<GameFiles> find_game_files(const LaunchOptions& options);

// A folder's EBOOT.ELF, disc.iso (cleared, with a warning, when missing)
// and ms0.
GameFiles game_files_in(const std::filesystem::path& folder);

// Both EBOOT.ELF and disc.iso are present (links not followed).
bool holds_game_files(const std::filesystem::path& folder);

}  // namespace zorvik::startup
