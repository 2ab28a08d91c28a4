#pragma once

// The installed font faces that can draw Latin text, for the menu's font
// page: the user's own font folder first, then the system's font folders,
// listed once per process on a thread of their own.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zorvik::fonts {

struct FontChoice {
    std::string value;  // the text.font setting that selects this face
    std::string name;   // full name
    std::string path;   // UTF-8
    std::int32_t face = 0;
    bool japanese = false;  // has every glyph of the Japanese check list
    bool user = false;      // found in the user's font folder
};

// Starts the scan the first time; later calls do nothing.
void start_catalog();
// The entries found; empty until `done`.
std::vector<FontChoice> catalog(bool& done);
// <data folder>/fonts as UTF-8, not created; empty when the data folder
// cannot be had.
std::string user_font_folder();

// Scans started in this process (0 or 1).
int catalog_scans_started();

// One folder to scan: user folders keep italic and oblique faces.
struct CatalogFolder {
    std::filesystem::path path;
    bool user = false;
    bool recursive = false;  // system font trees on Linux keep fonts in subfolders
};

// The system folder texts of this host, before expansion.
std::vector<std::string> system_font_folder_texts();
// "~" becomes HOME and each %NAME% that variable; empty when one is unset or
// a "%" has no partner. Inserted values are not expanded again.
std::string expand_folder_text(const std::string& text);

// The scan itself: every qualifying face once by name, sorted user first,
// then Japanese, then by name.
std::vector<FontChoice> scan_font_folders(const std::vector<CatalogFolder>& folders);

// The qualifying faces of one font file's bytes, in face order (names not
// yet checked against other files).
std::vector<FontChoice> faces_in_font_data(const std::uint8_t* data, std::uint64_t size, const std::string& path_text,
                                           bool user);

}  // namespace zorvik::fonts
