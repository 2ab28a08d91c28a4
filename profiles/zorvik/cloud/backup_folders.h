#pragma once

// Folders that keep what a synchronisation replaced, and the stage a
// download is built in. Names carry the time and a number that keeps two
// folders made in the same millisecond apart.

#include <cstddef>
#include <filesystem>
#include <string>

namespace zorvik::cloud {

// parent / (name + "-" + N) for the first N from 0 that did not exist yet.
std::filesystem::path create_unique_directory(const std::filesystem::path& parent, const std::string& name);
// Milliseconds since 1970-01-01 00:00 UTC, in decimal.
std::string timestamp_text();

inline constexpr std::size_t kKeptCloudBackups = 10;

// Keeps the newest `keep` of the "before-upload-" and "before-download-"
// folders in a backups folder and removes older ones; `keep_always` (the
// folder just made) is never removed, whatever the clock did. Failures only
// log: a backup that could not be pruned never stops a synchronisation.
void prune_cloud_backups(const std::filesystem::path& backups, const std::filesystem::path& keep_always,
                         std::size_t keep = kKeptCloudBackups);

}  // namespace zorvik::cloud
