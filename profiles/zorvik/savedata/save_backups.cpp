/*
 * Copies a save folder into a new folder named by the time, then deletes the oldest copies beyond
 * the limit. back_up_after_write runs the steps in order: spacing check, target folder, free space
 * check against tree_bytes, copy_tree, and prune only once the copy is whole. One BackupState
 * holds the clocks and the time of the last backup; its mutex is held for the whole backup, so
 * backups run one at a time.
 */
#include "profiles/zorvik/savedata/save_backups.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/text_helpers.h"
#include "profiles/zorvik/savedata/save_files.h"
#include "profiles/zorvik/savedata/save_text.h"

namespace zorvik::savedata {
namespace {

namespace fs = std::filesystem;

constexpr auto kSpacing = std::chrono::seconds(60);
constexpr std::size_t kKept = 20;

// The mutex guards both other members. The spacing is shared by all save folders, since there is
// one last time, not one per folder.
struct BackupState {
    std::mutex mutex;
    BackupClock clock;
    std::optional<std::chrono::steady_clock::time_point> last;  // none until the first backup of the run
};

BackupState& backup_state() {
    static BackupState state;
    return state;
}

// Copies the folder's files and subfolders; symbolic links are skipped, so
// a backup never copies what lies outside the save.
bool copy_tree(const fs::path& source, const fs::path& target, std::string& error) {
    std::error_code ec;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        // The status of the entry itself, not of a link's target, so a link matches neither branch
        // below.
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        const fs::path destination = target / it->path().filename();
        if (fs::is_directory(status)) {
            fs::create_directories(destination, ec);
            if (ec) break;
            if (!copy_tree(it->path(), destination, error)) return false;
        } else if (fs::is_regular_file(status)) {
            if (!copy_file_bytes(it->path(), destination, error)) return false;
        }
    }
    // A failure to open or advance the listing ends the loop and lands here; the deeper calls have
    // already filled in error themselves.
    if (ec) error = ec.message();
    return !ec;
}

// An error ends the walk and returns the sum so far, so the result can be too low; copy_tree still
// reports its own failures.
std::uint64_t tree_bytes(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        total += vosk::platform::bytes_to_copy(it->path());
    return total;
}

void prune(const fs::path& parent) {
    std::vector<fs::path> backups;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (it->is_directory(entry_ec)) backups.push_back(it->path());
    }
    if (backups.size() <= kKept) return;
    // Path order stands for age here, so the names from timestamp_for_path must sort in time
    // order. With 22 backups the loop removes indexes 0 and 1 and stops at 2, because 2 + 20 is
    // not below 22.
    std::sort(backups.begin(), backups.end());
    for (std::size_t i = 0; i + kKept < backups.size(); ++i) {
        std::error_code ignored;
        fs::remove_all(backups[i], ignored);
    }
}

}  // namespace

void set_backup_clock(BackupClock clock) {
    auto& state = backup_state();
    std::lock_guard lock(state.mutex);
    state.clock = std::move(clock);
}

void back_up_after_write(const fs::path& stick, const fs::path& folder) {
    auto& state = backup_state();
    std::lock_guard lock(state.mutex);
    // Both clocks are called with the mutex held, so a replacement clock must not call
    // set_backup_clock.
    const auto now = state.clock.monotonic ? state.clock.monotonic() : std::chrono::steady_clock::now();
    // With a last backup at 100 s, a write at 159 s is skipped and one at 160 s is copied. A
    // skipped write is not queued; its content is copied only by a backup after some later write.
    if (state.last && now - *state.last < kSpacing) return;

    const auto wall = state.clock.wall ? state.clock.wall() : std::chrono::system_clock::now();
    const fs::path parent = stick / "PSP" / "SAVEDATA_BACKUP" / folder.filename();
    const fs::path target = parent / timestamp_for_path(wall);
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec || !fs::is_directory(target, ec)) return;

    std::string error = vosk::platform::space_problem(target, tree_bytes(folder));
    if (!error.empty() || !copy_tree(folder, target, error)) {
        std::cerr << "[savedata] no backup made in " << printable_path(target) << ": " << printable(error) << '\n';
        return;
    }
    // Set only after a full copy, so a failed attempt does not use up the minute. The value is the
    // time the backup began, not when it ended.
    state.last = now;
    prune(parent);
}

}  // namespace zorvik::savedata
