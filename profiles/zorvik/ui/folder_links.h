#pragma once

// Showing a folder in the file manager through the window library's URL
// opener; the menu and the data screens share it.

#include <filesystem>
#include <string>

namespace zorvik::ui {

// "file://" and the absolute path's UTF-8 bytes, every byte outside the
// unreserved set and "/" percent-encoded. Throws for a path that is not
// valid UTF-8.
std::string file_url(const std::filesystem::path& folder);

// Opens the folder; on failure logs "[menu] cannot open <shown>: <why>".
bool open_folder(const std::filesystem::path& folder, const std::string& shown);

}  // namespace zorvik::ui
