// The back-up and export screens of the saves page: the back-up choice, the
// replace question, and both result screens.
#include <system_error>

#include "platform/text_helpers.h"
#include "profiles/zorvik/savedata/game_saves.h"
#include "profiles/zorvik/savedata/save_state.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/data/data_palette.h"
#include "profiles/zorvik/ui/data/folder_opener.h"
#include "profiles/zorvik/ui/data/saves_page.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace fs = std::filesystem;

namespace {

void focus_first() { save_screen_state().focus_screen.focus_here(); }

}  // namespace

void flatpak_note() {
    // Flatpak sets this variable inside its sandbox. Elsewhere the function draws nothing, so the
    // result screens can call it after any failure without a test of their own.
    if (!environment_utf8("FLATPAK_ID")) return;
    indented_paragraph(
        "The Flatpak can read your folders but write only to its own data folder and to Downloads. Pick Downloads "
        "or the backups folder; Open the backups folder shows where that is.");
}

// Lets the user pick the backup's destination and whether its name carries a timestamp. The two
// destinations part here: the backups folder goes straight to back_up_into, while another folder
// is chosen in the browser first, and browsing_step then calls back_up_into.
void back_up_screen(bool back) {
    if (back) {
        close_save_screen();
        return;
    }
    // Looked up on each draw. An empty list brings up the warning and is passed to both back-up
    // rows; the switch, the folder row and Cancel do not depend on it.
    const std::vector<std::string> saves = savedata::saves_to_back_up(savedata::memory_stick());
    section("Back up saves");
    if (saves.empty()) {
        indented_paragraph("There is no save to back up yet.", data_colours::warning);
    } else {
        indented_paragraph("Copies " + join_save_labels(saves) + " to a folder. To restore a backup, import it.");
    }
    focus_first();
    settings::Settings& s = settings::current();
    if (toggle_row(
            "Add a timestamp to the backup name", s.backup_timestamp,
            help_row("On: every backup is a new folder named by its date and time, such as 2026-09-19_19-05-12, "
                     "holding the save folders. Off: the save folders go straight into the folder you choose, and "
                     "an earlier backup there is replaced after asking."))) {
        // Flipped in place before the rows below are drawn, so a backup started later finds the
        // new choice in the settings.
        s.backup_timestamp = !s.backup_timestamp;
        settings::mark_changed();
    }
    const fs::path backups = backups_folder();
    if (button_row("Back up to the backups folder", help_row("Into " + shown_path(backups) + ".", saves.empty()))) {
        std::error_code ignored;
        // The folder need not exist before the first backup. One that is already there is no
        // error, and with the error code a failure does not throw, so back_up_into still runs.
        fs::create_directories(backups, ignored);
        back_up_into(backups);
        return;
    }
    if (button_row("Back up to another folder\xE2\x80\xA6", help_row("Choose where the backup goes.", saves.empty()))) {
        open_browser(Stage::back_up_browse);
        return;
    }
    if (button_row("Open the backups folder", help_row("Show " + shown_path(backups) + "."))) open_folder(backups);
    if (button_row("Cancel", help_row("Back to the menu."))) close_save_screen();
}

// Asks before a backup overwrites the one in backup_target; conflicts holds the names of the saves
// found there. Both have to be set before this stage opens. Backing out and Cancel lead to the
// back-up screen instead of closing the page, so another folder can be picked.
void replace_backup_screen(bool back) {
    SaveScreenState& state = save_screen_state();
    if (back) {
        set_stage(Stage::back_up);
        return;
    }
    section("Replace the earlier backup?");
    indented_paragraph(shown_path(state.backup_target) + " already holds a backup of " +
                           join_save_labels(state.conflicts) +
                           ". Backing up again replaces it with your saves as they are now.",
                       data_colours::normal);
    // Placed before Cancel, so the choice that keeps the earlier backup gets the first focus and a
    // hasty confirmation replaces nothing.
    focus_first();
    if (button_row("Cancel", help_row("Keep the earlier backup."))) {
        set_stage(Stage::back_up);
        return;
    }
    if (button_row("Replace the backup", help_row("The earlier backup there is replaced."), data_colours::warning)) {
        replace_backup_confirmed();
    }
}

// Reports the backup_result left in the state, both for the saves page and for the start-up
// reminder, which differ only in the closing row.
void back_up_result_screen(bool back) {
    SaveScreenState& state = save_screen_state();
    if (back) {
        close_save_screen();
        return;
    }
    const savedata::BackupResult& result = state.backup_result;
    section("Back up saves");
    focus_first();
    if (result.ok) {
        info_row("Backed up", join_save_labels(result.saves));
        info_row("To", shown_path(result.folder));
        indented_paragraph(
            "Your saves stay where they are; this is a copy. To restore it, import it from System, Saves.");
    } else {
        info_row("Not backed up", result.message);
        flatpak_note();
    }
    closing_gap();
    if (button_row("Open the folder", help_row("Show the backup in the file manager."))) {
        // After a failure the folder that was aimed for is opened instead of the one in the
        // result.
        open_folder(result.ok ? result.folder : state.backup_target);
    }
    // Just one of the two rows is drawn, chosen by whether the reminder led here; pressing either
    // closes the screen the same way.
    const bool leave = state.reminder_running
                           ? button_row("Continue", help_row("Start the game."), data_colours::accent)
                           : button_row("Done", help_row("Back to the menu."));
    if (leave) close_save_screen();
}

// Draws the export_result from the state. Nothing here changes it, so the screen can be redrawn
// until the user leaves by Done or by backing out.
void export_result_screen(bool back) {
    SaveScreenState& state = save_screen_state();
    if (back) {
        close_save_screen();
        return;
    }
    const savedata::ExportResult& result = state.export_result;
    section("Export saves");
    focus_first();
    if (result.ok) {
        std::string labels;
        for (const std::string& name : result.saves) {
            // The separator goes before every label but the first: two saves give "A, B", without
            // the "and" that join_save_labels puts before the last.
            if (!labels.empty()) labels += ", ";
            labels += savedata::save_label(name);
        }
        info_row("Exported", labels);
        info_row("To", shown_path(result.folder));
        indented_paragraph(
            "The folder is laid out like a memory stick: copy its PSP folder to the root of a PSP's memory stick, or "
            "import it from this menu on another machine.");
    } else {
        info_row("Not exported", result.message);
        flatpak_note();
    }
    closing_gap();
    if (button_row("Done", help_row("Back to the menu."))) close_save_screen();
}

}  // namespace zorvik::ui
