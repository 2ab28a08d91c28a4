#pragma once

// Installing a checked pack: a background copy into a staging folder
// ".incomplete-<time stamp>" inside the textures root, then a rename into
// <root>/<disc id> with the pack that was there moved to
// <root>/.backup/<time stamp>/<disc id>. Nothing here deletes a pack: only
// staging folders are ever removed. Copy and installation are one
// recoverable change (platform/folder_change.h) whose journal sits beside the
// staging folder: begun when the copy starts, decided when it is installed.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/free_path.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack_location.h"

namespace zorvik::gpu {

// Local time to the second as "%Y-%m-%d_%H-%M-%S".
std::string path_time_stamp(std::chrono::system_clock::time_point time);

// free_path(root / ".backup", path_time_stamp(now)); creates nothing.
std::filesystem::path texture_pack_backup_directory(const std::filesystem::path& root,
                                                    std::chrono::system_clock::time_point now);

// One background copy at a time. Every operation is called from one thread
// (the menu's); the copy thread publishes through `state`, `progress` and
// `error`.
class TexturePackCopy {
public:
    enum class State : u32 { idle = 0, copying = 1, done = 2, failed = 3, cancelled = 4 };

    struct Progress {
        u64 bytes_done = 0;
        u64 bytes_total = 0;
        u64 files_done = 0;
        u64 files_total = 0;
        std::string current;  // relative name of the file being copied
    };

    TexturePackCopy() = default;
    TexturePackCopy(const TexturePackCopy&) = delete;
    TexturePackCopy& operator=(const TexturePackCopy&) = delete;
    // Tells a running copy to stop and waits for it.
    ~TexturePackCopy();

    // Copies `check.root` into a new staging folder in `destination`, after
    // waiting for an earlier copy and removing the unfinished copies left
    // there. A thread that cannot start ends the copy as `failed` with the
    // system's error.
    void start(const TexturePackCheck& check, const std::filesystem::path& destination);

    State state() const { return state_.load(); }
    Progress progress() const;
    // Set before the state turns `failed`.
    std::string error() const;
    void cancel() { cancel_.store(true); }
    void join();

    // The staging folder of the current or last copy; read once it has ended.
    std::filesystem::path staging;

    // Test seam: runs on the copy thread after each copied file. Empty in
    // normal runs; set before `start`.
    std::function<void()> after_each_file;

private:
    void run(const std::filesystem::path& root);
    void copy_files(const std::filesystem::path& root, std::string& error);

    std::thread thread_;
    std::atomic<State> state_{State::idle};
    std::atomic<bool> cancel_{false};
    mutable std::mutex mutex_;
    Progress progress_;
    std::string error_;
};

// Puts `staged` in place of root/disc_id, first moving what is there to
// backup/disc_id (`moved_to`). False with `error` when that fails: then
// nothing moved, or the old pack is back (moved_to empty), or, when even the
// move back failed, it stays in the backup folder, `moved_to` names it and
// `error` says where it is. Removes nothing.
bool install_staged_texture_pack(const std::filesystem::path& staged, const std::filesystem::path& root,
                                 const std::string& disc_id, const std::filesystem::path& backup,
                                 std::filesystem::path& moved_to, std::string& error);

// Where a pack file with this relative name goes in the staging folder;
// empty when the name would land outside it (empty, rooted, or with a ".."
// part).
std::filesystem::path staged_copy_target(const std::filesystem::path& staging, const std::string& relative);

// Test seam: when set and it answers true for (from, to), that rename of the
// installation fails as if the system had refused it (the folder change's
// seam). Empty in normal runs.
using TexturePackRenameFault = std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>;
void set_texture_pack_rename_fault(TexturePackRenameFault fault);

// Removes a staging folder (a name beginning ".incomplete-") with everything
// in it, and its journal; any other path is left alone, and so is a staged
// copy whose installation was decided (settling finishes that one).
void discard_staged_texture_pack(const std::filesystem::path& staged);

// At start-up, before the pack is opened: finishes or undoes an installation
// that a kill cut short (the old pack or the new one ends up in place) and
// removes unfinished copies.
void settle_texture_pack_installs(const std::filesystem::path& textures_root);

}  // namespace zorvik::gpu
