/*
 * Turns a mod folder into a Mod record: its name and details, and which archive entries its files
 * replace or patch or which equipment slots they fill. read looks for mod.ini; with one, its Type
 * decides how the record is filled, mostly by Reader, and without one read_files_folder goes by
 * file names made of hex digits. Faults in the content of a mod.ini become a problem or note on
 * the record, while an empty result means no usable file or a mod.ini that cannot be opened. Paths
 * named in mod.ini are resolved by find_in_folder, which keeps them inside the folder.
 */
#include "profiles/zorvik/mods/mod_folder_format.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string_view>
#include <system_error>

#include "profiles/zorvik/mods/ini_file.h"
#include "profiles/zorvik/mods/mods_text.h"

namespace zorvik::mods::vrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInfo = "MOD INFO";

struct Part {
    std::string_view code;
    std::string_view label;
};

// The codes are what follows Equip in a Type: EquipGS picks the first row. A row's label becomes
// both the mod's type and its slot name.
constexpr std::array<Part, 20> kEquipment{{
    {"GS", "Great Sword"},      {"LS", "Long Sword"},     {"SNS", "Sword and Shield"}, {"DB", "Dual Blades"},
    {"LNC", "Lance"},           {"KV", "Gunlance"},       {"HMR", "Hammer"},           {"HH", "Hunting Horn"},
    {"TRV", "Light Bowgun"},    {"TRW", "Heavy Bowgun"},  {"BOW", "Bow"},              {"SAXE", "Switch Axe"},
    {"HEAD", "Head armour"},    {"ARMS", "Arm armour"},   {"BODY", "Body armour"},     {"WAIST", "Waist armour"},
    {"LEGS", "Leg armour"},     {"CATHELM", "Mewkin helm"}, {"CATPLATE", "Mewkin plate"}, {"CATWPN", "Mewkin weapon"},
}};

// Order matters: the names in Files are matched to these rows by position.
constexpr std::array<Part, 5> kArmourSet{{
    {"HEAD", "Head"}, {"ARMS", "Arms"}, {"BODY", "Body"}, {"WAIST", "Waist"}, {"LEGS", "Legs"},
}};

