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
#include "platform/regular_file.h"

namespace zorvik::savedata {

// The most bytes of one save file read into memory: a save's files are
// small, and the cloud carries no larger file either.
inline constexpr std::size_t kLargestSaveFile = 0x1800000;

// The whole file, or none when it cannot be read. Only a regular file of at
// most kLargestSaveFile bytes is read (symbolic links followed), and the
// open never blocks: a FIFO or a device in its place reads as none.
std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

// A file of a save folder as the store reads it: a regular file of at most
// kLargestSaveFile bytes, a symbolic link not followed, never blocking.
vosk::platform::RegularFileRead read_save_file(const std::filesystem::path& path);
// The bytes of a read that succeeded, else none.
std::optional<std::vector<std::uint8_t>> bytes_of(const vosk::platform::RegularFileRead& read);
// Why a read that did not succeed left the file unread, after its name:
// " is a FIFO, not a regular file", " is larger than a save's file can be".
std::string unread_reason(const vosk::platform::RegularFileRead& read);

// Copies one regular file in pieces (any size, one buffer of memory) and
// gives the copy the source's last-write time. A link or any other kind of
// file is refused. On false, error holds the reason.
bool copy_file_bytes(const std::filesystem::path& source, const std::filesystem::path& target, std::string& error,
                     const vosk::platform::CopyControl* control = nullptr);

// folder/PARAM.SFO is a regular file, symbolic links followed.
bool holds_param_sfo(const std::filesystem::path& folder);

}  // namespace zorvik::savedata
