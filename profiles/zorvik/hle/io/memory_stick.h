#pragma once

// The emulated memory stick is a folder of the host. The guest names entries
// below it; whatever it names, the host path used stays inside that folder:
// symbolic links are followed by hand and a path whose resolution leaves the
// folder is refused. Its files are plain host descriptors read and written
// at explicit offsets.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace zorvik {

// The host path inside root that a guest path below the device root names
// ("PSP/SAVEDATA/x"; empty for the device root), with every symbolic link
// resolved. None when root is empty, when a link chain is too long, or when
// the resolved path is not root or below it. Dot-dot components of the guest
// text stop at the device root; those of link targets are followed as the
// host does and must end inside root.
std::optional<std::filesystem::path> confined_host_path(const std::filesystem::path& root,
                                                        std::string_view guest_path);

// An open regular file of the memory stick.
class MemoryStickFile {
public:
    struct Mode {
        bool write = false;
        bool create = false;    // with write: create a missing file
        bool truncate = false;  // with write
        bool append = false;    // with write: every write goes to the end
    };

    struct WriteResult {
        std::uint64_t written = 0;
        int error = 0;  // errno of the failing write; 0 when all was written
    };

    // None when the path cannot be opened so or is not a regular file (a
    // folder, a device, a pipe). A final symbolic link is not followed.
    static std::optional<MemoryStickFile> open(const std::filesystem::path& path, Mode mode);

    MemoryStickFile(MemoryStickFile&& other) noexcept;
    MemoryStickFile& operator=(MemoryStickFile&& other) noexcept;
    MemoryStickFile(const MemoryStickFile&) = delete;
    MemoryStickFile& operator=(const MemoryStickFile&) = delete;
    ~MemoryStickFile();

    // None when the host cannot tell.
    std::optional<std::uint64_t> size() const;
    // Up to out.size() bytes at offset; the count delivered (short at the end
    // of the file or at a read error).
    std::uint64_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // All of data at offset (at the end in append mode), or as much as the
    // host took before it failed.
    WriteResult write_at(std::uint64_t offset, std::span<const std::uint8_t> data);

private:
    MemoryStickFile(int descriptor, bool append) : fd(descriptor), append_mode(append) {}

    int fd = -1;
    bool append_mode = false;
};

}  // namespace zorvik
