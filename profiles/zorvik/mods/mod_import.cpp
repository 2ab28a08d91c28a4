#include "profiles/zorvik/mods/mod_import.h"

#include <algorithm>
#include <ctime>
#include <system_error>

#include "platform/text_helpers.h"
#include "profiles/zorvik/mods/mods_text.h"

namespace zorvik::mods {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool exists_no_follow(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void try_candidate(const fs::path& folder, const ModFormat& format, const fs::path& mods_folder,
                   std::vector<ImportCandidate>& out) {
    std::optional<Mod> mod = format.read(folder);
    if (!mod) return;
    ImportCandidate c;
    c.source = folder;
    c.name = to_utf8(folder.filename());
    c.mod = std::move(*mod);
    c.installed = safe_import_name(c.name) && exists_no_follow(mods_folder / path_from_utf8(c.name));
    out.push_back(std::move(c));
}

std::vector<fs::path> subfolders(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return found;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = to_utf8(it->path().filename());
        if (name.empty() || name.front() == '.') continue;
        std::error_code kind;
        if (fs::is_directory(it->path(), kind)) found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool is_inside(const fs::path& folder, const fs::path& mods_folder) {
    if (folder.empty() || mods_folder.empty()) return false;
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    const fs::path b = fs::weakly_canonical(mods_folder, ec);
    if (ec) return false;
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) continue;  // a trailing separator
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

std::string local_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

// Copies a folder tree; symbolic links are not copied, so a link inside a
// download can neither pull in files from elsewhere nor point out of the mod.
void copy_tree(const fs::path& from, const fs::path& to, std::error_code& ec) {
    fs::create_directory(to, ec);
    if (ec) return;
    fs::directory_iterator it(from, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        const fs::file_status status = it->symlink_status(ec);
        if (ec) return;
        const fs::path target = to / it->path().filename();
        if (fs::is_symlink(status)) continue;
        if (fs::is_directory(status)) {
            copy_tree(it->path(), target, ec);
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(it->path(), target, ec);
        }
        if (ec) return;
    }
}

void remove_all_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

}  // namespace

bool safe_import_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || b < 0x20 || b == 0x7F) return false;
    }
    return true;
}

ImportCheck check_import(const fs::path& folder, const ModFormat& format, const fs::path& mods_folder) {
    ImportCheck check;
    check.folder = folder;
    if (!is_folder(folder)) {
        check.problem = "This is not a folder.";
        return check;
    }
    if (is_inside(folder, mods_folder)) {
        check.problem = "This folder is in the mods folder already.";
        return check;
    }
    try_candidate(folder, format, mods_folder, check.candidates);
    if (!check.candidates.empty()) return check;
    const std::vector<fs::path> level = subfolders(folder);
    for (const fs::path& sub : level) try_candidate(sub, format, mods_folder, check.candidates);
    if (check.candidates.empty()) {
        for (const fs::path& sub : level) {
            for (const fs::path& deeper : subfolders(sub)) try_candidate(deeper, format, mods_folder, check.candidates);
        }
    }
    if (check.candidates.empty()) {
        check.problem =
            "No mod here: a mod is a folder with a mod.ini, or with files named by the file id they replace. "
            "Unpack a downloaded archive first.";
    }
    return check;
}

ImportResult import_mods(const ImportCheck& check, const fs::path& mods_folder, const std::string& given_stamp) {
    ImportResult result;
    std::error_code ec;
    fs::create_directories(mods_folder, ec);
    if (ec) {
        result.error = "Cannot create " + to_utf8(mods_folder) + ": " + ec.message();
        return result;
    }
    const std::string stamp = given_stamp.empty() ? local_stamp() : given_stamp;
    for (const ImportCandidate& c : check.candidates) {
        // Target, aside and staging are all one component below the mods
        // folder; a name that could climb out of it or name a sub-path is refused.
        if (!safe_import_name(c.name)) {
            if (result.error.empty()) result.error = "Cannot copy " + c.name + ": not a usable folder name";
            continue;
        }
        const fs::path target = mods_folder / path_from_utf8(c.name);
        if (exists_no_follow(target)) {
            const fs::path aside = mods_folder / ".backup" / path_from_utf8(c.name + "-" + stamp);
            std::error_code parent;
            fs::create_directories(aside.parent_path(), parent);
            std::error_code moved;
            fs::rename(target, aside, moved);
            if (moved) {
                if (result.error.empty()) {
                    result.error = "Cannot move the installed " + c.name + " aside: " + moved.message();
                }
                continue;
            }
            result.moved_aside.push_back(aside);
        }
        const fs::path staging = mods_folder / path_from_utf8(".import-" + c.name);
        remove_all_quietly(staging);
        std::error_code copied;
        copy_tree(c.source, staging, copied);
        if (!copied) fs::rename(staging, target, copied);
        if (!copied) {
            result.imported.push_back(c.name);
            continue;
        }
        if (result.error.empty()) result.error = "Cannot copy " + c.name + ": " + copied.message();
        remove_all_quietly(staging);
    }
    return result;
}

}  // namespace zorvik::mods
