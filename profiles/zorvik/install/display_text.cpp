#include "profiles/zorvik/install/display_text.h"

#include <algorithm>

#include "platform/text_helpers.h"

namespace zorvik::install {

std::string display_text(const std::filesystem::path& path) { return zorvik::printable_path(path); }

namespace {

std::size_t code_points(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void wrap_line(std::string_view line, std::size_t columns, std::string& out) {
    std::size_t used = 0;
    bool first = true;
    while (!line.empty()) {
        const std::size_t end = std::min(line.find(' '), line.size());
        const std::string_view word = line.substr(0, end);
        const std::size_t width = code_points(word);
        if (!first && used + 1 + width > columns) {
            out += '\n';
            used = 0;
        } else if (!first) {
            out += ' ';
            ++used;
        }
        out += word;
        used += width;
        first = false;
        line.remove_prefix(std::min(end + 1, line.size()));
    }
}

}  // namespace

std::string wrap_lines(std::string_view text, std::size_t columns) {
    std::string out;
    out.reserve(text.size());
    for (;;) {
        const std::size_t end = text.find('\n');
        wrap_line(text.substr(0, end), std::max<std::size_t>(columns, 1), out);
        if (end == std::string_view::npos) break;
        out += '\n';
        text.remove_prefix(end + 1);
    }
    return out;
}

std::size_t message_columns(int width) {
    // The boxes' font takes about 6 pixels a character; 7 leaves room for
    // wider glyphs, and three quarters of the screen for the box's margins.
    constexpr int pixels_per_character = 7;
    const int columns = width * 3 / 4 / pixels_per_character;
    return static_cast<std::size_t>(std::clamp(columns, 40, 160));
}

}  // namespace zorvik::install
