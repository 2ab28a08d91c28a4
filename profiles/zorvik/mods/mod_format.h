#pragma once

// What one mod folder changes, and the reader that makes that record from a
// folder. A fault found in a mod is never an exception: it is the mod's one
// problem (the first found wins) or a note.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::mods {

struct FileChange {
    std::uint32_t patch = 0;  // 0: replaces the entry whole; 1: a patch file for it
    std::uint32_t entry = 0;
    std::filesystem::path file;
};

// One equipment part whose target entry the user chooses.
struct Slot {
    std::string label;
    std::filesystem::path file;
    std::string kind;
};

struct Mod {
    std::string id;  // the folder's name; filled by the library's scan
    std::filesystem::path folder;
    std::string name;
    std::string author;
    std::string type;
    std::string description;
    std::string made_for;
    std::filesystem::path preview;
    std::vector<FileChange> changes;
    std::vector<Slot> slots;
    std::vector<std::string> pack;
    std::vector<std::string> needs;
    std::vector<std::string> notes;
    std::string problem;

    // Keeps the first problem only.
    void set_problem(std::string text) {
        if (problem.empty()) problem = std::move(text);
    }
};

class ModFormat {
public:
    virtual ~ModFormat() = default;
    // None when the folder is no mod at all.
    virtual std::optional<Mod> read(const std::filesystem::path& folder) const = 0;
    virtual std::string file_name(std::uint32_t id) const = 0;
    virtual std::optional<std::uint32_t> parse_file(const std::string& text) const = 0;
};

}  // namespace zorvik::mods
