// The review and result screens of save import.
#include <algorithm>

#include "profiles/zorvik/savedata/game_saves.h"
#include "profiles/zorvik/savedata/save_state.h"
#include "profiles/zorvik/savedata/save_transfer.h"
#include "profiles/zorvik/ui/data/data_palette.h"
#include "profiles/zorvik/ui/data/folder_opener.h"
#include "profiles/zorvik/ui/data/save_import_texts.h"
#include "profiles/zorvik/ui/data/saves_page.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

std::string candidate_title(const std::string& name) { return savedata::save_label(name) + " (" + name + ")"; }

// The backup offer above the import button, while the game has saves. False
// when a large backup took the page to its copying stage.
bool review_backup_offer(const std::vector<std::string>& saves) {
    SaveScreenState& state = save_screen_state();
    // The state keeps one backup_result for the whole saves page, so it alone does not tell
    // whether the backup was made from this review. backed_up_on_review does, and
    // scan_import_folder clears it for each newly scanned folder.
    const savedata::BackupResult& backup = state.backup_result;
    if (state.backed_up_on_review && backup.ok) {
        indented_paragraph("Backed up " + join_save_labels(backup.saves) + " to " + shown_path(backup.folder) + ".",
                           data_colours::success);
    } else if (state.backed_up_on_review) {
        indented_paragraph("Not backed up: " + backup.message, data_colours::warning);
    } else {
        indented_paragraph(
            "Back up your saves before you import. A save the import replaces is kept, but a backup of your own is "
            "the sure way back if anything goes wrong.",
            data_colours::emphasis);
    }
    if (button_row("Back up now", help_row("Copies " + join_save_labels(saves) + " to a new folder in " +
                                           shown_path(backups_folder()) +
                                           ", named by the date and time. Nothing is moved or deleted."))) {
        // The review stays open; after a copy off the frame it opens again.
        back_up_now([] {
            // The callback can run in a later frame, after this function has returned, so it
            // captures nothing and fetches the state again. The stage is set only if the copy had
            // left the review: set_stage refocuses the first row, which would move the focus after
            // a small backup.
            SaveScreenState& state = save_screen_state();
            state.backed_up_on_review = true;
            if (state.stage != Stage::import_review) set_stage(Stage::import_review);
        });
        // The page now belongs to another stage, so the caller has to stop drawing the review as
        // well.
        if (state.stage != Stage::import_review) return false;
    }
    // Reads the state after the button above, so this row can appear in the same frame as a quick
    // backup, while the paragraph at the top changes with the next draw.
    if (state.backed_up_on_review && state.backup_result.ok &&
        button_row("Open the backup", help_row("Show " + shown_path(state.backup_result.folder) + "."))) {
        open_folder(state.backup_result.folder);
    }
    return true;
}

}  // namespace

