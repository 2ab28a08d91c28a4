#include "profiles/zorvik/game/small_text_file.h"

#include <fstream>
#include <system_error>

namespace zorvik::game {

std::optional<std::string> read_small_text_file(const std::filesystem::path& path, std::uintmax_t limit) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > limit) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // The file may have shrunk since its size was taken; keep what was read.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace zorvik::game
