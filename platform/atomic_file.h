#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vosk::platform {

// Writes a file so that readers see the old contents or the new ones whole,
// never a mix: the bytes go to "<target><suffix>" beside the target (a stale
// temp or a symbolic link there is removed first, never followed), are
// flushed and synced, the close is checked, the temp is renamed over the
// target and the folder is synced. On any failure the temp is removed, the
// target is left as it was, and `error` (when given) says what failed.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::filesystem::path target, std::string suffix = ".part");
    ~AtomicFileWriter();  // an uncommitted writer removes its temp
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool open(std::string* error = nullptr);
    bool write(const void* data, std::size_t size, std::string* error = nullptr);
    bool write(std::string_view bytes, std::string* error = nullptr) { return write(bytes.data(), bytes.size(), error); }
    // Leaves a hole of `size` zero bytes at the append position (a sparse
    // copy writes no blocks for runs of zeros).
    bool skip(std::size_t size, std::string* error = nullptr);
    // Overwrites bytes already written at `offset` of the temp (a header
    // whose sizes are known only at the end); the append position stays.
    bool write_at(std::size_t offset, const void* data, std::size_t size, std::string* error = nullptr);
    // Flushes, syncs and closes the temp but leaves it under its temp name,
    // so that it can be checked before commit() moves it into place.
    bool finish(std::string* error = nullptr);
    bool commit(std::string* error = nullptr);
    void abandon();
    // After finish(): the temp becomes the caller's (see rename_into_place);
    // the writer no longer removes it. Returns its path.
    std::filesystem::path release();

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temp_path() const { return temp_; }

private:
    bool fail(std::string* error, const std::string& what);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool created_ = false;
    bool finished_ = false;
    bool hole_at_end_ = false;
};

// The whole file in one call.
bool write_file_atomic(const std::filesystem::path& target, std::string_view bytes, std::string* error = nullptr,
                       const std::string& suffix = ".part");

// Makes the renames and removals inside a folder durable; a folder that
// cannot be opened is left as it is.
void sync_folder(const std::filesystem::path& folder);
// Moves a finished temp over its target and syncs the folder; used to
// switch several files whose temps were all synced first. On failure the
// temp stays where it is, so the switch can be finished later.
bool rename_into_place(const std::filesystem::path& temp, const std::filesystem::path& target,
                       std::string* error = nullptr);
// Removes one file (a missing file is no error) and syncs its folder.
bool remove_file_synced(const std::filesystem::path& path, std::string* error = nullptr);

// Test seam: called before each step ("open", "write", "sync", "close",
// "rename", "remove") with the target; returning false makes that step fail as the
// system call would. Empty in normal runs.
using AtomicWriteFault = std::function<bool(std::string_view step, const std::filesystem::path& target)>;
void set_atomic_write_fault(AtomicWriteFault fault);
// True unless a planted fault refuses the step (errno is then EIO); the
// other writers of platform/ go through it too.
bool atomic_step_allowed(std::string_view step, const std::filesystem::path& target);

}  // namespace vosk::platform
