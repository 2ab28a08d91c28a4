// What the texture pack import draws: the Video page's rows, and in place
// of them the folder browser, the check, the review, the copy and the
// result. The screens draw into the page's content area.
#include <imgui.h>

#include <cmath>
#include <cstdio>

#include "profiles/zorvik/gpu/texture_packs/texture_pack_ini.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/data/count_text.h"
#include "profiles/zorvik/ui/data/data_layout.h"
#include "profiles/zorvik/ui/data/data_palette.h"
#include "profiles/zorvik/ui/data/folder_opener.h"
#include "profiles/zorvik/ui/data/texture_pack_import.h"
#include "profiles/zorvik/ui/data/texture_pack_page.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace fs = std::filesystem;
using namespace texture_import;

namespace {

// Free space asked for beyond the pack's own size, 67,108,864 bytes. A pack of 1,073,741,824 bytes
// therefore needs 1,140,850,688 bytes free before the copy row is enabled.
constexpr std::uint64_t copy_headroom = std::uint64_t{64} << 20;

std::string text_of(const fs::path& path) { return gpu::texture_pack_path_text(path); }

// Going back closes the import and returns false, which texture_pack_import_screen() passes on so
// that its caller knows nothing is open any more. A chosen folder starts the check and still
// returns true, as the checking screen follows.
bool folder_screen(Import& s, bool back) {
    indented_paragraph(
        "Import: open the pack's folder, the one that holds textures.ini, or choose a folder that holds it, such as "
        "PPSSPP's PSP/TEXTURES. You can also drop the folder on the window.");
    const FolderPick pick = pick_import_folder(s.browser, s.last_folder, back);
    if (pick.outcome == FolderPick::Outcome::back) {
        close_import();
        return false;
    }
    if (pick.outcome == FolderPick::Outcome::chosen) start_check(pick.folder);
    return true;
}

// Going back does not stop the check. Its review is simply not collected, because this screen is
// the one that polls for it, and the next start_check() replaces it.
void checking_screen(Import& s, bool back) {
    if (back) {
        open_browser();
        return;
    }
    section("Import texture pack");
    indented_paragraph("Checking " + text_of(s.checked_folder) + "\xE2\x80\xA6");
    // The check reports no progress, so the bar only shows that something is going on. The sine is
    // scaled from -1..1 to 0..1 and swings there and back about every 2.1 seconds.
    progress_bar(static_cast<float>(std::sin(ImGui::GetTime() * 3.0) * 0.5 + 0.5), "");
    // Polled last, since it may switch the screen; the review is then drawn from the next frame
    // on.
    take_review();
}

// Gives the full count, then the examples the check kept, with an ellipsis when there are more.
// With 12 missing and the examples a.png and b.png the text is "12 (a.png, b.png, …)"; with 2
// missing the ellipsis is left out.
std::string missing_text(const gpu::TexturePackCheck& check) {
    std::string text = std::to_string(check.missing) + " (";
    for (std::size_t i = 0; i < check.missing_examples.size(); ++i) {
        if (i) text += ", ";
        text += check.missing_examples[i];
    }
    if (check.missing_examples.size() < check.missing) text += ", \xE2\x80\xA6";
    return text + ")";
}

// A pack that exists but has an error still shows its size, with "Does not load" in place of the
// texture count. A missing folder is named only when a setting or the environment points to it; an
// empty default location is just "None".
std::string describe_installed_pack(const Review& r) {
    const bool default_folder = r.location_source == gpu::TexturePackLocation::Source::default_folder;
    if (r.installed.exists) {
        return (r.installed.error.empty() ? count_text(r.installed.textures, "texture", "textures")
                                          : std::string("Does not load")) +
               ", " + human_size(r.installed.bytes);
    }
    if (!default_folder) return "Folder missing: " + text_of(r.location_folder);
    return "None";
}

void import_rows(Import& s) {
    const Review& r = s.review;
    const gpu::TexturePackCheck& check = r.check;
    const std::uint64_t needed = check.bytes + copy_headroom;
    // Unknown free space does not block the copy. The shortage text below may read free_space
    // because it is reached only when the value is known.
    const bool enough = !r.free_space || *r.free_space >= needed;
    std::error_code ec;
    // Looked up while drawing, so the row follows a folder that appears or goes away during the
    // review. symlink_status() does not follow links: a link whose target is gone still counts as
    // something to replace.
    const bool replace = fs::exists(fs::symlink_status(installed_pack_folder(), ec));
    // Only the default location makes the copy pointless. If the same folder is in use through a
    // setting, it may still be copied into the data folder.
    const bool already = r.same_folder && r.location_source == gpu::TexturePackLocation::Source::default_folder;

    RowOptions copy;
    copy.disabled = !enough || already;
    if (already) {
        copy.help = "This is the installed pack already.";
    } else if (!enough) {
        copy.help = "Not enough free space: the copy needs " + human_size(needed) + " and " +
                    human_size(*r.free_space) + " is free. Free some space or choose a smaller pack.";
    } else {
        copy.help = "Copies " + human_size(check.bytes) + " to textures/" + disc_id + " in the data folder" +
                    (r.free_space ? " (" + human_size(*r.free_space) + " free)." : std::string(".")) +
                    (replace ? " The pack there now moves to textures/.backup; nothing is deleted." : "");
    }
    // A disabled copy row does not ask for the focus, so the request of the next row is then the
    // first one.
    if (!copy.disabled) s.focus.focus_here();
    if (button_row(replace ? "Copy and replace" : "Copy into Project Vosk's data folder", copy,
                   replace ? data_colours::accent : data_colours::normal)) {
        start_copy();
        // start_copy() has already moved on, to the copy or to a result if it could not start, so
        // no more rows of the review are drawn.
        return;
    }

    RowOptions in_place;
    // A folder named by the environment keeps the row enabled even when it is the same one,
    // because choosing it still writes the setting.
    if (r.same_folder && r.location_source != gpu::TexturePackLocation::Source::environment) {
        in_place = help_row("This pack is the one in use already.", true);
    } else {
        in_place =
            help_row("Reads the pack from its folder and copies nothing, saving " + human_size(check.bytes) +
                     ". The folder must stay where it is." + (replace ? " The installed pack is kept, unused." : ""));
    }
    s.focus.focus_here();
    if (button_row("Use it where it is", in_place, data_colours::normal)) use_pack_in_place();
}

// Shows what the check found in one of three ways: no pack, with just the message; a pack that was
// refused, with its facts and the reason; or a usable pack, which also gets the import rows. The
// last two rows are offered in all three cases.
void review_screen(Import& s, bool back) {
    if (back) {
        open_browser();
        return;
    }
    const Review& r = s.review;
    const gpu::TexturePackCheck& check = r.check;
    section("Import texture pack");
    indented_paragraph("From " + text_of(check.folder));
    if (check.found()) {
        std::string how = check.found_how;
        if (!check.pack_id.empty()) {
            how += std::string(" It is installed as ") + disc_id + ", the folder name this release reads.";
        }
        indented_paragraph(how);
        section("Pack to import");
        info_row("Folder", text_of(check.root));
        if (check.textures > 0) {
            info_row("Textures", count_text(check.textures, "key", "keys") + ", hash " +
                                     gpu::texture_pack_hash_name(check.hash) +
                                     (check.ignore_address ? ", addresses ignored" : ""));
            info_row("Images", count_text(check.images, "file", "files") + ", " + human_size(check.bytes) +
                                   " in all " + count_text(check.files, "file", "files"));
            if (check.missing > 0) {
                info_row("Missing images", missing_text(check));
                indented_paragraph(
                    "textures.ini names images that are not in the folder; those textures keep the game's own look.");
            }
        }
        if (!check.message.empty()) indented_paragraph("Cannot be imported: " + check.message, data_colours::warning);
        section("In use now");
        const bool default_folder = r.location_source == gpu::TexturePackLocation::Source::default_folder;
        info_row(default_folder ? "Installed pack" : "Pack folder", describe_installed_pack(r));
        if (!default_folder) info_row("Used from", text_of(r.location_folder));
        if (r.location_source == gpu::TexturePackLocation::Source::environment) {
            indented_paragraph("ZORVIK_TEXTURE_PACK names this folder, so it stays in use until the variable is unset.",
                               data_colours::warning);
        }
    } else {
        indented_paragraph(check.message, data_colours::warning);
    }
    closing_gap();
    if (check.ok()) {
        import_rows(s);
        // A row in import_rows() may have changed the screen, and set_screen() has then opened the
        // focus for the new one. Drawing on would ask for that focus on a row of the screen being
        // left.
        if (s.screen != ImportScreen::review) return;
    }
    s.focus.focus_here();
    if (button_row("Choose another folder", help_row("Back to the folders."), data_colours::normal)) {
        open_browser();
        return;
    }
    if (button_row("Cancel", help_row("Import nothing."), data_colours::normal)) close_import();
}

// Draws the copy from its progress snapshot and passes on the wish to cancel. It does not end the
// copy itself: finish_copy() moves to the result once the copy reports that it has stopped, failed
// or been installed.
void copy_screen(Import& s, bool back) {
    if (back) {
        s.copy.cancel();
        s.cancelling = true;
    }
    const gpu::TexturePackCopy::Progress p = s.copy.progress();
    section(s.held ? "Putting the pack in place" : "Copying texture pack");
    ImGui::Dummy({0.0f, px(6)});
    // The total can be zero, and the division would then give no usable number, so the bar stays
    // at 0.
    const double f = p.bytes_total == 0 ? 0.0 : static_cast<double>(p.bytes_done) / static_cast<double>(p.bytes_total);
    char caption[160];
    // Rounded down so that 100% is not shown early: 999 of 1000 bytes give 99%.
    std::snprintf(caption, sizeof caption, "%d%%   %s of %s", static_cast<int>(std::floor(f * 100.0)),
                  human_size(p.bytes_done).c_str(), human_size(p.bytes_total).c_str());
    ImGui::Indent(px(16));
    progress_bar(static_cast<float>(f), caption);
    ImGui::Unindent(px(16));
    indented_paragraph(std::to_string(p.files_done) + " of " + std::to_string(p.files_total) + " files" +
                       (p.current.empty() ? "" : ": " + p.current));
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - s.copy_started).count();
    // The estimate assumes the rest goes at the average speed so far: 25% done after 10 seconds
    // gives 0.75 * 10 / 0.25 = 30 seconds left. Very early values would jump about, so it waits
    // for more than 2% and 2 seconds, which also keeps the divisor above zero.
    if (f > 0.02 && elapsed > 2.0) {
        char left[64];
        std::snprintf(left, sizeof left, "About %d s left.", static_cast<int>(std::ceil((1.0 - f) * elapsed / f)));
        indented_paragraph(left);
    }
    indented_paragraph(
        "The pack in use now stays as it is until the copy is complete. The menu stays open until then.");
    closing_gap();
    // Once held is set the copy is complete and the installation comes next, so the button has
    // nothing left to stop. After a cancel it stays disabled until the copy reports its end.
    RowOptions cancel =
        help_row("Stops the copy and removes what it has copied so far. Nothing else changes.", s.held || s.cancelling);
    s.focus.focus_here();
    if (button_row(s.cancelling ? "Cancelling\xE2\x80\xA6" : "Cancel", cancel, data_colours::warning)) {
        s.copy.cancel();
        s.cancelling = true;
    }
}

