// The saves rows of the System tab, the dispatch to the open sub-screen and
// the browsing step of the three folder browsers.
#include <optional>
#include <system_error>

#include "profiles/zorvik/savedata/save_state.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/data/folder_opener.h"
#include "profiles/zorvik/ui/data/cloud_screens.h"
#include "profiles/zorvik/ui/data/saves_page.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace fs = std::filesystem;

namespace {

// The default stands for back_up_browse, the only other stage that draw_save_stage sends to
// browsing_step.
const char* browse_text(Stage stage) {
    switch (stage) {
        case Stage::import_browse:
            return "Import: open a save folder (TQRZ04172), or choose a folder that contains it, such as a memory "
                   "stick's PSP/SAVEDATA. You can also drop the folder on the window.";
        case Stage::export_browse: return "Export: choose the folder to copy your saves to.";
        default: return "Back up: choose the folder the backup goes to.";
    }
}

// A dropped path that is not a folder itself (a file, a link, nothing)
// stands for the folder that holds it.
fs::path dropped_folder(const fs::path& dropped) {
    // symlink_status examines the link itself, so a dropped link to a folder gives the folder that
    // holds the link. An error lands in ec instead of being thrown, and the path then counts as no
    // folder: its parent is used.
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(dropped, ec))) return dropped;
    return dropped.parent_path();
}

// Runs one frame of the folder choice for import, export or backup, from a dropped path or the
// browser, and hands the folder to the matching flow. Returns false only when backing out closed
// the page; true means a stage is still open or the chosen folder was handed on.
bool browsing_step(bool back) {
    SaveScreenState& state = save_screen_state();
    // A copy, because the calls below can move state.stage on while the later tests still need the
    // stage this step began with.
    const Stage stage = state.stage;
    indented_paragraph(browse_text(stage));
    std::optional<fs::path> chosen;
    // A drop takes precedence: the browser is not drawn in that frame and its result is not asked
    // for.
    if (const auto dropped = Layer::get().take_dropped_file()) chosen = dropped_folder(*dropped);
    bool backed_out = false;
    if (!chosen) {
        if (!state.browser) open_browser(stage);
        const FileBrowser::Result result = state.browser->frame(back);
        // Leaves before the browser is released, so it keeps its place for the next frame.
        if (result == FileBrowser::Result::browsing) return true;
        if (result == FileBrowser::Result::chosen) {
            chosen = state.browser->chosen();
        } else {
            backed_out = true;
        }
    }
    // The folder has to be read before reset destroys the browser. After a drop this remembers
    // where the browser stood, not the dropped folder, and without a browser the earlier value
    // stays.
    if (state.browser) state.last_folder = state.browser->folder();
    state.browser.reset();
    if (backed_out) {
        // The backup browser was opened from the back-up screen and returns there; the import and
        // export browsers were opened from the rows, so backing out closes the page.
        if (stage == Stage::back_up_browse) {
            set_stage(Stage::back_up);
            return true;
        }
        close_save_screen();
        return false;
    }
    switch (stage) {
        case Stage::import_browse: scan_import_folder(*chosen); break;
        case Stage::back_up_browse: back_up_into(*chosen); break;
        default: run_export(*chosen); break;
    }
    return true;
}

}  // namespace

void save_rows() {
    // The cloud rows head the section and open the one these rows continue.
    cloud_rows();
    SaveScreenState& state = save_screen_state();
    // Handed to the rows that work on the memory stick's saves; the reminder switch and the
    // backups folder row do without it.
    const bool no_stick = savedata::memory_stick().empty();
    // A one-time request: it is cleared as soon as it is used, or the focus would return to the
    // import row on every draw. It has to precede that row, as it acts on the next one.
    if (state.focus_rows) {
        focus_next_row();
        state.focus_rows = false;
    }
    if (button_row("Import save\xE2\x80\xA6",
                   help_row("Copy a save from a PSP memory stick, PPSSPP or another installation: choose its folder "
                            "(TQRZ04172) or the PSP/SAVEDATA folder that holds it. A save it replaces is kept, not "
                            "deleted.",
                            no_stick))) {
        open_browser(Stage::import_browse);
    }
    if (button_row("Export save\xE2\x80\xA6",
                   help_row("Copy your game data to a folder you choose, to take them to a PSP or another machine.",
                            no_stick))) {
        open_browser(Stage::export_browse);
    }
    if (button_row("Back up saves\xE2\x80\xA6",
                   help_row("Copy all of this game's saves, the install data included, to the backups folder or a "
                            "folder you choose.",
                            no_stick))) {
        set_stage(Stage::back_up);
    }
    settings::Settings& s = settings::current();
    if (toggle_row(
            "Remind me to back up after updates", s.backup_reminder,
            help_row("On: the first time a new version of Project Vosk starts, it asks you to back up your saves, "
                     "with a button that does it for you."))) {
        // toggle_row is given the value and only reports the press, so the setting is flipped here
        // and then marked as changed.
        s.backup_reminder = !s.backup_reminder;
        settings::mark_changed();
    }
    if (button_row("Open the saves folder",
                   help_row("Show the folder the game saves to (PSP/SAVEDATA) in the file manager.", no_stick))) {
        open_folder(saves_folder());
    }
    if (button_row("Open the backups folder", help_row("Show " + shown_path(backups_folder()) + "."))) {
        open_folder(backups_folder());
    }
}

// Returns false while no stage is open. Otherwise it returns true, even in the frame in which a
// screen closes itself, except that browsing_step passes on its own answer.
bool draw_save_stage(bool back) {
    SaveScreenState& state = save_screen_state();
    if (state.stage == Stage::closed) return false;
    state.focus_screen.scroll_if_opened();
    switch (state.stage) {
        case Stage::import_browse:
        case Stage::export_browse:
        case Stage::back_up_browse: return browsing_step(back);
        case Stage::import_review: import_review_screen(back); break;
        case Stage::import_result: import_result_screen(back); break;
        case Stage::export_result: export_result_screen(back); break;
        case Stage::back_up: back_up_screen(back); break;
        case Stage::replace_backup: replace_backup_screen(back); break;
        case Stage::back_up_result: back_up_result_screen(back); break;
        case Stage::reminder: reminder_screen(back); break;
        case Stage::copying: saves_copy_screen(back); break;
        // Already handled by the early return; listed so that the switch names every stage without
        // a default, which lets compilers warn when a new one is not handled.
        case Stage::closed: break;
    }
    return true;
}

// The cloud screens come first: while one is showing, the saves stage is not drawn but keeps its
// state.
bool saves_tab_screen(bool back) {
    if (cloud_screen(back)) return true;
    return draw_save_stage(back);
}

}  // namespace zorvik::ui
