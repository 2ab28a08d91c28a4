#pragma once

#include <cstdint>
#include <string>

namespace zorvik::ui {

// "1 file", "0 files", "2 files": the number, a blank, then the word.
std::string count_text(std::uint64_t n, const std::string& singular, const std::string& plural);

}  // namespace zorvik::ui