void result_screen(Import& s, bool back) {
    if (back) {
        close_import();
        return;
    }
    const Outcome& o = s.outcome;
    section("Import texture pack");
    if (o.ok) {
        info_row("Installed",
                 count_text(o.textures, "texture", "textures") + (o.in_place ? ", used where it is" : ""));
        info_row(o.in_place ? "Used from" : "Installed in", text_of(o.folder));
        if (!o.replaced.empty()) info_row("Replaced pack", "Kept in " + text_of(o.replaced));
        // Asked for again in each frame, so the row follows the renderer while it reloads the
        // pack.
        info_row("Texture pack", texture_pack_link().texture_pack_status());
        indented_paragraph(
            "The pack is on and applies at once: textures already on screen change within a frame or two.");
    } else {
        info_row("Not imported", o.cancelled ? "Cancelled" : o.message);
        // A cancelled or failed copy leaves replaced empty, as does an installation that put the
        // old pack back.
        if (o.replaced.empty()) {
            indented_paragraph("Nothing changed: the pack in use before is still in place.");
        } else {
            // The old pack was moved aside and could not be put back.
            indented_paragraph("The pack in use before is now in " + text_of(o.replaced) + ". Move it back to textures/" +
                                   disc_id + " to use it again.",
                               data_colours::warning);
        }
    }
    closing_gap();
    if (button_row("Open the textures folder", help_row("Show the folder the pack is in."), data_colours::normal)) {
        // Opens the pack's own folder only after a successful use in place. A failed import has no
        // folder in its outcome, so the common textures folder is opened instead.
        open_folder(o.ok && o.in_place ? o.folder : texture_pack_link().textures_root());
    }
    // Done gets the focus although it is the second row, so confirming straight away returns to
    // the menu instead of opening a folder.
    s.focus.focus_here();
    if (button_row("Done", help_row("Back to the menu."), data_colours::normal)) close_import();
}

}  // namespace

