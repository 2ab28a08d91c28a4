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

namespace zorvik::savedata {

// The whole file, or none when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);
bool write_file_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                      std::string* error = nullptr);

// Copies one regular file through write_file_bytes and gives the copy the
// source's last-write time when it can be read. On false, error holds the
// system's text.
bool copy_file_bytes(const std::filesystem::path& source, const std::filesystem::path& target, std::string& error);

// folder/PARAM.SFO is a regular file, symbolic links followed.
bool holds_param_sfo(const std::filesystem::path& folder);

}  // namespace zorvik::savedata
