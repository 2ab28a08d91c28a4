#include "profiles/zorvik/savedata/save_files.h"

#include <fstream>

#include "platform/text_helpers.h"
#include "profiles/zorvik/savedata/game_saves.h"
#include <iterator>
#include <system_error>

namespace zorvik::savedata {

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool copy_file_bytes(const std::filesystem::path& source, const std::filesystem::path& target, std::string& error,
                     const vosk::platform::CopyControl* control) {
    return vosk::platform::copy_file_in_pieces(source, target, error, control, ".tmp");
}

SaveEntry classify_save_entry(const std::filesystem::path& entry) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(entry, ec);
    if (ec) return SaveEntry::odd;
    if (fs::is_regular_file(own)) return SaveEntry::file;
    if (fs::is_directory(own) || fs::is_directory(fs::status(entry, ec))) return SaveEntry::left_out;
    try {
        if (is_store_file_name(path_to_utf8(entry.filename()))) return SaveEntry::left_out;
    } catch (const std::system_error&) {
    }
    return SaveEntry::odd;
}

bool holds_param_sfo(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / "PARAM.SFO", ec);
}

}  // namespace zorvik::savedata
