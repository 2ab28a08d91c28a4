#pragma once

// File access shared by the store, the backups and the folder operations.
// Every write goes to the name with ".tmp" appended, is synced and renamed
// over the target, so a reader sees the old file or the new one whole.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_copy.h"

namespace zorvik::savedata {

// The whole file, or none when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

// Copies one regular file in pieces (any size, one buffer of memory) and
// gives the copy the source's last-write time. A link or any other kind of
// file is refused. On false, error holds the reason.
bool copy_file_bytes(const std::filesystem::path& source, const std::filesystem::path& target, std::string& error,
                     const vosk::platform::CopyControl* control = nullptr);

// How the folder operations treat one entry of a save folder: a regular
// file is copied; a folder, a link to one, or a link or special file under
// one of the store's own names (pictures, sound) is left out; anything else
// is a data file that no copy can take (a link, a FIFO, a device).
enum class SaveEntry { file, left_out, odd };
SaveEntry classify_save_entry(const std::filesystem::path& entry);

// folder/PARAM.SFO is a regular file, symbolic links followed.
bool holds_param_sfo(const std::filesystem::path& folder);

}  // namespace zorvik::savedata
