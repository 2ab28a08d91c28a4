#include "profiles/zorvik/savedata/save_files.h"

#include <fstream>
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

bool holds_param_sfo(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / "PARAM.SFO", ec);
}

}  // namespace zorvik::savedata
