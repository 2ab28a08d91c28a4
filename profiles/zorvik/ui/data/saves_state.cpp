// The saves page's state and the operations its screens share: the folders,
// stage changes, the browser, and the backups and the export that run in the
// frame in which they were chosen or, when large, off the frame.
#include <exception>
#include <iostream>
#include <memory>
#include <system_error>

#include "platform/text_helpers.h"
#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/savedata/game_saves.h"
#include "profiles/zorvik/savedata/save_state.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/data/cloud_screens.h"
#include "profiles/zorvik/ui/data/data_screens.h"
#include "profiles/zorvik/ui/data/saves_page.h"

namespace zorvik::ui {

namespace fs = std::filesystem;

// Callers may write through the returned reference. The copy callbacks below fetch the state again
// through this function when they run, instead of keeping a reference from the call that started
// the copy.
SaveScreenState& save_screen_state() {
    return data_screens().saves;
}

// When user_data_directory() throws, the backups go beside the memory stick folder and not inside
// it, because parent_path() is taken first. A stick at /data/stick gives /data/save-backups.
fs::path backups_folder() {
    try {
        return install::user_data_directory() / "save-backups";
    } catch (const std::exception&) {
        return savedata::memory_stick().parent_path() / "save-backups";
    }
}

fs::path saves_folder() { return savedata::memory_stick() / "PSP" / "SAVEDATA"; }

// A separator goes before each label but the first, and the one before the last is " and ". Labels
// A, B and C give "A, B and C", two give "A and B", one stands alone, and an empty list gives an
// empty string.
std::string join_save_labels(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += savedata::save_label(names[i]);
    }
    return text;
}

std::string shown_path(const fs::path& path) {
    try {
        return path_to_utf8(path);
    } catch (const std::exception&) {
        // A name that is not UTF-8 still reads as something.
        return path.string();
    }
}

// The old stage is not compared, so setting the same stage again also opens focus_screen again.
// Closing leaves focus_screen alone.
void set_stage(Stage stage) {
    SaveScreenState& state = save_screen_state();
    state.stage = stage;
    if (stage != Stage::closed) state.focus_screen.open();
}

// Resetting the browser destroys it, so no pointer to it may be kept past this call. last_folder
// and the stored results stay. The rows get the focus back only when no reminder is running.
void close_save_screen() {
    SaveScreenState& state = save_screen_state();
    state.stage = Stage::closed;
    state.browser.reset();
    state.candidates.clear();
    state.focus_rows = !state.reminder_running;
}

bool save_screen_open() { return cloud_screen_open() || save_screen_state().stage != Stage::closed; }

// Builds a new browser on each call, replacing any earlier one. Stages other than import_browse
// and export_browse get the backup wording.
void open_browser(Stage stage) {
    SaveScreenState& state = save_screen_state();
    FileBrowser::Options options;
    options.extensions = {};
    options.filter_label = "folders";
    options.listed_label = "folders";
    options.empty_text = "No folders here.";
    switch (stage) {
        case Stage::import_browse:
            options.choose_label = "Import from this folder";
            // Only a folder that holds PARAM.SFO directly can be chosen, not the parent of several
            // such folders. The error_code overload makes an unreadable folder count as false
            // instead of throwing.
            options.choosable = [](const fs::path& folder) {
                std::error_code ec;
                return fs::is_regular_file(folder / "PARAM.SFO", ec);
            };
            break;
        case Stage::export_browse: options.choose_label = "Export to this folder"; break;
        default: options.choose_label = "Back up to this folder"; break;
    }
    const fs::path start = state.last_folder.empty() ? FileBrowser::home() : state.last_folder;
    // The browser exists before the stage changes, so whatever draws the new stage finds it in
    // place.
    state.browser = std::make_unique<FileBrowser>(start, std::move(options));
    set_stage(stage);
}

