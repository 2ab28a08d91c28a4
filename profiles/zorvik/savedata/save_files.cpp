/*
 * Fixes the size bound, the treatment of links and the temporary suffix for the platform's file
 * reads and copies. read_file_bytes reduces a read to its bytes through bytes_of, while
 * read_save_file returns the whole result, so a caller can tell a file that is too large from a
 * missing one or word the failure with unread_reason.
 */
#include "profiles/zorvik/savedata/save_files.h"

#include <system_error>

namespace zorvik::savedata {

std::optional<std::vector<std::uint8_t>> bytes_of(const vosk::platform::RegularFileRead& read) {
    if (read.status != vosk::platform::RegularFileRead::Status::read) return std::nullopt;
    return std::vector<std::uint8_t>(read.bytes.begin(), read.bytes.end());
}

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    return bytes_of(vosk::platform::read_regular_file(path, kLargestSaveFile));
}

vosk::platform::RegularFileRead read_save_file(const std::filesystem::path& path) {
    return vosk::platform::read_regular_file(path, kLargestSaveFile, vosk::platform::Links::refuse);
}

// The leading space lets the text follow a file name directly. A successful read would also fall
// into the default, so call this only after a failed one.
std::string unread_reason(const vosk::platform::RegularFileRead& read) {
    using Status = vosk::platform::RegularFileRead::Status;
    switch (read.status) {
        case Status::missing: return " is missing";
        case Status::not_regular: return " is " + read.kind + ", not a regular file";
        case Status::too_large: return " is larger than a save's file can be";
        default: return " cannot be read";
    }
}

bool copy_file_bytes(const std::filesystem::path& source, const std::filesystem::path& target, std::string& error,
                     const vosk::platform::CopyControl* control) {
    return vosk::platform::copy_file_in_pieces(source, target, error, control, ".tmp");
}

bool holds_param_sfo(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / "PARAM.SFO", ec);
}

}  // namespace zorvik::savedata
