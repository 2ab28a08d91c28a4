#pragma once

// Layout pieces the data screens share: the indented paragraph, the gap
// above closing buttons, the one-shot focus of a screen's first row and
// the chooser of a folder to import from.

#include <imgui.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "profiles/zorvik/ui/data/data_palette.h"
#include "profiles/zorvik/ui/file_browser.h"

namespace zorvik::ui {

// A wrapped paragraph indented by px(16).
void indented_paragraph(const std::string& text, ImU32 colour = data_colours::muted);

// The empty item px(12) high above a screen's closing buttons.
void closing_gap();

// A folder import's chooser: folders only; `choosable` tells which folder
// is taken when picked.
FileBrowser::Options folder_import_options(std::function<bool(const std::filesystem::path&)> choosable);
// Where it opens: last_folder, else home's "Downloads" when it is a folder,
// else home.
std::filesystem::path import_start_folder(const std::filesystem::path& last_folder, const std::filesystem::path& home);

// What one frame of that chooser came to.
struct FolderPick {
    enum class Outcome { browsing, back, chosen };
    Outcome outcome = Outcome::browsing;
    std::filesystem::path folder;  // the one chosen
};
// One frame of `browser`; a folder dropped on the window is chosen too (a
// dropped file stands for its folder). Once the choosing ends the browser
// is closed and the folder it was in kept in `last_folder`; without a
// browser it ends as Back.
FolderPick pick_import_folder(std::unique_ptr<FileBrowser>& browser, std::filesystem::path& last_folder, bool back);

// Set when a screen opens; the row named as taking the focus asks it just
// before it is drawn, and only the first ask after opening moves the focus.
class FocusFirst {
public:
    // Also scrolls the content back to the top on the next frame.
    void open() { pending_ = scroll_ = true; }
    // Call at the start of the screen's content region.
    void scroll_if_opened();
    // Call just before the focused row: focuses it once.
    void focus_here();
    bool pending() const { return pending_; }

private:
    bool pending_ = false;
    bool scroll_ = false;
};

}  // namespace zorvik::ui
