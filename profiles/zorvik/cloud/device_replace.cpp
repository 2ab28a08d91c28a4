#include "profiles/zorvik/cloud/device_replace.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iostream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/cloud/backup_folders.h"
#include "profiles/zorvik/cloud/folder_moves.h"
#include "profiles/zorvik/cloud/save_file_routines.h"
#include "profiles/zorvik/cloud/swap_journal.h"
#include "profiles/zorvik/savedata/game_saves.h"

namespace zorvik::cloud {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagePrefix = ".cloud-stage-";

fs::file_type link_type(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec && status.type() != fs::file_type::not_found) throw fs::filesystem_error("symlink_status", path, ec);
    return status.type();
}

bool exists_following_links(const fs::path& path) {
    std::error_code ec;
    const bool found = fs::exists(path, ec);
    if (ec) throw fs::filesystem_error("exists", path, ec);
    return found;
}

void refuse_symbolic_save_directory(const fs::path& path) {
    if (link_type(path) == fs::file_type::symlink) throw std::runtime_error("Refusing a symbolic save directory.");
}

std::string old_name(std::string_view folder) { return "old-" + std::string(folder); }

bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Every rename the journal names has been made: each incoming folder is in
// the save area and gone from the stage, and each folder the cloud lacks
// has left the save area.
bool swap_complete(const fs::path& savedata, const fs::path& stage, const SwapJournal& journal) {
    for (const std::string& folder : journal.install)
        if (link_type(savedata / folder) != fs::file_type::directory || link_type(stage / folder) != fs::file_type::not_found)
            return false;
    for (const std::string& folder : journal.aside)
        if (!contains(journal.install, folder) && link_type(savedata / folder) != fs::file_type::not_found) return false;
    return true;
}

// Takes every incoming folder that reached the save area back into the
// stage, then every set-aside device folder back to its place. It goes on
// past a failing rename so as much as possible is back, and returns the
// first failure's text (empty when all went back).
std::string roll_back(const fs::path& savedata, const fs::path& stage, const SwapJournal& journal) {
    std::string failure;
    auto attempt = [&failure](const fs::path& from, const fs::path& to) {
        try {
            move_folder(from, to);
        } catch (const std::exception& e) {
            if (failure.empty()) failure = e.what();
        }
    };
    for (const std::string& folder : journal.install) {
        if (link_type(stage / folder) == fs::file_type::not_found &&
            link_type(savedata / folder) == fs::file_type::directory)
            attempt(savedata / folder, stage / folder);
    }
    for (const std::string& folder : journal.aside) {
        if (link_type(stage / old_name(folder)) == fs::file_type::directory &&
            link_type(savedata / folder) == fs::file_type::not_found)
            attempt(stage / old_name(folder), savedata / folder);
    }
    return failure;
}

// The set-aside device folders of a complete swap go into its backup.
void file_away_set_aside(const fs::path& stage, const SwapJournal& journal) {
    for (const std::string& folder : journal.aside) {
        const fs::path aside = stage / old_name(folder);
        const fs::path target = journal.backup / ("original-" + folder);
        // One already there stays; the folder then leaves with the stage.
        if (link_type(aside) != fs::file_type::directory || link_type(target) != fs::file_type::not_found) continue;
        move_folder(aside, target);
    }
    vosk::platform::sync_folder(journal.backup);
}

void remove_journal(const fs::path& stage) {
    const fs::path file = stage / kSwapJournalName;
    std::error_code ec;
    fs::remove(file, ec);
    if (ec) throw fs::filesystem_error("remove", file, ec);
    vosk::platform::sync_folder(stage);
}

}  // namespace

