#pragma once

// Text helpers of the mods code. Text is bytes (UTF-8 as stored); letter
// case folds ASCII only, so bytes from 0x80 up compare exactly. Whitespace
// is exactly space, tab, carriage return and line feed.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::mods {

std::string trim(std::string_view text);
std::string lower(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
// The trimmed, non-empty pieces between separators, in order.
std::vector<std::string> split_list(std::string_view text, char separator);
// A path as UTF-8 for messages, logs and ids; never fails.
std::string to_utf8(const std::filesystem::path& path);

}  // namespace zorvik::mods
