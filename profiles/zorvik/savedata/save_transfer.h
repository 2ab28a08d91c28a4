#pragma once

// Whole save folders moved for the saves screens: import of one checked
// folder as the game's save (the save it replaces is moved aside, never
// deleted), export of the game's saves into a new folder, and backups into
// a chosen folder. Each returns a record whose message the screens show as
// it stands; none throws for a file-system error. Symbolic links inside a
// save folder are never copied.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_copy.h"
#include "profiles/zorvik/savedata/save_checks.h"

namespace zorvik::savedata {

struct ImportResult {
    bool ok = false;
    std::string message;
    std::filesystem::path folder;       // stick/PSP/SAVEDATA/<name>
    std::filesystem::path replaced_in;  // where the earlier save now lies; empty when none
};

struct ExportResult {
    bool ok = false;
    std::string message;
    std::filesystem::path folder;
    std::vector<std::string> saves;  // in the order of the game save names
};

struct BackupResult {
    bool ok = false;
    std::string message;
    std::filesystem::path folder;
    std::vector<std::string> saves;
};

// The game save names present under stick/PSP/SAVEDATA, in table order.
std::vector<std::string> saves_to_back_up(const std::filesystem::path& stick);
// Those of them that already exist in the backup folder.
std::vector<std::string> backup_conflicts(const std::filesystem::path& stick, const std::filesystem::path& target);
// base/.backup/<time>, made unique.
std::filesystem::path backup_directory(const std::filesystem::path& base, std::chrono::system_clock::time_point time);
// base/<time> made unique with a time; base itself without.
std::filesystem::path backup_folder(const std::filesystem::path& base,
                                    std::optional<std::chrono::system_clock::time_point> time);

// Each copy reports its pieces to `control` when given; they touch only the
// folders named and lock what they share, so a screen may run them on a
// thread of their own.
BackupResult back_up_saves(const std::filesystem::path& stick, const std::filesystem::path& target, bool replace,
                           const vosk::platform::CopyControl* control = nullptr);
ExportResult export_saves(const std::filesystem::path& stick, const std::filesystem::path& destination,
                          std::chrono::system_clock::time_point time,
                          const vosk::platform::CopyControl* control = nullptr);
// The screens pass backup_directory(stick/PSP/SAVEDATA, now) as replaced_dir.
// One recoverable change (platform/folder_change.h): its journal
// PSP/SAVEDATA/.import-<name>.vosk-journal is written before the copy is
// staged in .import-<name>, and decided once the copy is whole, before the
// current save moves aside. The folder is checked again first.
ImportResult import_save(const SaveCheck& check, const std::filesystem::path& stick,
                         const std::filesystem::path& replaced_dir,
                         const vosk::platform::CopyControl* control = nullptr);

// Settles an import a killed run left: a decided one is finished (or undone
// when it cannot be), anything staged before that is removed and the save
// there stays; so is a marked copy of the earlier, marker-based import.
// Part of finish_pending_saves.
void finish_pending_imports(const std::filesystem::path& stick);

}  // namespace zorvik::savedata