namespace {

void log_backup() {
    const SaveScreenState& state = save_screen_state();
    std::cout << "[saves] back up to " << shown_path(state.backup_target) << ": "
              << (state.backup_result.ok ? std::string("done") : state.backup_result.message) << "\n"
              << std::flush;
}

// Copies to state.backup_target, which must be set before the call. The work takes its own copies
// of the stick and target paths, so a copy that runs off the frame does not read the screen state.
void back_up_to_target(bool replace) {
    SaveScreenState& state = save_screen_state();
    // Shared by both callbacks, since a large copy can outlast this function: the work fills it in
    // and the finish callback reads it.
    auto result = std::make_shared<savedata::BackupResult>();
    run_saves_copy(
        game_save_bytes(),
        [stick = savedata::memory_stick(), target = state.backup_target, replace,
         result](const vosk::platform::CopyControl& control) {
            *result = savedata::back_up_saves(stick, target, replace, &control);
        },
        [result] {
            // The order matters: log_backup() reads the stored result, and the result stage should
            // not open before there is one.
            save_screen_state().backup_result = *result;
            log_backup();
            set_stage(Stage::back_up_result);
        });
}

}  // namespace

// Makes a timestamped backup and then calls `then` instead of changing the stage. `then` runs
// after a failed backup too, so it has to look at backup_result.ok itself.
void back_up_now(std::function<void()> then) {
    SaveScreenState& state = save_screen_state();
    const fs::path folder = backups_folder();
    std::error_code ignored;
    // An error here does not stop the backup; the copy starts regardless, and its own outcome is
    // what lands in backup_result.
    fs::create_directories(folder, ignored);
    state.backup_target = savedata::backup_folder(folder, state.now());
    auto result = std::make_shared<savedata::BackupResult>();
    run_saves_copy(
        game_save_bytes(),
        [stick = savedata::memory_stick(), target = state.backup_target, result](const vosk::platform::CopyControl& control) {
            *result = savedata::back_up_saves(stick, target, false, &control);
        },
        [result, then = std::move(then)] {
            save_screen_state().backup_result = *result;
            log_backup();
            then();
        });
}

void back_up_into(const fs::path& folder) {
    SaveScreenState& state = save_screen_state();
    if (settings::current().backup_timestamp) {
        state.backup_target = savedata::backup_folder(folder, state.now());
        state.conflicts.clear();
    } else {
        // Without a timestamp the chosen folder itself is the target, so it may already hold saves
        // from an earlier backup.
        state.backup_target = folder;
        state.conflicts = savedata::backup_conflicts(savedata::memory_stick(), folder);
    }
    // Without conflicts the copy starts at once and replaces nothing. Otherwise backup_target is
    // left set while the question is on screen, for replace_backup_confirmed() to use.
    if (state.conflicts.empty()) {
        back_up_to_target(false);
    } else {
        set_stage(Stage::replace_backup);
    }
}

void replace_backup_confirmed() { back_up_to_target(true); }

// The clock is read here, when the export is chosen, and not when the copy gets to run. The folder
// is captured by value in both callbacks because the caller's reference may be gone by then.
void run_export(const fs::path& folder) {
    SaveScreenState& state = save_screen_state();
    auto result = std::make_shared<savedata::ExportResult>();
    run_saves_copy(
        game_save_bytes(),
        [stick = savedata::memory_stick(), folder, time = state.now(), result](const vosk::platform::CopyControl& control) {
            *result = savedata::export_saves(stick, folder, time, &control);
        },
        [folder, result] {
            SaveScreenState& state = save_screen_state();
            state.export_result = *result;
            std::cout << "[saves] export to " << shown_path(folder) << ": "
                      << (state.export_result.ok ? "done, " + shown_path(state.export_result.folder)
                                                 : state.export_result.message)
                      << "\n"
                      << std::flush;
            set_stage(Stage::export_result);
        });
}

// Reading clears the request, so one request yields true once, however often this is polled.
bool take_restart_request() {
    SaveScreenState& state = save_screen_state();
    const bool requested = state.restart_requested;
    state.restart_requested = false;
    return requested;
}

}  // namespace zorvik::ui
