#include "profiles/zorvik/cloud/device_replace.h"

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "profiles/zorvik/cloud/backup_folders.h"
#include "profiles/zorvik/cloud/folder_moves.h"
#include "profiles/zorvik/cloud/save_file_routines.h"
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

// Puts back what the swap moved: the installed cloud folders into the stage,
// then the set-aside device folders. It goes on past a failing rename so as
// much as possible is back in place, and throws the first failure with the
// one that caused the undo.
void undo_swap(const fs::path& savedata, const fs::path& stage, const std::vector<std::string>& moved,
               const std::vector<std::string>& installed, const std::exception& cause) {
    std::string failure;
    auto attempt = [&failure](const fs::path& from, const fs::path& to) {
        try {
            move_folder(from, to);
        } catch (const std::exception& e) {
            if (failure.empty()) failure = e.what();
        }
    };
    for (const std::string& folder : installed) attempt(savedata / folder, stage / folder);
    for (const std::string& folder : moved) attempt(stage / old_name(folder), savedata / folder);
    if (failure.empty()) return;
    throw std::runtime_error(std::string(cause.what()) + " Putting the device save back failed as well (" + failure +
                             "); it is restored at the next start.");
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

    std::vector<std::string> moved;
    std::vector<std::string> installed;
    try {
        for (std::string_view name : savedata::kGameSaveNames) {
            const std::string folder(name);
            refuse_symbolic_save_directory(savedata / folder);
            if (exists_following_links(savedata / folder)) {
                move_folder(savedata / folder, stage / old_name(folder));
                moved.push_back(folder);
            }
            if (exists_following_links(stage / folder)) {
                move_folder(stage / folder, savedata / folder);
                installed.push_back(folder);
            }
        }
    } catch (const std::exception& e) {
        undo_swap(savedata, stage, moved, installed, e);
        throw;
    }

    for (const std::string& folder : moved) move_folder(stage / old_name(folder), backup / ("original-" + folder));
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

void recover_stage(const fs::path& savedata, const fs::path& stage, const fs::path& recovered) {
    for (std::string_view name : savedata::kGameSaveNames) {
        const fs::path aside = stage / old_name(name);
        if (link_type(aside) != fs::file_type::directory) continue;
        if (link_type(savedata / name) != fs::file_type::not_found) continue;
        move_folder(aside, savedata / name);
        std::cerr << "[cloud] put the save folder " << name << " back from an interrupted cloud download\n";
    }
    std::error_code ec;
    if (fs::is_empty(stage, ec) && !ec) {
        fs::remove(stage, ec);
        if (ec) throw fs::filesystem_error("remove", stage, ec);
        return;
    }
    const std::string leftover = stage.filename().string().substr(1);
    const fs::path target = create_unique_directory(recovered, "recovered-" + leftover);
    move_out(stage, target / "stage");
    std::cerr << "[cloud] moved what an interrupted cloud download left to " << target.string() << '\n';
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
                std::cerr << "[cloud] cannot clean up " << stage.string() << ": " << e.what() << '\n';
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "[cloud] cannot look for interrupted cloud downloads: " << e.what() << '\n';
    }
}

}  // namespace zorvik::cloud
