#pragma once

// Showing a folder in the system's file manager.

#include <filesystem>
#include <string>

namespace zorvik::ui {

// "file://" and the absolute path's UTF-8 bytes, every byte outside the
// unreserved set and "/" percent-encoded, so blanks, '#' and '?' in a name
// cannot end or alter the address. Throws for a path that is not UTF-8.
std::string folder_file_url(const std::filesystem::path& folder);

// Creates the folder when missing (a failure is ignored, the opener then
// reports it), opens it; on failure writes "[menu] cannot open <folder>: <why>"
// to standard output and returns false.
bool open_folder(const std::filesystem::path& folder);

}  // namespace zorvik::ui
