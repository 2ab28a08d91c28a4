#pragma once

// The file routines of capture, the baseline and the backups. Reads refuse
// symbolic links and files above 24 MiB; writes refuse a symbolic link at the
// target and go through a synced temp name renamed into place, so a crash
// leaves the old file or the new one, never half of one.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "profiles/zorvik/cloud/snapshot.h"

namespace zorvik::cloud {

std::vector<std::uint8_t> read_save_file(const std::filesystem::path& path);
void write_save_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// Every file of the snapshot below the folder (its "/" makes the subfolder).
// The first failure ends it; files written before stay.
void write_snapshot_files(const std::filesystem::path& folder, const Snapshot& snapshot);

// Throws "Refusing a symbolic link in save data." for a link at the path;
// a missing path is fine.
void refuse_symbolic_link(const std::filesystem::path& path);

}  // namespace zorvik::cloud
