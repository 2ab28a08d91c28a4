#pragma once

// The installed mods (sub-folders of the mods folder), the user's choices
// for them kept in mods.ini, and the resolution they give: a higher rank
// wins where two mods change the same entry.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/mods/ini_file.h"
#include "profiles/zorvik/mods/mod_format.h"
#include "profiles/zorvik/mods/resolution.h"

namespace zorvik::mods {

struct ModChoice {
    bool enabled = false;
    std::int32_t rank = 0;
    std::vector<std::optional<std::uint32_t>> slots;  // the entry chosen per slot
};

class ModLibrary {
public:
    // `format` is not owned and outlives the library.
    explicit ModLibrary(const ModFormat& format) : format_(&format) {}

    ModChoice choice(const std::string& id) const;
    const Mod* find(const std::string& id) const;
    const std::vector<Mod>& mods() const { return mods_; }
    const std::map<std::string, ModChoice>& choices() const { return choices_; }
    const ModFormat& format() const { return *format_; }

    // The library-wide switch ("enabled" of "general").
    bool enabled() const { return enabled_; }
    void set_library_enabled(bool on) { enabled_ = on; }

    void load_choices(const std::filesystem::path& file);
    // The same from a mods.ini already read.
    void load_choices(const IniFile& ini);
    // Written beside the file as "<file>.part", synced, then renamed over it.
    bool save_choices(const std::filesystem::path& file, std::string& error) const;
    // The standard file-system error when listing the folder fails part-way.
    void scan(const std::filesystem::path& folder);

    void move(const std::string& id, int delta);
    void set_enabled(const std::string& id, bool on);
    void set_slot(const std::string& id, std::size_t index, std::optional<std::uint32_t> value);

    Resolution resolve() const;

private:
    ModChoice& choice_for(const std::string& id);
    void sort();

    const ModFormat* format_;
    std::vector<Mod> mods_;
    std::map<std::string, ModChoice> choices_;
    bool enabled_ = true;
};

// mods.ini section names: "mod " and the id, with "%", "]", "[", control
// bytes and edge blanks written as %XX so that any folder name round-trips
// and cannot open a section of its own; with `escape_capitals`, upper-case
// letters too, for ids that differ from another only in letter case.
std::string escape_mod_id(const std::string& id, bool escape_capitals = false);
std::string unescape_mod_id(const std::string& text);

}  // namespace zorvik::mods
