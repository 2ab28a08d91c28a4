#pragma once

// The System tab's saves rows and the sub-screens they open: import, export,
// back up, the replace question, the results, and the start-up backup
// reminder, which is one more stage of the same state. Emulation thread only;
// the state has no lock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_copy.h"
#include "profiles/zorvik/savedata/save_checks.h"
#include "profiles/zorvik/savedata/save_transfer.h"
#include "profiles/zorvik/ui/data/data_layout.h"
#include "profiles/zorvik/ui/file_browser.h"

namespace zorvik::ui {

// Called by the menu's System tab.
void save_rows();
bool saves_tab_screen(bool back);
bool save_screen_open();
bool take_restart_request();

enum class Stage : std::int32_t {
    closed,
    import_browse,
    import_review,
    import_result,
    export_browse,
    export_result,
    back_up,
    back_up_browse,
    replace_backup,
    back_up_result,
    reminder,
    copying,  // a large import, export or backup under way
};

struct SaveImportCandidate {
    savedata::SaveCheck check;  // handed to the import unchanged
    savedata::FolderSummary incoming;
    savedata::FolderSummary current;  // not existing while the check has a problem
};

struct SaveImportOutcome {
    std::string name;
    bool ok = false;
    std::string message;
    std::filesystem::path moved_to;
};

struct SaveScreenState {
    Stage stage = Stage::closed;
    std::unique_ptr<FileBrowser> browser;
    std::filesystem::path last_folder;
    std::filesystem::path import_source;
    std::vector<SaveImportCandidate> candidates;
    std::uint64_t other_game_saves = 0;
    std::vector<SaveImportOutcome> outcomes;
    std::filesystem::path replaced_folder;
    savedata::ExportResult export_result;
    std::filesystem::path backup_target;
    std::vector<std::string> conflicts;
    savedata::BackupResult backup_result;
    bool backed_up_on_review = false;
    bool reminder_running = false;
    FocusFirst focus_screen;
    bool restart_requested = false;
    bool focus_rows = false;
    // The wall clock of backup and export names; tests set their own.
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

SaveScreenState& save_screen_state();

// Folders the screens work on.
std::filesystem::path backups_folder();
std::filesystem::path saves_folder();

// "A", "A and B", "A, B and C": the labels of the save names.
std::string join_save_labels(const std::vector<std::string>& names);
// A path as the user reads it.
std::string shown_path(const std::filesystem::path& path);

// Moves to a stage other than closed: the next screen focuses its first row.
void set_stage(Stage stage);
void close_save_screen();
void open_browser(Stage stage);
// A new timestamped backup in the backups folder. A large one copies under
// the copying stage; `then` runs once the result is in backup_result and
// picks the stage to show.
void back_up_now(std::function<void()> then);
// The note under failed writes of a sandboxed install.
void flatpak_note();

// Runs an import, export or backup: at once when small (`finish` then runs
// in this frame), else off the frame under the copying stage, whose screen
// runs `finish` once the copy has ended. `finish` moves to the result.
void run_saves_copy(std::uint64_t bytes, std::function<void(const vosk::platform::CopyControl&)> work,
                    std::function<void()> finish);
void saves_copy_screen(bool back);
// A copy of the saves page runs on its thread.
bool saves_copy_busy();
// The bytes of the game's saves that an export or backup copies.
std::uint64_t game_save_bytes();

// The open stage's screen; the value save_screen returns for it.
bool draw_save_stage(bool back);

// Screens of the back-up and export flows.
void back_up_screen(bool back);
void replace_backup_screen(bool back);
void back_up_result_screen(bool back);
void export_result_screen(bool back);
void back_up_into(const std::filesystem::path& folder);
// The replace question's yes: the backup replaces the earlier one.
void replace_backup_confirmed();
void run_export(const std::filesystem::path& folder);

// The import flow.
void scan_import_folder(const std::filesystem::path& folder);
void import_checked_saves();
void import_review_screen(bool back);
void import_result_screen(bool back);
// The reminder's own screen (stage reminder).
void reminder_screen(bool back);

}  // namespace zorvik::ui
