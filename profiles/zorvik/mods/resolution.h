#pragma once

// What the chosen mods make of the archive: the mod file that serves each
// replaced entry, the patch files of each patched entry, and where mods
// collide.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zorvik::mods {

struct Resolution {
    struct Source {
        std::string mod;
        std::filesystem::path file;
        bool operator==(const Source& other) const { return mod == other.mod && file == other.file; }
    };
    struct Conflict {
        std::uint32_t entry = 0;
        std::string winner;
        std::vector<std::string> over;        // next-highest rank downwards
        std::vector<std::string> patched_by;  // lowest rank first, one per patch file
    };

    std::map<std::uint32_t, Source> files;
    std::map<std::uint32_t, std::vector<Source>> patches;  // in the order they apply
    std::vector<Conflict> conflicts;                       // ascending entry

    bool empty() const { return files.empty() && patches.empty(); }
    // Same files and patches; conflicts take no part.
    bool same_files(const Resolution& other) const { return files == other.files && patches == other.patches; }
};

}  // namespace zorvik::mods
