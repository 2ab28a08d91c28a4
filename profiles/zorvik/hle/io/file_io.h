#pragma once

// The PSP file manager and disc drive as the game sees them: paths on the
// disc are served read-only from the user's disc image, paths on the memory
// stick from a host folder that nothing the guest names can leave, and reads
// inside the game's data archive may be answered by the mods service.
// Emulation thread only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/iso_image.h"
#include "profiles/zorvik/hle/io/memory_stick.h"

namespace zorvik {

class HleRegistrar;

// PSP file-system result codes: 0x80010000 + error number.
namespace io_error {
inline constexpr std::uint32_t io_failure = 0x80010005;
inline constexpr std::uint32_t no_such_file = 0x80010002;
inline constexpr std::uint32_t bad_descriptor = 0x80010009;
inline constexpr std::uint32_t already_exists = 0x80010011;
inline constexpr std::uint32_t no_such_device = 0x80010013;
inline constexpr std::uint32_t invalid_argument = 0x80010016;
inline constexpr std::uint32_t no_space = 0x8001001C;
inline constexpr std::uint32_t read_only = 0x8001001E;
}  // namespace io_error

// PSP open flags that this emulation reads.
namespace open_flag {
inline constexpr int write = 0x2;
inline constexpr int append = 0x100;
inline constexpr int create = 0x200;
inline constexpr int truncate = 0x400;
}  // namespace open_flag

enum class OpenFileKind : std::uint32_t {
    disc_file = 0,
    memory_stick_file = 1,
    folder = 2,  // on the disc or the memory stick; holds a descriptor only
};

// One entry of a folder listing, as sceIoDread reports it.
struct FolderEntry {
    std::string name;
    bool directory = false;
    std::uint64_t size = 0;
    std::uint32_t sector = 0;  // disc entries: the first sector; 0 on the memory stick
};

struct OpenFile {
    OpenFileKind kind = OpenFileKind::disc_file;
    std::string path;             // as the game passed it, for traces
    std::uint64_t start = 0;      // disc files: the first byte's offset in the image
    std::uint64_t size = 0;       // as the game sees it
    std::uint64_t position = 0;
    std::optional<MemoryStickFile> stream;  // memory-stick files only
    bool in_archive = false;      // starts inside the game's data archive
    std::uint64_t archive_offset = 0;
    std::vector<FolderEntry> listing;  // folders: taken when opened
    std::size_t next_entry = 0;        // folders: the entry the next read reports
};

namespace psp_device {
inline constexpr int disc = 0;
inline constexpr int memory_stick = 1;
inline constexpr int other = 2;
}  // namespace psp_device

struct PspPath {
    int device = psp_device::other;
    std::string path;  // below the device: components joined by '/', no leading '/'
};

struct IoState {
    std::unique_ptr<IsoImage> disc;
    std::filesystem::path memory_stick_root;
    std::map<std::uint32_t, OpenFile> files;
    std::uint32_t next_fd = 3;  // 0, 1 and 2 are never handed out; never reused
    int umd_callback = 0;       // the callback the game registered for disc changes
};

IoState& io_state();

// Opens the disc image (its errors stop the start-up), takes the memory-stick
// folder, attaches the disc to the mods service and binds the handlers of
// "IoFileMgrForUser" and "sceUmdUser". An empty disc path runs without a disc.
void register_io(HleRegistrar& registrar, const std::filesystem::path& disc_path,
                 const std::filesystem::path& memory_stick);

// A descriptor, or a PSP error code (as int).
std::int32_t open_file(const std::string& path, int flags);
// Reads at an absolute offset without moving the file's position; the count
// read, 0 for an unknown descriptor or a folder.
std::uint64_t read_open_file(std::uint32_t descriptor, std::uint64_t offset, std::uint8_t* buffer,
                             std::uint64_t count);

// "device:rest"; no colon means the disc. Dot-dot stops at the device root.
PspPath parse_psp_path(std::string_view text);
// The host path of a path below ms0, inside the memory-stick folder with its
// symbolic links resolved; none when it would lead outside.
std::optional<std::filesystem::path> memory_stick_path(std::string_view path);
// "sce_lbn<sector>_size<bytes>", each number decimal or 0x-hexadecimal, in
// any letter case: (sector, size).
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_raw_sector_path(std::string_view path);
// ZORVIK_TRACE_IO is set (read once).
bool trace_io();

}  // namespace zorvik