constexpr std::array<Part, 2> kMewkinSet{{{"CATHELM", "Mewkin helm"}, {"CATPLATE", "Mewkin plate"}}};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string folder_name(const fs::path& folder) {
    fs::path name = folder.filename();
    // A path with a trailing slash has an empty last part: mods/foo/ takes foo from its parent
    // path.
    if (name.empty()) name = folder.parent_path().filename();
    return to_utf8(name);
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Looks at the link itself, not its target. A path that cannot be examined counts as no link, so
// callers also test the file type.
bool is_link(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// The entry of `current` named `component`, exactly or else the first name
// (in byte order) equal to it case-insensitively.
std::optional<fs::path> entry_named(const fs::path& current, const std::string& component) {
    std::error_code ec;
    const fs::path exact = current / component;
    // A dangling link counts as existing here, so the caller gets it and refuses it, and no other
    // spelling is tried.
    if (fs::exists(fs::symlink_status(exact, ec))) return exact;
    std::optional<fs::path> best;
    fs::directory_iterator it(current, ec);
    if (ec) return std::nullopt;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        const fs::path name = it->path().filename();
        if (!iequals(to_utf8(name), component)) continue;
        // Directory order is unspecified; taking the smallest name gives the same file on every
        // run.
        if (!best || name < best->filename()) best = it->path();
    }
    return best;
}

// Reads the parts of one mod.ini that name files. It holds references to the format, folder and
// ini, so it must not outlive them; the version is expected in upper case.
class Reader {
public:
    Reader(const ModFolderFormat& format, const fs::path& folder, const IniFile& ini, std::string version)
        : format_(format), folder_(folder), ini_(ini), version_(std::move(version)) {}

    // The file lists of a section, as replacements (patch 0) or patches (1).
    void read_lists(std::string_view section, std::uint32_t patch, Mod& mod) const {
        std::string files = ini_.get(section, "Files", "");
        std::string targets = ini_.get(section, "Target", "");
        // With BOTH, each HD key overrides its plain one separately, so a mod may give TargetHD
        // alone and share Files between the versions.
        if (version_ == "BOTH") {
            if (const std::string* hd = ini_.find(section, "FilesHD")) files = *hd;
            if (const std::string* hd = ini_.find(section, "TargetHD")) targets = *hd;
        } else if (version_ != "HD") {
            mod.set_problem(std::string("Made for the PSP version") +
                            (version_.empty() ? " (it gives no Version, which means PSP)" : "") +
                            ": its file ids are not the HD version's.");
            return;
        }
        const std::vector<std::string> file_list = split_list(files, ';');
        const std::vector<std::string> target_list = split_list(targets, ';');
        if (file_list.empty()) {
            mod.set_problem("Its mod.ini lists no files.");
            return;
        }
        // Files and targets pair by position: a.bin;b.bin with 0012;0x1A changes entry 0x12 with
        // a.bin and 0x1A with b.bin.
        if (file_list.size() != target_list.size()) {
            mod.set_problem("Its mod.ini lists " + std::to_string(file_list.size()) + " files for " +
                            std::to_string(target_list.size()) + " targets.");
            return;
        }
        for (std::size_t i = 0; i < file_list.size(); ++i) {
            const std::optional<std::uint32_t> id = format_.parse_file(target_list[i]);
            if (!id) {
                mod.set_problem("Target " + in_quotes(target_list[i]) + " is not a file id.");
                return;
            }
            // An entries() of 0 turns the range test off; with 0x100 entries, 00FF passes and 0100
            // is refused.
            if (format_.entries() != 0 && *id >= format_.entries()) {
                mod.set_problem("Target " + format_.file_name(*id) + " is not a file of this game.");
                return;
            }
            const std::optional<fs::path> file = find_in_folder(folder_, file_list[i]);
            if (!file) {
                mod.set_problem("The file " + in_quotes(file_list[i]) + " is missing from the folder.");
                return;
            }
            mod.changes.push_back(FileChange{patch, *id, *file});
        }
    }

    template <std::size_t N>
    void read_slots(const std::array<Part, N>& parts, Mod& mod) const {
        // The explicit span selects the overload below; passing the array would call this template
        // again without end.
        read_slots(std::span<const Part>(parts), mod);
    }

    void read_slots(std::span<const Part> parts, Mod& mod) const {
        const std::vector<std::string> files = split_list(ini_.get(kInfo, "Files", ""), ';');
        // One name per part is required, with null holding the place of a part the mod leaves
        // alone: a;null;null;null;b fills Head and Legs of an armour set.
        if (files.size() != parts.size()) {
            mod.set_problem("Its mod.ini lists " + std::to_string(files.size()) + " files; this type takes " +
                            std::to_string(parts.size()) + ".");
            return;
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (iequals(files[i], "null")) continue;
            const std::optional<fs::path> file = find_in_folder(folder_, files[i]);
            if (!file) {
                mod.set_problem("The file " + in_quotes(files[i]) + " is missing from the folder.");
                return;
            }
            mod.slots.push_back(Slot{std::string(parts[i].label), *file, std::string(parts[i].code)});
        }
    }

    void read_pseudo_pack(Mod& mod) const {
        bool contributed = false;
        for (const std::string& part : split_list(ini_.get(kInfo, "SubModList", ""), ';')) {
            const std::string part_type = trim(ini_.get(part, "Type", ""));
            // Each part is read into a record of its own, so one that fails is dropped whole, with
            // its half-read changes, and the others still count.
            Mod piece;
            if (iequals(part_type, "File")) {
                read_lists(part, 0, piece);
            } else if (iequals(part_type, "Patch")) {
                read_lists(part, 1, piece);
            } else {
                piece.set_problem("its type " + (part_type.empty() ? std::string("is missing") : part_type) +
                                  " cannot be part of a pack here");
            }
            if (!piece.problem.empty()) {
                mod.notes.push_back("Part " + in_quotes(part) + " is left out: " + piece.problem);
                continue;
            }
            if (!piece.changes.empty()) contributed = true;
            mod.changes.insert(mod.changes.end(), piece.changes.begin(), piece.changes.end());
        }
        if (!contributed) mod.set_problem("None of its parts can be used here.");
    }

    void read_equipment(const std::string& type_text, Mod& mod) const {
        // The caller has checked that text follows the five letters of Equip, so EquipCATSET gives
        // CATSET.
        const std::string code = type_text.substr(5);
        mod.made_for.clear();
        if (iequals(code, "SET")) {
            mod.type = "Armour set";
            read_slots(kArmourSet, mod);
        } else if (iequals(code, "CATSET")) {
            mod.type = "Mewkin armour set";
            read_slots(kMewkinSet, mod);
        } else {
            const auto row = std::find_if(kEquipment.begin(), kEquipment.end(),
                                          [&](const Part& p) { return iequals(p.code, code); });
            if (row != kEquipment.end()) {
                mod.type = std::string(row->label);
                read_slots(std::span<const Part>(&*row, 1), mod);
            } else {
                mod.type = type_text;
                mod.set_problem("Unknown equipment type " + code + ".");
            }
        }
        if (ini_.find(kInfo, "Animation")) mod.notes.push_back("Its custom animations are not used: they need a code mod.");
        if (ini_.find(kInfo, "Audio")) mod.notes.push_back("Its custom sounds are not used yet.");
    }

private:
    const ModFolderFormat& format_;
    const fs::path& folder_;
    const IniFile& ini_;
    std::string version_;
};

std::optional<Mod> read_files_folder(const ModFolderFormat& format, const fs::path& folder) {
    Mod mod;
    bool replaces = false;
    bool patches = false;
    for (const fs::path& where : {folder, folder / "files"}) {
        std::error_code ec;
        if (where != folder && (is_link(where) || !fs::is_directory(fs::symlink_status(where, ec)))) continue;
        fs::directory_iterator it(where, ec);
        if (ec) continue;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            // Links are not followed: a mod serves only files it holds.
            if (!fs::is_regular_file(it->symlink_status(ec))) continue;
            const std::string name = to_utf8(it->path().filename());
            if (name.size() != 4 && name.size() != 5) continue;
            if (name.size() == 5 && name[4] != 'p' && name[4] != 'P') continue;
            std::uint32_t id = 0;
            bool hex = true;
            for (int i = 0; i < 4; ++i) {
                const int v = hex_value(name[i]);
                if (v < 0) hex = false;
                // A bad digit adds 0 here, which keeps a negative value out of the sum; the hex
                // flag discards the id below.
                id = id * 16 + static_cast<std::uint32_t>(std::max(v, 0));
            }
            if (!hex || (format.entries() != 0 && id >= format.entries())) continue;
            const std::uint32_t patch = name.size() == 5 ? 1 : 0;
            (patch ? patches : replaces) = true;
            mod.changes.push_back(FileChange{patch, id, it->path()});
        }
    }
    if (mod.changes.empty()) return std::nullopt;
    // Orders by entry and then by path, since directory order is unspecified. An id found both at
    // the top level and in files keeps both changes.
    std::stable_sort(mod.changes.begin(), mod.changes.end(), [](const FileChange& a, const FileChange& b) {
        return a.entry != b.entry ? a.entry < b.entry : a.file < b.file;
    });
    mod.name = folder_name(folder);
    mod.type = replaces && patches ? "Files and patches" : patches ? "Patch" : "Files";
    mod.made_for = "HD version (assumed)";
    mod.description = "No mod.ini: its files are named by the file id they replace (" +
                      format.file_name(mod.changes.front().entry) +
                      "), as in tallowkit's files folder. Taken to be made for the HD version.";
    return mod;
}

}  // namespace