void replace_device_save(const fs::path& root, const fs::path& state_dir, const Snapshot& cloud,
                         const Snapshot& device) {
    const fs::path savedata = save_area(root);
    for (const fs::path& dir : {root, root / "PSP", savedata}) refuse_symbolic_save_directory(dir);

    const fs::path backups = state_dir / "cloud-backups";
    const fs::path backup = create_unique_directory(backups, "before-download-" + timestamp_text());
    prune_cloud_backups(backups, backup);
    write_save_file(backup / "device.vosk-snapshot", encode(device));
    write_snapshot_files(backup / "PSP" / "SAVEDATA", device);
    const fs::path stage = create_unique_directory(savedata, std::string(kStagePrefix) + timestamp_text());
    write_snapshot_files(stage, cloud);

    // Every rename is planned and written down before the first one, so a
    // crash anywhere in between leaves a swap the next start can undo or
    // finish whole.
    SwapJournal journal;
    journal.backup = fs::absolute(backup);
    for (std::string_view name : savedata::kGameSaveNames) {
        const std::string folder(name);
        refuse_symbolic_save_directory(savedata / folder);
        if (exists_following_links(savedata / folder)) journal.aside.push_back(folder);
        if (exists_following_links(stage / folder)) journal.install.push_back(folder);
    }
    const std::string text = swap_journal_text(journal);
    write_save_file(stage / kSwapJournalName, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // The stage's own entry too: a journal the next start cannot find
    // undoes nothing.
    vosk::platform::sync_folder(savedata);

    try {
        for (std::string_view name : savedata::kGameSaveNames) {
            const std::string folder(name);
            if (contains(journal.aside, folder)) move_folder(savedata / folder, stage / old_name(folder));
            if (contains(journal.install, folder)) move_folder(stage / folder, savedata / folder);
        }
    } catch (const std::exception& e) {
        const std::string failure = roll_back(savedata, stage, journal);
        if (!failure.empty())
            throw std::runtime_error(std::string(e.what()) + " Putting the device save back failed as well (" +
                                     failure + "); it is restored at the next start.");
        vosk::platform::sync_folder(savedata);
        remove_journal(stage);
        throw;
    }

    // The swap is on disk before the journal that could undo it goes.
    vosk::platform::sync_folder(savedata);
    vosk::platform::sync_folder(stage);
    file_away_set_aside(stage, journal);
    remove_journal(stage);
    std::error_code ec;
    fs::remove(stage, ec);
    if (ec) throw fs::filesystem_error("remove", stage, ec);
}

namespace {

// The stage's leftovers, moved whole; across file systems the regular files
// are copied and the stage removed only when every copy was made.
void move_out(const fs::path& stage, const fs::path& target) {
    try {
        move_folder(stage, target);
        return;
    } catch (const std::exception&) {
    }
    std::error_code ec;
    for (fs::recursive_directory_iterator it(stage, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_symlink(type_ec) || !it->is_regular_file(type_ec)) continue;
        const fs::path relative = fs::relative(it->path(), stage, type_ec);
        if (type_ec) throw fs::filesystem_error("relative", it->path(), type_ec);
        write_save_file(target / relative, read_save_file(it->path()));
    }
    if (ec) throw fs::filesystem_error("directory_iterator", stage, ec);
    fs::remove_all(stage, ec);
    if (ec) throw fs::filesystem_error("remove_all", stage, ec);
}

// The journal lies in the save area, which other programs can write: the
// set-aside folders go only to a download backup of cloud sync, and
// otherwise leave with the rest of the stage.
bool is_download_backup(const fs::path& backup) {
    if (backup.empty() || !backup.is_absolute() || backup.lexically_normal() != backup) return false;
    if (backup.parent_path().filename() != "cloud-backups") return false;
    if (backup.filename().string().rfind("before-download-", 0) != 0) return false;
    return link_type(backup) == fs::file_type::directory;
}

// A stage with a journal: the swap is finished when every folder it names
// is in place, and undone otherwise; either way the game then sees one
// side's saves only.
void settle_journaled_swap(const fs::path& savedata, const fs::path& stage) {
    const std::vector<std::uint8_t> bytes = read_save_file(stage / kSwapJournalName);
    const std::optional<SwapJournal> journal =
        parse_swap_journal(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!journal) throw std::runtime_error("its swap journal cannot be read; the stage is left as it is");
    if (swap_complete(savedata, stage, *journal)) {
        if (is_download_backup(journal->backup)) file_away_set_aside(stage, *journal);
        std::cerr << "[cloud] finished a cloud download that was cut short: the cloud save is in place\n";
    } else {
        const std::string failure = roll_back(savedata, stage, *journal);
        if (!failure.empty()) throw std::runtime_error("cannot undo a cloud download that was cut short: " + failure);
        std::cerr << "[cloud] undid a cloud download that was cut short: the device save is as it was\n";
    }
    vosk::platform::sync_folder(savedata);
    remove_journal(stage);
}

// A stage without a journal: no rename was made after it was written, or an
// older build made it. A set-aside folder whose place is empty goes back.
void put_back_set_aside(const fs::path& savedata, const fs::path& stage) {
    for (std::string_view name : savedata::kGameSaveNames) {
        const fs::path aside = stage / old_name(name);
        if (link_type(aside) != fs::file_type::directory) continue;
        if (link_type(savedata / name) != fs::file_type::not_found) continue;
        move_folder(aside, savedata / name);
        std::cerr << "[cloud] put the save folder " << name << " back from an interrupted cloud download\n";
    }
}

// What the stage still holds leaves the save area, so the game never lists it.
void clear_stage(const fs::path& stage, const fs::path& recovered) {
    std::error_code ec;
    if (fs::is_empty(stage, ec) && !ec) {
        fs::remove(stage, ec);
        if (ec) throw fs::filesystem_error("remove", stage, ec);
        return;
    }
    const std::string leftover = stage.filename().string().substr(1);
    const fs::path target = create_unique_directory(recovered, "recovered-" + leftover);
    move_out(stage, target / "stage");
    std::cerr << "[cloud] moved what an interrupted cloud download left to " << printable_path(target) << '\n';
}

void recover_stage(const fs::path& savedata, const fs::path& stage, const fs::path& recovered) {
    if (link_type(stage / kSwapJournalName) != fs::file_type::not_found) {
        settle_journaled_swap(savedata, stage);
    } else {
        put_back_set_aside(savedata, stage);
    }
    clear_stage(stage, recovered);
}

}  // namespace

void recover_interrupted_swaps(const fs::path& root, const fs::path& recovered) {
    const fs::path savedata = save_area(root);
    try {
        for (const fs::path& dir : {root, root / "PSP", savedata})
            if (link_type(dir) != fs::file_type::directory) return;
        std::vector<fs::path> stages;
        std::error_code ec;
        for (fs::directory_iterator it(savedata, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.compare(0, kStagePrefix.size(), kStagePrefix) != 0) continue;
            if (link_type(it->path()) == fs::file_type::directory) stages.push_back(it->path());
        }
        if (ec) throw fs::filesystem_error("directory_iterator", savedata, ec);
        for (const fs::path& stage : stages) {
            try {
                recover_stage(savedata, stage, recovered);
            } catch (const std::exception& e) {
                std::cerr << "[cloud] cannot clean up " << printable_path(stage) << ": " << printable(e.what()) << '\n';
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "[cloud] cannot look for interrupted cloud downloads: " << printable(e.what()) << '\n';
    }
}

}  // namespace zorvik::cloud
