/*
 * Carries a mod import from a chosen folder to a finished copy, one screen per step, with the
 * current step drawn anew each frame. A picked folder is checked into state.check, which the
 * review shows and the copy then works from. Whether the copy ends at once or after some frames on
 * the copying screen, finish_import stores its outcome and opens the result screen. Steps hand
 * over through open_mods_screen and close_mods_screen, and what they share sits in the page's
 * record, apart from the copy job, which data_screens() holds.
 */
#include "profiles/zorvik/ui/data/mod_import_screens.h"

#include <iostream>
#include <memory>
#include <system_error>

#include "platform/text_helpers.h"
#include "profiles/zorvik/mods/mods_layer.h"
#include "profiles/zorvik/mods/mods_text.h"
#include "profiles/zorvik/ui/data/count_text.h"
#include "profiles/zorvik/ui/data/data_copy.h"
#include "profiles/zorvik/ui/data/data_layout.h"
#include "profiles/zorvik/ui/data/data_screens.h"
#include "profiles/zorvik/ui/data/mods_page.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace fs = std::filesystem;

FileBrowser::Options import_browser_options() {
    // Asked at each pick: the session of that moment, if the disc is still
    // attached, decides.
    return folder_import_options([](const fs::path& folder) {
        // Looked up inside the lambda instead of captured, because the chooser outlives this call
        // and would otherwise keep a pointer to an earlier session.
        const mods::ModSession* now = mods::session();
        return now != nullptr && now->library.format().read(folder).has_value();
    });
}

// Each call replaces the previous chooser with a new one, so coming back from the review starts
// again at the folder import_start_folder derives from last_folder and home. The chooser is set
// before screen 2 opens because mod_import_browse hands it straight to pick_import_folder.
void open_browser() {
    ModsPageState& state = mods_page_state();
    const fs::path start = import_start_folder(state.last_folder, FileBrowser::home());
    state.browser = std::make_unique<FileBrowser>(start, import_browser_options());
    open_mods_screen(2);
}

void mod_import_browse(mods::ModSession& session, bool back) {
    ModsPageState& state = mods_page_state();
    indented_paragraph(
        "Open the folder of a mod you downloaded and unpacked (the one with its mod.ini), or a folder that holds "
        "several. You can also drop the folder on the window.");
    // The outcome is held in a local, so it can still be read after close_mods_screen has dropped
    // the browser. With any outcome other than back or chosen, the screen stays as it is for the
    // next frame.
    const FolderPick pick = pick_import_folder(state.browser, state.last_folder, back);
    if (pick.outcome == FolderPick::Outcome::back) close_mods_screen();
    if (pick.outcome == FolderPick::Outcome::chosen) check_import_folder(session, pick.folder);
}

// Replaces the last check and opens the review even when no mod was found: the review then shows
// check.problem and leaves out the import button.
void check_import_folder(mods::ModSession& session, const fs::path& folder) {
    ModsPageState& state = mods_page_state();
    state.check = mods::check_import(folder, session.library.format(), session.paths.mods_folder);
    std::cout << "[mods] import from " << printable_path(folder) << ": "
              << (state.check.candidates.empty() ? state.check.problem
                                                 : count_text(state.check.candidates.size(), "mod", "mods") + " found")
              << "\n"
              << std::flush;
    open_mods_screen(3);
}

const char* import_row_label(const mods::ImportCheck& check) {
    return check.candidates.size() == 1 ? "Import this mod" : "Import these mods";
}

// The sentence about the backup is added once, however many candidates are installed: with three
// candidates of which two are installed, the loop stops at the first of those two.
std::string import_row_description(const mods::ImportCheck& check) {
    std::string text = "Copies them into the mods folder, turned off; turn them on in the list. ";
    for (const mods::ImportCandidate& candidate : check.candidates) {
        if (candidate.installed) {
            text += "A mod installed under the same folder name moves to mods/.backup; nothing is deleted.";
            break;
        }
    }
    return text;
}

// A problem outranks an installed copy: a candidate with both reads "cannot be used here", and the
// replacement is not mentioned.
std::string candidate_value(const mods::ImportCandidate& candidate) {
    if (!candidate.mod.problem.empty()) return candidate.mod.type + ", cannot be used here";
    if (candidate.installed) return candidate.mod.type + ", replaces the installed one";
    return candidate.mod.type;
}

