#pragma once

// Showing a folder in the system's file manager (the address is
// ui::file_url's).

#include <filesystem>
#include <string>

namespace zorvik::ui {

// Creates the folder when missing (a failure is ignored, the opener then
// reports it), opens it; on failure writes "[menu] cannot open <folder>: <why>"
// to standard output and returns false.
bool open_folder(const std::filesystem::path& folder);

}  // namespace zorvik::ui
