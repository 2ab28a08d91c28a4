#pragma once

// The forgiving INI reader of mod.ini and mods.ini: it never rejects a file
// for its content, it skips what it cannot use.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "profiles/zorvik/mods/mods_text.h"

namespace zorvik::mods {

class IniFile {
public:
    struct Section {
        std::string name;  // as first spelled
        std::vector<std::pair<std::string, std::string>> entries;  // file order, duplicates kept
    };

    // None only when the file cannot be opened.
    static std::optional<IniFile> load(const std::filesystem::path& path);
    static IniFile parse(std::string_view text);

    bool has_section(std::string_view name) const;
    // The last entry of the section with that key (both case-insensitive).
    const std::string* find(std::string_view section, std::string_view key) const;
    std::string get(std::string_view section, std::string_view key, std::string_view fallback) const;
    const std::vector<std::pair<std::string, std::string>>& entries(std::string_view section) const;
    std::vector<std::string> sections() const;

private:
    const Section* section(std::string_view name) const;

    std::vector<Section> sections_;
};

}  // namespace zorvik::mods
