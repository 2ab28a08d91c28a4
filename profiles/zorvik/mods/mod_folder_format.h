#pragma once

// Mod folders with a mod.ini ("MOD INFO" section) and folders without one
// whose files are named by the file id they replace or patch.

#include <cstdint>

#include "profiles/zorvik/mods/mod_format.h"

namespace zorvik::mods::vrel {

class ModFolderFormat : public ModFormat {
public:
    // `entries`: the archive's entry count; 0 when not known (ids unbounded).
    explicit ModFolderFormat(std::uint32_t entries = 0) : entries_(entries) {}

    void set_entries(std::uint32_t entries) { entries_ = entries; }
    std::uint32_t entries() const { return entries_; }

    std::optional<Mod> read(const std::filesystem::path& folder) const override;
    std::string file_name(std::uint32_t id) const override;
    std::optional<std::uint32_t> parse_file(const std::string& text) const override;

private:
    std::uint32_t entries_ = 0;
};

// The file a relative text names inside the folder, matched case-insensitively
// where the exact name is missing. Refused (none) for absolute texts, "." and
// ".." components, symbolic links on the way, anything but a regular file,
// and a result outside the folder.
std::optional<std::filesystem::path> find_in_folder(const std::filesystem::path& folder, const std::string& relative);

}  // namespace zorvik::mods::vrel