void texture_pack_rows() {
    Import& s = import_state();
    // Set by close_import() and cleared here at once; left standing, it would pull the focus back
    // to this row in every frame.
    if (s.rows_focus) {
        focus_next_row();
        s.rows_focus = false;
    }
    if (button_row("Import texture pack\xE2\x80\xA6",
                   help_row("Install an HD texture pack from a folder containing textures.ini or PSP/TEXTURES. It is "
                            "checked first; the previous pack is backed up."),
                   data_colours::normal)) {
        open_browser();
    }
    if (button_row("Open the textures folder",
                   help_row("Show the textures folder in the data folder, where imported packs go."),
                   data_colours::normal)) {
        open_folder(texture_pack_link().textures_root());
    }
    settings::Settings& settings = settings::current();
    if (!settings.texture_pack_folder.empty()) {
        info_row("Pack used from", settings.texture_pack_folder);
        if (button_row("Stop using the pack folder",
                       help_row("Go back to the pack installed in the data folder, if any. The pack's own folder is "
                                "left alone."),
                       data_colours::normal)) {
            // Only the place the pack is read from changes. Whether packs are on stays as it was,
            // and the reload makes the renderer look at the data folder again.
            settings.texture_pack_folder.clear();
            settings::mark_changed();
            texture_pack_link().reload_texture_pack();
        }
    }
}

bool texture_pack_import_screen(bool back) {
    Import& s = import_state();
    if (s.screen == ImportScreen::closed) return false;
    s.focus.scroll_if_opened();
    // The screen is chosen once per frame, so a step taken while drawing shows from the next frame
    // on. Only the folder screen decides the return value itself; the others return true even in
    // the frame that closes the import.
    switch (s.screen) {
    case ImportScreen::choosing: return folder_screen(s, back);
    case ImportScreen::checking: checking_screen(s, back); break;
    case ImportScreen::review: review_screen(s, back); break;
    case ImportScreen::copying: copy_screen(s, back); break;
    case ImportScreen::result: result_screen(s, back); break;
    case ImportScreen::closed: break;
    }
    return true;
}

}  // namespace zorvik::ui
