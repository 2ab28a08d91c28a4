#include "profiles/zorvik/savedata/save_files.h"

#include <cerrno>
#include <fstream>
#include <system_error>
#include <iterator>
#include <string_view>

#include "platform/atomic_file.h"

namespace zorvik::savedata {

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool write_file_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string* error) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return vosk::platform::write_file_atomic(path, view, error, ".tmp");
}

bool copy_file_bytes(const std::filesystem::path& source, const std::filesystem::path& target, std::string& error) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        error = std::error_code(errno ? errno : EIO, std::generic_category()).message();
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = std::make_error_code(std::errc::io_error).message();
        return false;
    }
    std::string write_error;
    if (!vosk::platform::write_file_atomic(target, bytes, &write_error, ".tmp")) {
        error = write_error;
        return false;
    }
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(source, ec);
    if (!ec) std::filesystem::last_write_time(target, written, ec);
    return true;
}

bool holds_param_sfo(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / "PARAM.SFO", ec);
}

}  // namespace zorvik::savedata
