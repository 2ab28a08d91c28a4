#pragma once

// settings.ini: one "key=value" line per setting under a comment header, in
// the data folder. The settings store reads and writes the whole map; setup
// touches only "disc_image".

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace zorvik::install {

// The setup's view of settings.ini.
struct UserSettings {
    // The disc image to play from; a relative path lies inside the data folder.
    std::filesystem::path disc_image = "disc.iso";
};

// The entries of <folder>/settings.ini; an empty map when the file is missing
// or cannot be opened. Of repeated keys the last one wins.
std::map<std::string, std::string> read_settings_file(const std::filesystem::path& folder);

// As read_settings_file, for a caller that writes the file back: a
// settings.ini that is there (any directory entry, a dangling link included)
// but cannot be opened or read to its end throws kestle::Error
// "Cannot read <file>" instead of reading as empty, so that nothing replaces
// entries it never saw.
std::map<std::string, std::string> read_settings_file_checked(const std::filesystem::path& folder);

// Replaces <folder>/settings.ini by the header and exactly these entries,
// through settings.ini.part (synced, then renamed) so the old file survives
// any failure and no temp is left behind. An entry
// that would not read back as itself (a value holding CR or LF, a key that
// is blank, holds "=" or a line break, begins with "#" or has blanks at its
// ends) is refused and logged; such a key keeps the value the file had.
// Throws std::filesystem::filesystem_error when the folder cannot be created
// or the rename fails, kestle::Error "Cannot write <part file>" when the
// temporary file cannot be written.
void write_settings_file(const std::filesystem::path& folder,
                         const std::map<std::string, std::string>& entries);

// Held by every read-change-write of settings.ini: the settings store writes
// on its own thread while the setup task records the disc image, and neither
// may write back a file the other changed in between.
std::mutex& settings_file_mutex();

// The recorded disc image; "disc.iso" when none (or an empty one) is recorded.
UserSettings load_settings(const std::filesystem::path& folder);

// Records the disc image, keeping every other entry of the file. A path
// holding a line break cannot be recorded and throws kestle::Error; so does
// a settings.ini that is there but cannot be read ("Cannot read <file>"),
// which is then left as it is.
void save_settings(const std::filesystem::path& folder, const UserSettings& settings);

}  // namespace zorvik::install