// Walks the relative path one component at a time, so that case may differ and each step can be
// checked: no links, directories on the way, a regular file at the end. If the folder holds
// data/a.bin, Data\A.BIN finds it. Absolute paths, drive letters, . and .. give nothing.
std::optional<fs::path> find_in_folder(const fs::path& folder, const std::string& relative) {
    std::string text = relative;
    std::replace(text.begin(), text.end(), '\\', '/');
    text = trim(text);
    if (text.empty() || text.front() == '/') return std::nullopt;
    const std::vector<std::string> components = split_list(text, '/');
    if (components.empty()) return std::nullopt;
    if (components.front().size() >= 2 && components.front()[1] == ':') return std::nullopt;  // a drive letter
    fs::path current = folder;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string& component = components[i];
        if (component == "." || component == "..") return std::nullopt;
        const std::optional<fs::path> next = entry_named(current, component);
        if (!next || is_link(*next)) return std::nullopt;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(*next, ec);
        const bool last = i + 1 == components.size();
        if (last ? !fs::is_regular_file(status) : !fs::is_directory(status)) return std::nullopt;
        current = *next;
    }
    std::error_code ec;
    // A second check, on the real paths. With base /m/foo, a target of /m/bar/x has the relative
    // form ../bar/x and is refused. The path returned is the one walked, not the canonical one.
    const fs::path base = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    const fs::path target = fs::canonical(current, ec);
    if (ec) return std::nullopt;
    const fs::path inside = target.lexically_relative(base);
    if (inside.empty() || *inside.begin() == "..") return std::nullopt;
    return current;
}

