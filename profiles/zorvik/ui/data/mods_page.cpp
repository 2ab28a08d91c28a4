/*
 * Draws the Mods tab and decides which of its screens is shown. Each frame mods_tab fetches the
 * session and dispatches on the screen number in the shared page record; rows change that number
 * through open_mods_screen and close_mods_screen, which also record where the focus goes next.
 * Choices made in the list or the details are written to the session's library and followed by
 * commit(). A restart is only noted here as a flag, which the menu collects with
 * take_mods_restart_request.
 */
#include "profiles/zorvik/ui/data/mods_page.h"

#include <algorithm>

#include "profiles/zorvik/mods/mods_layer.h"
#include "profiles/zorvik/mods/mods_text.h"
#include "profiles/zorvik/ui/data/data_screens.h"
#include "profiles/zorvik/ui/data/equipment_slots.h"
#include "profiles/zorvik/ui/data/folder_opener.h"
#include "profiles/zorvik/ui/data/mod_import_screens.h"
#include "profiles/zorvik/ui/data/mods_texts.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

ModsPageState& mods_page_state() {
    return data_screens().mods;
}

bool mods_screen_open() { return mods_page_state().screen != 0; }

// Reads and clears the flag in one step, so one press of "Restart now" is reported to one caller
// only.
bool take_mods_restart_request() {
    ModsPageState& state = mods_page_state();
    return std::exchange(state.restart_requested, false);
}

void open_mods_screen(int screen) {
    ModsPageState& state = mods_page_state();
    state.screen = screen;
    state.focus_first.open();
}

void close_mods_screen() {
    ModsPageState& state = mods_page_state();
    // Must be worked out before screen is reset to 0. Leaving the details of mod "a" gives
    // focus_key "a" and focus_list false, so the list focuses that mod's row; leaving an import
    // screen gives an empty key and focus_list true, so the list focuses its first row.
    state.focus_key = state.screen == 1 ? state.selected : std::string();
    // Frees the folder chooser; open_browser builds another when the import is opened again.
    state.browser.reset();
    state.screen = 0;
    state.focus_list = state.focus_key.empty();
}

// Call it directly before the row that should receive the focus open_mods_screen asked for.
void take_row_focus() { mods_page_state().focus_first.focus_here(); }

void restart_notice(mods::ModSession& session) {
    // Compares the files of the current resolution with those of the wanted one, not the switches
    // themselves: turning a mod on and off again leaves no difference and so no restart button.
    // The note has its own condition and can appear without the button, in the muted colour.
    const bool differs = !session.resolution.same_files(session.wanted);
    const std::string note = mods::pending_note();
    if (!note.empty()) indented_paragraph(note, differs ? data_colours::accent : data_colours::muted);
    if (session.paths.disabled_by) {
        indented_paragraph(*session.paths.disabled_by + " is set: no mod applies this run.", data_colours::warning);
    }
    if (!session.error.empty()) indented_paragraph(session.error, data_colours::warning);
    if (differs) {
        RowOptions options;
        options.help =
            "Close the game and start it again with the mods as chosen. Progress since your last save is lost.";
        if (button_row("Restart now", options, data_colours::accent)) mods_page_state().restart_requested = true;
    }
}

