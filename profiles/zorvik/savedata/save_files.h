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

// folder/PARAM.SFO is a regular file, symbolic links followed.
bool holds_param_sfo(const std::filesystem::path& folder);

}  // namespace zorvik::savedata
