#pragma once

// Folders found next to the running executable: the log and "game" folder at
// start-up, overlay libraries, the program's own fonts, the portable data
// folder.

#include <filesystem>
#include <vector>

namespace zorvik {

// Full path of the running executable; empty when the system cannot give it.
std::filesystem::path executable_path();

// The folder of executable_path(); empty when that is empty.
std::filesystem::path executable_directory();

// Replaces the process-wide resource folder that fonts are looked up in
// instead of the executable's folder. Not synchronised: set it at start-up.
void set_bundled_resource_directory(const std::filesystem::path& path);

// <resource folder>/fonts when one is set, else <executable folder>/fonts;
// empty when neither is known.
std::filesystem::path bundled_font_directory();

// The .otf, .ttf and .ttc entries directly in bundled_font_directory(), as
// full paths in path order; empty when the folder is missing or unreadable.
std::vector<std::filesystem::path> bundled_fonts();

// <executable folder>/overlays; empty when the executable folder is unknown.
std::filesystem::path bundled_overlay_directory();

}  // namespace zorvik