void mod_list(mods::ModSession& session) {
    ModsPageState& state = mods_page_state();
    // Consumed before any row is drawn, because focus_next_row acts on the row that follows. That
    // is "Restart now" when restart_notice draws it, otherwise "Use mods".
    if (state.focus_list) {
        focus_next_row();
        state.focus_list = false;
    }
    section("Mods (experimental)");
    indented_paragraph(
        "Mod support is new and has been tried with few mods. Back up your saves first: a mod that changes the "
        "game's data can end up in them.");
    restart_notice(session);

    RowOptions master;
    master.help = "Off: the game reads only its own files, whatever is turned on below, for a clean comparison.";
    // The switch is locked while disabled_by is set, and the note names what set it.
    if (session.paths.disabled_by) {
        master.disabled = true;
        master.note = "Set by " + *session.paths.disabled_by;
    }
    if (toggle_row("Use mods", session.library.enabled(), master)) {
        session.library.set_library_enabled(!session.library.enabled());
        session.commit();
    }
    RowOptions import;
    import.help =
        "Copy a mod you downloaded into the mods folder: choose its unpacked folder, the one with its mod.ini. "
        "Project Vosk does not download mods; unpack .zip, .rar or .7z archives first.";
    // The list goes on drawing for the rest of this frame; screen 2 takes over at the next
    // mods_tab call. No row here calls take_row_focus, so the focus request is left for that
    // screen.
    if (button_row("Import mod\xE2\x80\xA6", import, data_colours::normal)) open_browser();
    RowOptions folder;
    folder.help =
        "Show the mods folder in the file manager: one folder per mod, as the tallowkit mod manager has them.";
    if (button_row("Open the mods folder", folder, data_colours::normal)) open_folder(session.paths.mods_folder);
    RowOptions again;
    again.help = "Pick up mods added to or removed from the folder.";
    // Rescans before the copy of the list is taken below, so added or removed mods show up in this
    // same frame.
    if (button_row("Read the folder again", again, data_colours::normal)) session.rescan();

    // Rows below may rescan or reorder; the frame draws from a copy.
    const std::vector<mods::Mod> installed = session.library.mods();
    const std::string installed_title = "Installed (" + std::to_string(installed.size()) + ")";
    section(installed_title.c_str());
    if (installed.empty()) {
        indented_paragraph("No mods yet. Import one, or copy mod folders into " +
                           mods::to_utf8(session.paths.mods_folder) + ".");
    }
    for (std::size_t i = 0; i < installed.size(); ++i) {
        const mods::Mod& mod = installed[i];
        const ModListRow row = mod_list_row(session.library, session.wanted, mod, i);
        // Set by close_mods_screen on the way out of the details. It is cleared once the row is
        // met, as otherwise the focus would be pulled back to this row every frame.
        if (state.focus_key == mod.id) {
            focus_next_row();
            state.focus_key.clear();
        }
        RowOptions options;
        options.help = row.description;
        if (value_row(row.label.c_str(), row.value, options)) {
            // Kept as an id, not as an index or a pointer, since a rescan or a priority change can
            // shift the list before the details look the mod up.
            state.selected = mod.id;
            open_mods_screen(1);
        }
    }
    // Taken from the wanted resolution, so the conflicts follow the mods as chosen, even where a
    // restart is still needed to apply them.
    if (!session.wanted.conflicts.empty()) {
        section("Conflicts");
        indented_paragraph(
            "These files are changed by more than one mod that is on. The mod higher in the list wins; patches apply "
            "on top of the winning replacement.");
        for (const mods::Resolution::Conflict& conflict : session.wanted.conflicts) {
            info_row(session.library.format().file_name(conflict.entry).c_str(),
                     conflict_text(session.library, conflict));
        }
    }
    if (!mods::problems().empty()) {
        section("Problems this run");
        for (const std::string& problem : mods::problems()) indented_paragraph(problem, data_colours::warning);
    }
}

namespace {

// Draws nothing when the mod names no preview or when the picture gave no texture, so a broken
// picture leaves no gap in the details.
void mod_picture_row(const mods::Mod& mod) {
    if (mod.preview.empty()) return;
    const ModPicture& picture = mod_picture(mod.preview);
    if (!picture.texture) return;
    const ModPictureTexture& t = *picture.texture;
    // Fits the longer side to px(166) and keeps the proportions: 400 by 200 becomes px(166) by
    // half of that, and smaller pictures are enlarged. The division is sound because
    // decode_mod_picture refuses sides below 1.
    const float scale = px(166) / static_cast<float>(std::max(t.width, t.height));
    ImGui::Indent(px(16));
    ImGui::Image(t.data->GetTexRef(), {static_cast<float>(t.width) * scale, static_cast<float>(t.height) * scale});
    ImGui::Unindent(px(16));
}

// Type and Folder are always shown; the other rows appear only when the mod has something to say
// there.
void about(const mods::ModLibrary& library, const mods::Mod& mod) {
    section("About");
    if (!mod.author.empty()) info_row("Author", mod.author);
    info_row("Type", mod.type);
    if (!mod.made_for.empty()) info_row("Made for", mod.made_for);
    const std::string summary = change_summary(library, mod);
    if (!summary.empty()) info_row("Changes", summary);
    if (!mod.pack.empty()) info_row("Mods in the pack", mod_names(library, mod.pack, false));
    if (!mod.needs.empty()) info_row("Needs", mod_names(library, mod.needs, true));
    info_row("Folder", mods::to_utf8(mod.folder));
    if (!mod.description.empty()) indented_paragraph(mod.description, data_colours::normal);
    if (!mod.problem.empty()) indented_paragraph(mod.problem, data_colours::warning);
    for (const std::string& warning : mod.notes) indented_paragraph(warning, data_colours::warning);
}

}  // namespace

