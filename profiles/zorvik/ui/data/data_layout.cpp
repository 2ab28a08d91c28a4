/*
 * Draws small shared pieces of the data screens and carries out the choice of an import folder.
 * import_start_folder() gives the folder to open in, and pick_import_folder() then runs the
 * chooser frame by frame and writes back where it was. FocusFirst keeps two flags that are set
 * together but cleared separately, each by its first use.
 */
#include "profiles/zorvik/ui/data/data_layout.h"

#include <optional>
#include <system_error>
#include <utility>

#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace fs = std::filesystem;

void indented_paragraph(const std::string& text, ImU32 colour) {
    const float indent = px(16);
    ImGui::Indent(indent);
    paragraph(text, colour);
    ImGui::Unindent(indent);
}

void closing_gap() { ImGui::Dummy({0.0f, px(12)}); }

FileBrowser::Options folder_import_options(std::function<bool(const fs::path&)> choosable) {
    FileBrowser::Options options;
    options.extensions.clear();
    options.filter_label = "folders";
    options.listed_label = "folders";
    options.empty_text = "No folders here.";
    options.choose_label = "Import from this folder";
    options.choosable = std::move(choosable);
    return options;
}

fs::path import_start_folder(const fs::path& last_folder, const fs::path& home) {
    if (!last_folder.empty()) return last_folder;
    // With an error_code a Downloads folder that cannot be looked at counts as absent instead of
    // throwing.
    std::error_code error;
    const fs::path downloads = home / "Downloads";
    if (fs::is_directory(downloads, error)) return downloads;
    return home;
}

FolderPick pick_import_folder(std::unique_ptr<FileBrowser>& browser, fs::path& last_folder, bool back) {
    // A drop is taken before the browser is looked at, so it also works with no browser open and
    // wins over a pick in the same frame. A dropped /a/b.zip gives /a.
    if (std::optional<fs::path> dropped = Layer::get().take_dropped_file()) {
        if (browser) last_folder = browser->folder();
        browser.reset();
        std::error_code error;
        return {FolderPick::Outcome::chosen, fs::is_directory(*dropped, error) ? *dropped : dropped->parent_path()};
    }
    if (!browser) return {FolderPick::Outcome::back, {}};
    const FileBrowser::Result r = browser->frame(back);
    if (r == FileBrowser::Result::browsing) return {};
    // The folder and the choice are read before reset() destroys the browser that holds them.
    last_folder = browser->folder();
    const fs::path chosen = browser->chosen();
    browser.reset();
    if (r == FileBrowser::Result::back) return {FolderPick::Outcome::back, {}};
    return {FolderPick::Outcome::chosen, chosen};
}

void FocusFirst::scroll_if_opened() {
    if (!scroll_) return;
    ImGui::SetScrollY(0.0f);
    scroll_ = false;
}

void FocusFirst::focus_here() {
    if (!pending_) return;
    focus_next_row();
    pending_ = false;
}

}  // namespace zorvik::ui
