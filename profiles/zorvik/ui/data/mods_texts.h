#pragma once

// The texts of the Mods tab built from the library and the resolution: a
// mod's one-line summary, its list row, and the lines on conflicts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/mods/mod_library.h"
#include "profiles/zorvik/mods/resolution.h"

namespace zorvik::ui {

// "Replaces 2 files, patches 1 file: 0001, 0002, 0003"; at most six names,
// then ", …".
std::string change_summary(const mods::ModLibrary& library, const mods::Mod& mod);

std::vector<mods::Resolution::Conflict> conflicts_of(const mods::Resolution& resolution, const mods::Mod& mod);

// "A wins, over B; patched by C on top of the replacement".
std::string conflict_text(const mods::ModLibrary& library, const mods::Resolution::Conflict& conflict);

struct ModListRow {
    std::string label;  // "1. Name##id": the id keeps equal names apart
    std::string value;
    std::string description;
};

ModListRow mod_list_row(const mods::ModLibrary& library, const mods::Resolution& wanted, const mods::Mod& mod,
                        std::size_t index);

// "2 of 5": the mod's 1-based place in the library's list.
std::string priority_text(const mods::ModLibrary& library, const std::string& id);

// The names of ids joined by ", ", each the installed mod's name or the id;
// with `mark_missing`, " (not installed)" after an id no mod has.
std::string mod_names(const mods::ModLibrary& library, const std::vector<std::string>& ids, bool mark_missing);

}  // namespace zorvik::ui
