/*
 * Reads and writes whole save files for the snapshot code, turning a failed read or write into an
 * exception. Both directions look for a symbolic link at the path before anything else, and
 * writing a snapshot is a loop over the single-file writer.
 */
#include "profiles/zorvik/cloud/save_file_routines.h"

#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace zorvik::cloud {

namespace fs = std::filesystem;

void refuse_symbolic_link(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // A missing path may set ec as well; it passes here so that a new file can be written.
    if (ec && status.type() != fs::file_type::not_found) throw fs::filesystem_error("symlink_status", path, ec);
    if (status.type() == fs::file_type::symlink) throw std::runtime_error("Refusing a symbolic link in save data.");
}

std::vector<std::uint8_t> read_save_file(const fs::path& path) {
    refuse_symbolic_link(path);
    // Not blocking and within the bound even when a FIFO or a link took the
    // file's place after the look.
    using Status = vosk::platform::RegularFileRead::Status;
    const vosk::platform::RegularFileRead file =
        vosk::platform::read_regular_file(path, kMaxLength, vosk::platform::Links::refuse);
    if (file.status == Status::too_large) throw std::runtime_error("Save file is too large.");
    if (file.status == Status::not_regular && file.kind == "a symbolic link")
        throw std::runtime_error("Refusing a symbolic link in save data.");
    // Thrown with an error code, unlike the failures around it, so a caller can tell a missing
    // file from an unusable one.
    if (file.status == Status::missing) {
        throw fs::filesystem_error("file_size", path, std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (file.status != Status::read) throw std::runtime_error("Cannot read the complete save file.");
    return std::vector<std::uint8_t>(file.bytes.begin(), file.bytes.end());
}

void write_save_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    refuse_symbolic_link(path);
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) throw fs::filesystem_error("create_directories", path.parent_path(), ec);
    }
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!vosk::platform::write_file_atomic(path, view, nullptr, ".tmp"))
        throw std::runtime_error("Cannot finish writing the save file.");
}

void write_snapshot_files(const fs::path& folder, const Snapshot& snapshot) {
    // The "folder/name" path lands below the target, and write_save_file creates the subfolder.
    // operator/ would drop the target for an absolute path, so the snapshot has to be one that
    // validate accepts.
    for (const File& file : snapshot.files) write_save_file(folder / fs::path(file.path), file.bytes);
}

}  // namespace zorvik::cloud
