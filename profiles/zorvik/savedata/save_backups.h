#pragma once

// Automatic backups of written saves: a copy of the whole save folder in
// stick/PSP/SAVEDATA_BACKUP/<save folder>/<local time>/, at most one per
// minute for the whole process, the twenty newest kept per save folder.

#include <chrono>
#include <filesystem>
#include <functional>

namespace zorvik::savedata {

// Called by the store after each successful write. Failures are logged,
// never reported: the save itself is already written.
void back_up_after_write(const std::filesystem::path& stick, const std::filesystem::path& folder);

// The clocks the backups read: a monotonic one for the spacing, the wall
// clock for the folder names. Tests set their own; an empty member means
// the real clock.
struct BackupClock {
    std::function<std::chrono::steady_clock::time_point()> monotonic;
    std::function<std::chrono::system_clock::time_point()> wall;
};
void set_backup_clock(BackupClock clock);

}  // namespace zorvik::savedata