void details(mods::ModSession& session, bool back) {
    const mods::Mod* found = session.library.find(mods_page_state().selected);
    // The selected mod can be gone, for instance after a rescan, so a failed lookup returns to the
    // list just as back does.
    if (back || found == nullptr) {
        close_mods_screen();
        return;
    }
    // The rows below change the library, which may move or drop the mod.
    const mods::Mod mod = *found;
    // Comes before the choice is read, so a file id typed for a slot already counts in the rows of
    // this frame.
    apply_pending_slot(session, mod);
    const mods::ModChoice choice = session.library.choice(mod.id);

    section(mod.name.c_str());
    restart_notice(session);
    mod_picture_row(mod);
    take_row_focus();
    RowOptions on;
    // A mod with a problem keeps its row, but locked and with the problem as its help text.
    if (!mod.problem.empty()) {
        on.disabled = true;
        on.note = "Cannot be used";
        on.help = mod.problem;
    } else {
        on.help =
            "Use this mod. A pack turns its mods on and off with it; turning a mod on also turns on the mods it "
            "needs.";
    }
    if (toggle_row("On", choice.enabled, on)) {
        session.library.set_enabled(mod.id, !choice.enabled);
        session.commit();
    }
    RowOptions priority;
    priority.help =
        "Where two mods replace the same file, the one higher in the list wins. Left or right moves this mod up or "
        "down.";
    // Zero means the row was not moved. The sign is turned around for the library: a step of 1
    // calls move with -1, and a step of -1 calls it with 1.
    if (const int step = choice_row("Priority", priority_text(session.library, mod.id), priority); step != 0) {
        session.library.move(mod.id, -step);
        session.commit();
    }
    // Reads the choice again instead of using the local one, which the rows above may have made
    // out of date.
    slot_rows(session, mod, session.library.choice(mod.id));
    equipment_buttons(session, mod);
    about(session.library, mod);
    const auto conflicts = conflicts_of(session.wanted, mod);
    if (!conflicts.empty()) {
        section("Conflicts");
        for (const mods::Resolution::Conflict& conflict : conflicts) {
            info_row(session.library.format().file_name(conflict.entry).c_str(),
                     conflict_text(session.library, conflict));
        }
    }
    closing_gap();
    RowOptions folder;
    folder.help = "Show the mod's folder in the file manager.";
    // Uses the folder of the local copy, which stays valid whatever the rows above did to the
    // library.
    if (button_row("Open its folder", folder, data_colours::normal)) open_folder(mod.folder);
    RowOptions close;
    close.help = "Back to the mods.";
    if (button_row("Back", close, data_colours::normal)) close_mods_screen();
}

void mods_tab(bool back) {
    mods::ModSession* session = mods::session();
    // Without a session no screen can be drawn, so only the reason is shown. The screen number is
    // left untouched.
    if (session == nullptr) {
        section("Mods");
        // The archive was found but not understood: the game reads the image,
        // so the reason is the archive's, as the log says.
        indented_paragraph(mods::layer::data_bin_on_disc()
                               ? "Mods are off for this run: the directory of the game's archive "
                                 "(PSP_GAME/USRDIR/DATA.BIN on the disc image) could not be read. This build reads a "
                                 "plain, unenciphered archive; an enciphered or damaged one leaves mods off."
                               : "Mods need the game's disc image, which is not open.");
        return;
    }
    ModsPageState& state = mods_page_state();
    // Runs before any row is drawn, so a newly opened screen starts at its top.
    state.focus_first.scroll_if_opened();
    switch (state.screen) {
    // The list takes no back argument: it is the tab's outermost screen, and leaving it is up to
    // the caller, which can ask mods_screen_open.
    case 0: mod_list(*session); break;
    case 1: details(*session, back); break;
    case 2: mod_import_browse(*session, back); break;
    case 3: mod_import_review(*session, back); break;
    case 4: mod_import_result(back); break;
    case 5: mod_import_copying(*session, back); break;
    // An unknown number falls back to the list instead of leaving the tab empty for good.
    default: close_mods_screen(); break;
    }
}

}  // namespace zorvik::ui
