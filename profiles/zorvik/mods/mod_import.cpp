#include "profiles/zorvik/mods/mod_import.h"

#include <algorithm>
#include <ctime>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/file_copy.h"
#include "platform/folder_change.h"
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

// Copies a folder tree in pieces; symbolic links are not copied, so a link
// inside a download can neither pull in files from elsewhere nor point out
// of the mod.
bool copy_tree(const fs::path& from, const fs::path& to, std::string& error,
               const vosk::platform::CopyControl* control) {
    std::error_code ec;
    fs::create_directory(to, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    fs::directory_iterator it(from, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        const fs::path target = to / it->path().filename();
        if (fs::is_directory(status)) {
            if (!copy_tree(it->path(), target, error, control)) return false;
        } else if (fs::is_regular_file(status)) {
            if (!vosk::platform::copy_file_in_pieces(it->path(), target, error, control)) return false;
        }
    }
    if (ec) {
        error = ec.message();
        return false;
    }
    vosk::platform::sync_folder(to);
    return true;
}

// On disk (`allocated`: what the copy takes) or as read (the sizes).
std::uint64_t tree_bytes(const fs::path& folder, bool allocated = true) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
        total += allocated ? vosk::platform::bytes_to_copy(it->path()) : it->file_size(kind);
    }
    return total;
}

// A source that is, or leads (through links) into, the mods folder would be
// moved aside before it is read; one that holds the mods folder would copy
// the staging folder into itself.
bool overlaps(const fs::path& source, const fs::path& mods_folder) {
    return is_inside(source, mods_folder) || is_inside(mods_folder, source);
}

std::string overlap_problem(const std::string& name) {
    return "Cannot import " + name +
           ": it is in the mods folder already, or leads into it. Choose the folder of the downloaded mod.";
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

namespace {

// Found through a link into the mods folder (or holding it): nothing is
// offered, so nothing is moved.
ImportCheck refuse_overlaps(ImportCheck check, const fs::path& mods_folder) {
    for (const ImportCandidate& c : check.candidates) {
        if (!overlaps(c.source, mods_folder)) continue;
        check.problem = overlap_problem(c.name);
        check.candidates.clear();
        break;
    }
    return check;
}

}  // namespace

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
    if (!check.candidates.empty()) return refuse_overlaps(check, mods_folder);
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
    return refuse_overlaps(check, mods_folder);
}

namespace {

void fail_once(ImportResult& result, const std::string& text) {
    if (result.error.empty()) result.error = text;
}

// One mod, as one recoverable change: the copy is staged and whole before
// the installed mod moves aside, and a kill at any step leaves the old mod
// or the new one in place (settle_folder_changes finishes it).
void import_one(const ImportCandidate& c, const fs::path& mods_folder, const std::string& stamp,
                const vosk::platform::CopyControl* control, ImportResult& result) {
    const fs::path target = mods_folder / path_from_utf8(c.name);
    const fs::path staging = mods_folder / path_from_utf8(".import-" + c.name);
    vosk::platform::FolderChange change(
        mods_folder / path_from_utf8(".import-" + c.name + std::string(vosk::platform::kFolderChangeSuffix)));
    std::string error;
    if (!change.begin({staging}, &error)) return fail_once(result, "Cannot copy " + c.name + ": " + error);
    if (std::string space = vosk::platform::space_problem(mods_folder, tree_bytes(c.source)); !space.empty())
        return fail_once(result, "Cannot copy " + c.name + ": " + space);
    if (!copy_tree(c.source, staging, error, control)) return fail_once(result, "Cannot copy " + c.name + ": " + error);

    std::vector<vosk::platform::FolderMove> moves;
    fs::path aside;
    if (exists_no_follow(target)) {
        aside = mods_folder / ".backup" / path_from_utf8(c.name + "-" + stamp);
        std::error_code parent;
        fs::create_directories(aside.parent_path(), parent);
        vosk::platform::sync_folder(mods_folder);
        moves.push_back({target, aside});
    }
    moves.push_back({staging, target});
    if (!change.decide(std::move(moves), &error)) return fail_once(result, "Cannot copy " + c.name + ": " + error);
    std::string reason;
    const vosk::platform::ChangeOutcome outcome = change.apply(&reason);
    if (outcome == vosk::platform::ChangeOutcome::done) {
        if (!aside.empty()) result.moved_aside.push_back(aside);
        result.imported.push_back(c.name);
        return;
    }
    if (outcome == vosk::platform::ChangeOutcome::undone && !aside.empty() && change.failed_move() == 0)
        return fail_once(result, "Cannot move the installed " + c.name + " aside: " + reason);
    // Stuck: the installed mod stays where it went and is listed there.
    if (outcome == vosk::platform::ChangeOutcome::stuck && exists_no_follow(aside)) result.moved_aside.push_back(aside);
    fail_once(result, "Cannot copy " + c.name + ": " + reason);
}

}  // namespace

std::uint64_t import_size(const ImportCheck& check) {
    std::uint64_t total = 0;
    for (const ImportCandidate& c : check.candidates) total += tree_bytes(c.source, false);
    return total;
}

ImportResult import_mods(const ImportCheck& check, const fs::path& mods_folder, const std::string& given_stamp,
                         const vosk::platform::CopyControl* control) {
    ImportResult result;
    std::error_code ec;
    fs::create_directories(mods_folder, ec);
    if (ec) {
        result.error = "Cannot create " + to_utf8(mods_folder) + ": " + ec.message();
        return result;
    }
    // What an earlier run left is settled before anything new is staged.
    vosk::platform::settle_folder_changes(mods_folder, "[mods]");
    const std::string stamp = given_stamp.empty() ? local_stamp() : given_stamp;
    for (const ImportCandidate& c : check.candidates) {
        // Target, aside and staging are all one component below the mods
        // folder; a name that could climb out of it or name a sub-path is refused.
        if (!safe_import_name(c.name)) {
            if (result.error.empty()) result.error = "Cannot copy " + c.name + ": not a usable folder name";
            continue;
        }
        if (overlaps(c.source, mods_folder)) {
            if (result.error.empty()) result.error = overlap_problem(c.name);
            continue;
        }
        import_one(c, mods_folder, stamp, control, result);
    }
    return result;
}

}  // namespace zorvik::mods
