/*
 * Copies whole save folders between the stick's PSP/SAVEDATA and other places, as backups, exports
 * and imports. Each copy first fills a staging folder near its destination and gets the final name
 * by a rename, so a half-copied folder does not carry a save's name. Backup and export do this
 * directly and clear the staging folder when a copy fails. An import replaces a live save, so it
 * goes through a FolderChange journal while holding the save area lock. finish_pending_imports
 * later finds what a killed import left by the same staging and marker names, so the helpers that
 * build them must stay in step.
 */
#include "profiles/zorvik/savedata/save_transfer.h"

#include <system_error>

#include <iostream>

#include "platform/atomic_file.h"
#include "platform/file_copy.h"
#include "platform/folder_change.h"
#include "platform/free_path.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/savedata/game_saves.h"
#include "profiles/zorvik/savedata/save_files.h"
#include "profiles/zorvik/savedata/save_state.h"
#include "profiles/zorvik/savedata/save_text.h"

namespace zorvik::savedata {
namespace {

namespace fs = std::filesystem;

fs::path game_saves_folder(const fs::path& stick) { return stick / "PSP" / "SAVEDATA"; }

// Gives a path as text for messages. A name that does not convert must not stop an error from
// being reported, so the path's own narrow text stands in for it.
std::string utf8(const fs::path& path) {
    try {
        return path_to_utf8(path);
    } catch (const std::system_error&) {
        return path.string();
    }
}

void remove_quietly(const fs::path& path) {
    // remove_all takes a missing path as nothing to do, so callers clear a staging name without
    // looking first.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// One save folder, without recursion. Only regular files are copied: a
// symbolic link could bring in a file from anywhere, so it is skipped like a
// subfolder (the import's check names a data file that is one).
bool copy_save_files(const fs::path& source, const fs::path& target, std::string& error,
                     const vosk::platform::CopyControl* control) {
    // The first failure stops the copy and leaves the files copied so far in target. Backup and
    // export then delete them; an import leaves them to its journal.
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) {
        error = "cannot create " + utf8(target) + ": " + ec.message();
        return false;
    }
    fs::directory_iterator it(source, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        // symlink_status looks at the entry itself; a plain status would follow a link and report
        // the file behind it as regular.
        if (!fs::is_regular_file(it->symlink_status(entry_ec))) continue;
        const fs::path name = it->path().filename();
        std::string copy_error;
        if (!copy_file_bytes(it->path(), target / name, copy_error, control)) {
            error = "cannot copy " + utf8(name) + ": " + copy_error;
            return false;
        }
    }
    // An error while stepping ends the loop just as the last entry does, so without this check a
    // folder read halfway would pass as copied.
    if (ec) {
        error = "cannot read " + utf8(source) + ": " + ec.message();
        return false;
    }
    return true;
}

// What copying the files of these folders takes on disk.
std::uint64_t save_bytes(const std::vector<fs::path>& folders) {
    // A folder that cannot be read adds nothing here; the copy that follows opens it again and
    // reports the error.
    std::uint64_t total = 0;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            total += vosk::platform::bytes_to_copy(it->path());
    }
    return total;
}

// Tells whether two paths lead to the same folder, however they are spelled or linked. A path that
// does not exist yet, such as the destination of a first backup, counts as different.
bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (!fs::exists(a, ec) || !fs::exists(b, ec)) return false;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

// Sees a dangling symbolic link too, which fs::exists on the path would call missing although the
// name is taken.
bool exists_as_anything(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The staging folder lies in SAVEDATA itself, so putting it in place is a rename within one folder
// and not a second copy.
fs::path import_staging(const fs::path& saves, std::string_view name) {
    return saves / (".import-" + std::string(name));
}

// The import's journal (see platform/folder_change.h), beside its staging folder.
fs::path import_journal(const fs::path& saves, std::string_view name) {
    return saves / (".import-" + std::string(name) + std::string(vosk::platform::kFolderChangeSuffix));
}

// The marker of imports made before the journal: the copy was whole.
fs::path legacy_marker(const fs::path& saves, std::string_view name) {
    return saves / (".import-" + std::string(name) + ".ready");
}

// False for a link to a folder, so that a link is not renamed into place as a save.
bool is_folder_itself(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

}  // namespace

void finish_pending_imports(const fs::path& stick) {
    const fs::path saves = game_saves_folder(stick);
    // Journals are settled before the loop, because a decided change still needs its staging
    // folder and the loop deletes one that has no marker.
    vosk::platform::settle_folder_changes(saves, "[savedata]");
    for (const std::string_view name : kGameSaveNames) {
        const fs::path staging = import_staging(saves, name);
        const fs::path ready = legacy_marker(saves, name);
        const fs::path target = saves / name;
        std::error_code ec;
        const bool marked = fs::is_regular_file(fs::symlink_status(ready, ec));
        if (marked && is_folder_itself(staging) && !exists_as_anything(target)) {
            // Killed between moving the old save aside and putting the
            // marked, whole copy in its place: the copy goes in.
            if (!vosk::platform::rename_no_replace(staging, target)) {
                std::cerr << "[savedata] cannot finish the interrupted import of " << name << '\n';
                // The marker and the copy both stay, so the next call tries again.
                continue;
            }
            std::cerr << "[savedata] finished the interrupted import of " << name << '\n';
        } else if (exists_as_anything(staging)) {
            // Killed before the old save moved (or while copying): it stays.
            remove_quietly(staging);
        }
        // The marker goes after the rename. Were it removed first, a kill in between would leave
        // an unmarked copy, which the next run would delete as unfinished.
        if (marked) vosk::platform::remove_file_synced(ready);
        fs::path temp = ready;
        temp += ".tmp";
        if (exists_as_anything(temp)) vosk::platform::remove_file_synced(temp);
    }
}

std::vector<std::string> saves_to_back_up(const fs::path& stick) {
    std::vector<std::string> names;
    for (const std::string_view name : kGameSaveNames) {
        if (holds_param_sfo(game_saves_folder(stick) / name)) names.emplace_back(name);
    }
    return names;
}

std::vector<std::string> backup_conflicts(const fs::path& stick, const fs::path& target) {
    std::vector<std::string> names;
    for (const std::string& name : saves_to_back_up(stick)) {
        if (exists_as_anything(target / name)) names.push_back(name);
    }
    return names;
}

fs::path backup_directory(const fs::path& base, std::chrono::system_clock::time_point time) {
    return gpu::free_path(base / ".backup", timestamp_for_path(time));
}

fs::path backup_folder(const fs::path& base, std::optional<std::chrono::system_clock::time_point> time) {
    if (!time) return base;
    return gpu::free_path(base, timestamp_for_path(*time));
}

// Works save by save, each one staged and put in place on its own. After a failure the saves
// already written stay listed: if the second of two fails, ok is false and result.saves holds the
// first.
BackupResult back_up_saves(const fs::path& stick, const fs::path& target, bool replace,
                           const vosk::platform::CopyControl* control) {
    BackupResult result;
    result.folder = target;
    const std::vector<std::string> names = saves_to_back_up(stick);
    if (names.empty()) {
        result.message = "There is no save to back up yet.";
        return result;
    }
    // Asked for all names before anything is written, so a refused backup leaves target as it was.
    if (!replace && !backup_conflicts(stick, target).empty()) {
        result.message = "An earlier backup is in the way.";
        return result;
    }
    std::vector<fs::path> sources;
    for (const std::string& name : names) sources.push_back(game_saves_folder(stick) / name);
    if (std::string space = vosk::platform::space_problem(target, save_bytes(sources)); !space.empty()) {
        result.message = space;
        return result;
    }
    for (const std::string& name : names) {
        const fs::path source = game_saves_folder(stick) / name;
        const fs::path destination = target / name;
        // Has to come before the removal below, which would otherwise delete the very save being
        // backed up.
        if (same_folder(source, destination)) {
            result.message = "The backup would replace the save itself.";
            return result;
        }
        const fs::path staging = target / ("." + name + ".partial");
        // A killed run may have left this folder, and files in it that the save no longer has
        // would end up in the new backup.
        remove_quietly(staging);
        if (!copy_save_files(source, staging, result.message, control)) {
            remove_quietly(staging);
            return result;
        }
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(destination, ec);
        // A missing destination is the normal case for a first backup, yet it can be reported
        // through ec as well, so ec is cleared. Any other status error skips both the removal and
        // the rename and becomes the message.
        if (status.type() == fs::file_type::not_found) {
            ec.clear();
        } else if (!ec) {
            // The earlier backup goes only once the new copy is complete in staging. It has to go,
            // since a rename does not replace a folder that still has files in it.
            fs::remove_all(destination, ec);
        }
        if (!ec) fs::rename(staging, destination, ec);
        if (ec) {
            result.message = "cannot write " + utf8(destination) + ": " + ec.message();
            return result;
        }
        result.saves.push_back(name);
    }
    result.ok = true;
    return result;
}

// Exports all saves or none: they share one staging folder and one rename, so a failure empties
// result.saves, unlike in back_up_saves.
ExportResult export_saves(const fs::path& stick, const fs::path& destination, std::chrono::system_clock::time_point time,
                          const vosk::platform::CopyControl* control) {
    ExportResult result;
    const std::vector<std::string> names = saves_to_back_up(stick);
    if (names.empty()) {
        result.message = "There is no save to export yet.";
        return result;
    }
    std::error_code ec;
    if (!fs::is_directory(destination, ec)) {
        result.message = "The folder " + utf8(destination) + " does not exist.";
        return result;
    }
    std::vector<fs::path> sources;
    for (const std::string& name : names) sources.push_back(game_saves_folder(stick) / name);
    if (std::string space = vosk::platform::space_problem(destination, save_bytes(sources)); !space.empty()) {
        result.message = space;
        return result;
    }
    result.folder = gpu::free_path(destination, "ZORVIK saves " + timestamp_for_path(time));
    // Written under a temporary name and renamed when whole, so that an
    // export cut short never looks like a finished one.
    fs::path staging = result.folder;
    staging += ".partial";
    remove_quietly(staging);
    for (const std::string& name : names) {
        if (!copy_save_files(game_saves_folder(stick) / name, staging / "PSP" / "SAVEDATA" / name, result.message,
                             control)) {
            remove_quietly(staging);
            result.saves.clear();
            return result;
        }
        result.saves.push_back(name);
    }
    fs::rename(staging, result.folder, ec);
    if (ec) {
        remove_quietly(staging);
        result.saves.clear();
        result.message = "cannot write " + utf8(result.folder) + ": " + ec.message();
        return result;
    }
    // The rename changed an entry of destination, so that is the folder to sync.
    vosk::platform::sync_folder(destination);
    result.ok = true;
    return result;
}

// The order is the point: refusals, lock, fresh check, journal, staged copy, decision, moves.
// Until decide succeeds the current save has not been touched; after that the outcome of apply
// tells what lies in place, and ok is set only for done.
ImportResult import_save(const SaveCheck& check, const fs::path& stick, const fs::path& replaced_dir,
                         const vosk::platform::CopyControl* control) {
    ImportResult result;
    if (!check.problem.empty()) {
        result.message = check.problem;
        return result;
    }
    // The name becomes a folder name under PSP/SAVEDATA: only the game's own
    // save names get that far, whatever the record says.
    if (!is_game_save_name(check.name)) {
        result.message = "This save belongs to another game (" + check.name + ").";
        return result;
    }
    const fs::path saves = game_saves_folder(stick);
    result.folder = saves / check.name;
    if (same_folder(check.folder, result.folder)) {
        result.message = "This is the save Project Vosk already uses.";
        return result;
    }

    // The journal is written before anything is staged and decided once the
    // copy is whole, so a run killed at any step leaves the current save or
    // the imported one in place, and the next start (or the next import)
    // settles the rest.
    const std::lock_guard area(save_area_mutex());
    // The folder may have changed since its check: judged again as it is
    // now, so that no import of a save without its data answers success.
    if (const SaveCheck now = check_save_folder(check.folder, game_key()); !now.ok() || now.name != check.name) {
        result.message = now.ok() ? "The save changed since it was checked." : now.problem;
        return result;
    }
    const fs::path staging = import_staging(saves, check.name);
    vosk::platform::FolderChange change(import_journal(saves, check.name));
    std::string error;
    std::error_code made;
    // The journal and the staging folder both lie in saves, which a stick without any save may not
    // have yet.
    fs::create_directories(saves, made);
    if (!change.begin({staging}, &error)) {
        result.message = "cannot prepare the import: " + error;
        return result;
    }
    if (std::string space = vosk::platform::space_problem(saves, save_bytes({check.folder})); !space.empty()) {
        result.message = space;
        return result;
    }
    if (!copy_save_files(check.folder, staging, result.message, control)) return result;
    // The copy is synced before decide, because once the journal is decided a later start may move
    // this folder into place.
    vosk::platform::sync_folder(staging);

    std::vector<vosk::platform::FolderMove> moves;
    fs::path aside;
    if (exists_as_anything(result.folder)) {
        aside = replaced_dir / check.name;
        std::error_code ec;
        fs::create_directories(replaced_dir, ec);
        // Something already at aside may be a save moved away earlier, so the import is refused
        // and that folder left alone.
        if (!ec && exists_as_anything(aside)) ec = std::make_error_code(std::errc::file_exists);
        if (ec) {
            result.message = "cannot move the current save aside: " + ec.message();
            return result;
        }
        // replaced_dir may be a new entry of its parent, so the parent is synced before the
        // journal names a move into it.
        vosk::platform::sync_folder(replaced_dir.parent_path());
        moves.push_back({result.folder, aside});
    }
    // The moves keep this order: the old save frees its name first, then the staged copy takes it.
    // With no old save this is the only move.
    moves.push_back({staging, result.folder});
    if (!change.decide(std::move(moves), &error)) {
        result.message = "cannot write " + utf8(change.journal()) + ": " + error;
        return result;
    }

    std::string reason;
    switch (change.apply(&reason)) {
        case vosk::platform::ChangeOutcome::done:
            result.replaced_in = aside;
            result.ok = true;
            break;
        // failed_move is compared as an index into moves. With an old save, 0 is its move aside
        // and 1 is the import; without one, 0 is the import itself, hence the test of aside.
        case vosk::platform::ChangeOutcome::undone:
            result.message = (!aside.empty() && change.failed_move() == 0 ? "cannot move the current save aside: "
                                                                            : "cannot move the imported save into place: ") +
                             reason;
            break;
        case vosk::platform::ChangeOutcome::stuck:
            // Neither save is whole in its place: the old one stays where it
            // went, the staged copy with its journal, for the next start.
            if (!aside.empty() && exists_as_anything(aside)) result.replaced_in = aside;
            result.message = "cannot move the imported save into place: " + reason;
            break;
    }
    return result;
}

}  // namespace zorvik::savedata