std::string ModFolderFormat::file_name(std::uint32_t id) const {
    // Pads to four digits but does not cut: 0x1A gives 001A and 0x12345 gives 12345. Eight digits,
    // the longest, fit the buffer.
    char text[16];
    std::snprintf(text, sizeof text, "%04X", id);
    return text;
}

std::optional<std::uint32_t> ModFolderFormat::parse_file(const std::string& text) const {
    // The text is hex with or without 0x, so 10 means 16. A bare 0x keeps its x and fails the
    // digit test; six digits at most keep the id within 24 bits.
    std::string digits = trim(text);
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    std::uint32_t id = 0;
    for (char c : digits) {
        const int v = hex_value(c);
        if (v < 0) return std::nullopt;
        id = id * 16 + static_cast<std::uint32_t>(v);
    }
    return id;
}

std::optional<Mod> ModFolderFormat::read(const fs::path& folder) const {
    const std::optional<fs::path> ini_path = find_in_folder(folder, "mod.ini");
    // A mod.ini that is a link counts as absent, since find_in_folder refuses it.
    if (!ini_path) return read_files_folder(*this, folder);
    const std::optional<IniFile> loaded = IniFile::load(*ini_path);
    if (!loaded) return std::nullopt;
    const IniFile& ini = *loaded;

    Mod mod;
    mod.name = ini.get(kInfo, "Name", "");
    if (mod.name.empty()) mod.name = folder_name(folder);
    mod.author = ini.get(kInfo, "Author", "");
    mod.description = ini.get(kInfo, "Description", "");
    std::replace(mod.description.begin(), mod.description.end(), '\\', '\n');
    // Upper case here, because the comparisons below and in Reader are exact.
    const std::string version = upper(trim(ini.get(kInfo, "Version", "")));
    mod.needs = split_list(ini.get(kInfo, "Depends", ""), ';');
    if (const std::optional<fs::path> preview = find_in_folder(folder, "preview.png")) mod.preview = *preview;
    if (ini.find(kInfo, "Script")) {
        mod.notes.push_back("Its settings script is not run: scripts are for the PSP mod manager.");
    }
    // Reading goes on without the section; the look-ups then give their fallbacks and Type is
    // empty, which ends in the last branch.
    if (!ini.has_section(kInfo)) mod.set_problem("Its mod.ini has no [MOD INFO] section.");

    const std::string type_text = trim(ini.get(kInfo, "Type", ""));
    mod.made_for = version == "HD" ? "HD version" : version == "BOTH" ? "PSP and HD versions" : "PSP version";
    const Reader reader(*this, folder, ini, version);
    if (iequals(type_text, "File")) {
        mod.type = "Files";
        reader.read_lists(kInfo, 0, mod);
    } else if (iequals(type_text, "Patch")) {
        mod.type = "Patch";
        reader.read_lists(kInfo, 1, mod);
    } else if (iequals(type_text, "Code")) {
        mod.type = "Code";
        mod.set_problem(
            "A code mod runs its own PSP code inside the game. Project Vosk runs the game as recompiled native "
            "code, so it cannot load these yet.");
    } else if (iequals(type_text, "Pack")) {
        mod.type = "Pack";
        mod.pack = split_list(ini.get(kInfo, "ModList", ""), ';');
        mod.made_for.clear();
        if (mod.pack.empty()) mod.set_problem("The pack lists no mods.");
    } else if (iequals(type_text, "PseudoPack")) {
        mod.type = "Pack";
        reader.read_pseudo_pack(mod);
    } else if (type_text.size() > 5 && iequals(std::string_view(type_text).substr(0, 5), "Equip")) {
        // The length test above leaves read_equipment a code to cut out; Equip alone is an unknown
        // type.
        reader.read_equipment(type_text, mod);
    } else {
        mod.type = type_text.empty() ? "Unknown" : type_text;
        mod.set_problem(type_text.empty() ? "Its mod.ini gives no Type." : "Unknown type " + type_text + ".");
    }
    return mod;
}

}  // namespace zorvik::mods::vrel
