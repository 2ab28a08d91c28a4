#pragma once

#include <filesystem>
#include <string>

namespace zorvik::install {

// A path as UTF-8 for a message. A name that is not valid UTF-8 is shown with
// replacement characters rather than failing the message that names it.
std::string display_text(const std::filesystem::path& path);

}  // namespace zorvik::install