namespace {

ModImportJob& import_job() { return data_screens().mod_import; }

// Needs a job that start_import has set up, since it dereferences job.result, and must run only
// once the copy is over, because the copy writes to that same object. The rescan comes before the
// result screen so that the list already knows the new mods when the hunter returns to it.
void finish_import(mods::ModSession& session) {
    ModsPageState& state = mods_page_state();
    state.result = *import_job().result;
    std::cout << "[mods] imported " << state.result.imported.size() << " mod(s)";
    if (!state.result.error.empty()) std::cout << "; " << state.result.error;
    std::cout << "\n" << std::flush;
    session.rescan();
    open_mods_screen(4);
}

// A large import copies off the frame (screen 5 shows it); the list is
// rescanned on this thread once the copy is done.
void start_import(mods::ModSession& session) {
    ModsPageState& state = mods_page_state();
    ModImportJob& job = import_job();
    // Shared between the job and the copying lambda, so the result stays alive for whichever of
    // them needs it last. The check and the folder are captured by value for the same reason: the
    // copy may still run after this function has returned.
    auto result = std::make_shared<mods::ImportResult>();
    job.result = result;
    const bool done = job.copy.run(
        mods::import_size(state.check),
        [check = state.check, folder = session.paths.mods_folder, result](const vosk::platform::CopyControl& control) {
            *result = mods::import_mods(check, folder, {}, &control);
        });
    // True means the copy is already over and the result can be shown without passing through
    // screen 5; otherwise mod_import_copying finishes the import in a later frame.
    if (done) {
        finish_import(session);
    } else {
        open_mods_screen(5);
    }
}

}  // namespace

void mod_import_copying(mods::ModSession& session, bool /*back: the copy is not stopped half-way*/) {
    ModImportJob& job = import_job();
    job.copy.draw("Import mods", "Copying into the mods folder. The installed mods stay as they are until the copy "
                                 "is complete.");
    // finish_import runs here, inside the menu's frame, because it rescans the session and changes
    // the page's state.
    if (job.copy.take_finished()) finish_import(session);
}

bool mod_import_busy() { return import_job().copy.busy(); }

void mod_import_review(mods::ModSession& session, bool back) {
    ModsPageState& state = mods_page_state();
    // Back leads one step up to a new chooser, not out of the import; only the Cancel row closes
    // it.
    if (back) {
        open_browser();
        return;
    }
    section("Import mods");
    indented_paragraph("From " + mods::to_utf8(state.check.folder));
    if (state.check.candidates.empty()) indented_paragraph(state.check.problem, data_colours::warning);
    for (const mods::ImportCandidate& candidate : state.check.candidates) {
        info_row(candidate.mod.name.c_str(), candidate_value(candidate));
        if (!candidate.mod.problem.empty()) indented_paragraph(candidate.mod.problem, data_colours::warning);
    }
    closing_gap();
    if (!state.check.candidates.empty()) {
        // Placed right before the first button, below the informational rows. The other branch
        // does the same, so without candidates the focus goes to "Choose another folder".
        take_row_focus();
        RowOptions options;
        options.help = import_row_description(state.check);
        if (button_row(import_row_label(state.check), options, data_colours::normal)) {
            start_import(session);
            // Leaves at once because start_import has already switched to screen 4 or 5; the rows
            // below belong to the review.
            return;
        }
    } else {
        take_row_focus();
    }
    RowOptions choose;
    choose.help = "Back to the folders.";
    if (button_row("Choose another folder", choose, data_colours::normal)) {
        open_browser();
        return;
    }
    RowOptions cancel;
    cancel.help = "Import nothing.";
    if (button_row("Cancel", cancel, data_colours::normal)) close_mods_screen();
}

void mod_import_result(bool back) {
    if (back) {
        close_mods_screen();
        return;
    }
    const ModsPageState& state = mods_page_state();
    section("Import mods");
    // The three parts are independent: an import that failed after some mods were copied shows
    // both the count and the problem.
    if (!state.result.imported.empty()) {
        info_row("Imported", count_text(state.result.imported.size(), "mod", "mods") + ", off for now");
    }
    for (const fs::path& kept : state.result.moved_aside) info_row("Kept", mods::to_utf8(kept));
    if (!state.result.error.empty()) info_row("Problem", state.result.error);
    indented_paragraph(
        "Turn a mod on in the list. File mods apply the next time the game loads the file, or at the next start "
        "when a file grows.");
    closing_gap();
    take_row_focus();
    RowOptions done;
    done.help = "Back to the mods.";
    if (button_row("Done", done, data_colours::normal)) close_mods_screen();
}

}  // namespace zorvik::ui
