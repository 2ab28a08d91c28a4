#pragma once

// Copying files of any size in pieces: memory stays at one buffer whatever
// the size, runs of zeros stay holes, and a caller on another thread can
// show progress and stop the copy between two pieces.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vosk::platform {

inline constexpr std::size_t kCopyPiece = 1 << 20;

struct CopyControl {
    // Called after each piece with the bytes of that piece.
    std::function<void(std::uint64_t bytes)> progress;
    // Checked before each piece; set, the copy fails with "cancelled".
    const std::atomic<bool>* cancel = nullptr;
};

// Copies one regular file (a symbolic link or any other kind is refused)
// through an AtomicFileWriter with `suffix`, then gives the copy the
// source's last-write time. On false, `error` holds the system's text.
bool copy_file_in_pieces(const std::filesystem::path& source, const std::filesystem::path& target,
                         std::string& error, const CopyControl* control = nullptr,
                         const std::string& suffix = ".part");

// Bytes a copy of the regular file takes on disk at most: its size, or less
// for a sparse file; 0 when it cannot be read.
std::uint64_t bytes_to_copy(const std::filesystem::path& file);

// Bytes free for this user on the volume of `folder`, or of its nearest
// existing ancestor; none when the system cannot tell.
std::optional<std::uint64_t> free_space(const std::filesystem::path& folder);

// The check every copy makes before it starts: empty when `needed` bytes fit
// at `folder` (or the free space is unknown), else the sentence to show.
std::string space_problem(const std::filesystem::path& folder, std::uint64_t needed);

}  // namespace vosk::platform