// Draws the candidates that scan_import_folder stored and offers the import when at least one
// passed its checks. Each action that changes the stage returns at once, so no further rows of
// this screen are drawn after it.
void import_review_screen(bool back) {
    SaveScreenState& state = save_screen_state();
    if (back) {
        open_browser(Stage::import_browse);
        return;
    }
    // Failed candidates count in neither number, so replacing never exceeds importable. With three
    // candidates, one failed and one of the others already present among the current saves,
    // importable is 2 and replacing is 1.
    std::uint64_t importable = 0;
    std::uint64_t replacing = 0;
    for (const SaveImportCandidate& candidate : state.candidates) {
        if (!candidate.check.ok()) continue;
        ++importable;
        if (candidate.current.exists) ++replacing;
    }
    section("Import saves");
    indented_paragraph("From " + shown_path(state.import_source));
    if (state.candidates.empty()) {
        indented_paragraph(
            "No saves of Zorvik Saga were found in this folder. Choose a save folder such as TQRZ04172, or the "
            "PSP/SAVEDATA folder that holds it.",
            data_colours::warning);
    }
    if (state.other_game_saves != 0) indented_paragraph(other_games_text(state.other_game_saves));
    for (std::size_t i = 0; i < state.candidates.size(); ++i) {
        const SaveImportCandidate& candidate = state.candidates[i];
        // The rows of each candidate share the labels "Save to import" and "Current save"; the
        // index keeps their ImGui identities apart. Each push needs its PopID at the end of the
        // same pass.
        ImGui::PushID(static_cast<int>(i));
        section(candidate_title(candidate.check.name).c_str());
        state.focus_screen.focus_here();
        info_row("Save to import", summary_text(candidate.incoming));
        if (!candidate.check.ok()) {
            indented_paragraph("Cannot be imported: " + candidate.check.problem, data_colours::warning);
        } else {
            // The scan fills in the current save only for a candidate that passed, so it is shown
            // only here; "None" means the import replaces nothing.
            info_row("Current save", summary_text(candidate.current));
        }
        ImGui::PopID();
    }
    closing_gap();
    // Needed besides the call in the loop, which never runs when the candidate list is empty.
    state.focus_screen.focus_here();
    const std::vector<std::string> saves = savedata::saves_to_back_up(savedata::memory_stick());
    if (importable > 0) {
        // Without saves there is nothing to back up and the offer is skipped, but the import stays
        // available.
        if (!saves.empty() && !review_backup_offer(saves)) return;
        const std::string label = import_button_label(importable, replacing);
        if (button_row(label.c_str(), help_row(import_button_description(importable, replacing)),
                       replacing > 0 ? data_colours::accent : data_colours::normal)) {
            // Reads the candidates from the state itself and applies the same check.ok() test as
            // the count above, so the button's wording matches what is imported.
            import_checked_saves();
            return;
        }
    }
    if (button_row("Choose another folder", help_row("Back to the folders."))) {
        open_browser(Stage::import_browse);
        return;
    }
    if (button_row("Cancel", help_row("Import nothing."))) close_save_screen();
}

// Shows the outcomes that the finish step of import_checked_saves recorded, one row for each
// attempted save. Candidates that failed their checks were never attempted and do not appear.
void import_result_screen(bool back) {
    SaveScreenState& state = save_screen_state();
    if (back) {
        close_save_screen();
        return;
    }
    section("Import saves");
    bool any_ok = false;
    bool any_moved = false;
    for (std::size_t i = 0; i < state.outcomes.size(); ++i) {
        const SaveImportOutcome& outcome = state.outcomes[i];
        any_ok = any_ok || outcome.ok;
        // Independent of success: a failed import that still reports a moved save also brings up
        // the line naming the folder.
        any_moved = any_moved || !outcome.moved_to.empty();
        ImGui::PushID(static_cast<int>(i));
        state.focus_screen.focus_here();
        // Failure is tested first, so its message wins even when an old save was moved.
        const std::string value = !outcome.ok               ? "Not imported: " + outcome.message
                                  : outcome.moved_to.empty() ? std::string("Imported")
                                                             : std::string("Imported; the old save was kept");
        info_row(savedata::save_label(outcome.name).c_str(), value);
        ImGui::PopID();
    }
    // One line is enough for several saves, since import_checked_saves picks a single folder for
    // the whole run.
    if (any_moved) indented_paragraph("The replaced saves are in " + shown_path(state.replaced_folder) + ".");
    if (any_ok) {
        indented_paragraph(
            "The game reads its saves at the title screen. Restart now to load the imported save; progress since "
            "your last save is lost. If you keep playing instead, do not save before you restart: saving would "
            "replace the imported save with the game you are playing.",
            data_colours::normal);
    }
    closing_gap();
    state.focus_screen.focus_here();
    // The test on any_ok comes first, so the restart row is not drawn when nothing was imported.
    if (any_ok && button_row("Restart now", help_row("Closes the game and starts it again at the title screen."),
                             data_colours::accent)) {
        // Only raises a flag; the screen itself restarts nothing.
        state.restart_requested = true;
        close_save_screen();
        return;
    }
    if (button_row(any_ok ? "Later" : "Done", help_row("Back to the menu."))) close_save_screen();
}

}  // namespace zorvik::ui
