#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zorvik::install {

// A path as UTF-8 for a message or a log line. A name that is not valid
// UTF-8, or that holds control characters, is shown with them escaped
// (zorvik::printable) rather than failing the message or driving the terminal.
std::string display_text(const std::filesystem::path& path);

// Each line of `text` broken at spaces so that none is longer than `columns`
// characters (code points); a word longer than that stays whole on its line.
std::string wrap_lines(std::string_view text, std::size_t columns);

// How many characters a line of a system message box may hold on a screen
// `width` pixels wide: boxes grow to their longest line, and a box wider
// than the screen is cut off.
std::size_t message_columns(int width);

}  // namespace zorvik::install
