#pragma once

// Importing mods from a folder the user picked (often an unpacked download):
// check_import finds the mod folders, import_mods copies them into the mods
// folder. An installed mod of the same name is moved into ".backup" under a
// time-stamped name, never deleted. Each mod is one recoverable change
// (platform/folder_change.h): the copy goes to a staging folder first, and
// only once it is whole does the installed mod move aside and the copy take
// its place; the mod session's start settles what a kill left.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_copy.h"
#include "profiles/zorvik/mods/mod_format.h"

namespace zorvik::mods {

struct ImportCandidate {
    std::filesystem::path source;
    std::string name;  // its folder name in the mods folder
    Mod mod;
    bool installed = false;
};

struct ImportCheck {
    std::filesystem::path folder;
    std::vector<ImportCandidate> candidates;
    std::string problem;  // empty when candidates were found
};

struct ImportResult {
    std::vector<std::string> imported;
    std::vector<std::filesystem::path> moved_aside;
    std::string error;  // the first failure
};

ImportCheck check_import(const std::filesystem::path& folder, const ModFormat& format,
                         const std::filesystem::path& mods_folder);

// `stamp` names the backups ("%Y%m%d-%H%M%S" of the local time when empty).
// The copy reports each piece it copies to `control` (it may run off the
// emulation thread then: it touches only the mods folder and the sources).
ImportResult import_mods(const ImportCheck& check, const std::filesystem::path& mods_folder,
                         const std::string& stamp = {}, const vosk::platform::CopyControl* control = nullptr);

// The bytes an import of the candidates reads (links left out).
std::uint64_t import_size(const ImportCheck& check);

// A name usable as one folder inside the mods folder: not empty, not "." or
// "..", no separator, no drive or control characters.
bool safe_import_name(const std::string& name);

}  // namespace zorvik::mods
