/*
 * Reads a folder into a sorted list, draws it with Dear ImGui and turns presses, clicks and system
 * dialog answers into a chosen path. frame() takes a finished dialog answer first, then handles
 * going back and the filter key, then draws, and acts on an activated row only after the rows are
 * done. Changes of folder or filter go through open(), which rebuilds the rows, hidden count,
 * error and focus request together. The system dialog answers through a mutex-guarded record that
 * frame() polls. Once frame() returns chosen, chosen() holds the path.
 */
#include "profiles/zorvik/ui/file_browser.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "platform/text_helpers.h"
#include "profiles/zorvik/ui/layer.h"

namespace zorvik::ui {

namespace fs = std::filesystem;

namespace {

std::string lower_ascii(std::string text) {
    // The cast to unsigned char matters: bytes of non-ASCII UTF-8 can be negative as char, and
    // std::tolower is undefined for those.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Names and folders are only shown here; the paths the browser hands out
// stay the bytes the system gave.
std::string utf8_of(const fs::path& path) { return path_to_shown_utf8(path); }

// Covers "/", a drive root, an empty path and a bare relative name. frame() relies on this to know
// when going up must leave the browser instead of opening a parent.
bool is_root(const fs::path& folder) { return folder == folder.root_path() || !folder.has_parent_path() || folder.parent_path() == folder; }

// A rounded button of the top line; true when chosen.
bool browser_chip(const char* id, const std::string& label, bool lit) {
    const float F = Layer::get().font_size();
    const float width = 1.2f * F + ImGui::CalcTextSize(label.c_str()).x;
    const float height = std::round(1.7f * F);
    // Wraps to a new line when the chip would pass the right edge. The first test keeps a chip
    // that already starts a line where it is, so one wider than the window does not wrap again.
    if (ImGui::GetCursorPosX() > px(8) && ImGui::GetCursorPosX() + width > ImGui::GetContentRegionMax().x) {
        ImGui::NewLine();
        ImGui::SetCursorPosX(px(8));
    }
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton(id, {width, height}, ImGuiButtonFlags_EnableNav);
    const bool focused = ImGui::IsItemFocused();
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 max{min.x + width, min.y + height};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImU32 label_colour = palette::text;
    if (lit) {
        dl->AddRectFilled(min, max, palette::accent, height / 2);
        label_colour = palette::ink;
    } else if (focused) {
        dl->AddRectFilled(min, max, palette::focus_fill, height / 2);
    } else if (hovered) {
        dl->AddRectFilled(min, max, palette::hover_fill, height / 2);
    }
    dl->AddRect(min, max, focused ? palette::bright : palette::border, height / 2, 0,
                focused ? std::round(2 * F / 20) : std::round(1.5f * F / 20));
    const ImVec2 size = ImGui::CalcTextSize(label.c_str());
    dl->AddText({min.x + (width - size.x) / 2, min.y + (height - size.y) / 2}, label_colour, label.c_str());
    // Leaves the cursor on the same line so that the next chip can test whether it fits. The
    // caller therefore has to end the row with NewLine().
    ImGui::SameLine(0, px(8));
    return pressed;
}

// May run on another thread, so it touches only the shared record, never the browser. A null list
// means failure, and a list whose first item is null means the user cancelled, which leaves the
// record unchanged. Exceptions from the path conversion are stored as text, since they must not
// pass through SDL's C code.
void SDLCALL dialog_done(void* user, const char* const* list, int) {
    auto* held = static_cast<std::shared_ptr<FileBrowser::SystemDialog>*>(user);
    {
        std::lock_guard lock((*held)->mutex);
        if (list == nullptr) {
            (*held)->error = SDL_GetError();
        } else if (list[0] != nullptr) {
            try {
                (*held)->result = path_from_utf8(list[0]);
            } catch (const std::exception& e) {
                (*held)->error = e.what();
            }
        }
    }
    // Deleted after the lock's scope has closed: this may be the last owner of the record, and the
    // mutex must not be destroyed while held.
    delete held;
}

}  // namespace

// The unit is picked from the exact count and the rounding comes after: 12,345,678 is below
// 1,000,000,000, so it is divided by 1,000,000 and shown as "12 MB".
std::string human_size(std::uint64_t bytes) {
    char text[48];
    if (bytes < 1000) {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1000000) {
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1000);
    } else if (bytes < 1000000000) {
        std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1000000);
    } else {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1000000000);
    }
    return text;
}

FileBrowser::FileBrowser(const fs::path& start) : FileBrowser(start, Options{}) {}

// options_ is set before the body runs because open() already needs the extensions and the
// choosable test. A start that is empty or not a folder falls back to home().
FileBrowser::FileBrowser(const fs::path& start, Options options) : options_(std::move(options)) {
    find_places();
    std::error_code ec;
    open(!start.empty() && fs::is_directory(start, ec) ? start : home(), {});
}

fs::path FileBrowser::home() {
    try {
        if (fs::path p = environment_path("USERPROFILE"); !p.empty()) return p;
    } catch (const std::exception&) {
    }
    // A current folder that is gone must not make the browser unusable.
    std::error_code ec;
    fs::path current = fs::current_path(ec);
    return ec || current.empty() ? fs::path("/") : current;
}

void FileBrowser::find_places() {
    const fs::path home_folder = home();
    places_.push_back({"Home", home_folder});
    std::error_code ec;
    for (const char* name : {"Downloads", "Desktop", "Documents"}) {
        // The error_code form returns false for a missing or unreadable folder instead of
        // throwing, so such a place is simply not offered.
        if (fs::is_directory(home_folder / name, ec)) places_.push_back({name, home_folder / name});
    }
#ifdef _WIN32
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        // The backslash is needed: on Windows "C:" alone means the current folder of that drive,
        // not its root.
        const std::string root = std::string(1, letter) + ":\\";
        if (fs::is_directory(root, ec)) places_.push_back({std::string(1, letter) + ":", root});
    }
#endif
}

// Compares with the dot and in lower case, so "GAME.ISO" matches ".iso". The entries of
// options_.extensions must themselves be lower case and start with a dot to match.
bool FileBrowser::listed(const fs::path& path) const {
    const std::string extension = lower_ascii(utf8_of(path.extension()));
    return std::find(options_.extensions.begin(), options_.extensions.end(), extension) != options_.extensions.end();
}

// Loads a folder into locals and stores them in the members only at the end. A non-empty select
// names the entry that gets the focus, used when going up to land on the folder just left;
// otherwise the first row gets it.
void FileBrowser::open(const fs::path& target, fs::path select) {
    std::error_code ec;
    fs::path folder = target;
    if (!folder.empty()) {
        fs::path absolute = fs::absolute(folder, ec);
        if (!ec) folder = absolute;
        folder = folder.lexically_normal();
        // Drops a trailing separator, so "/a/b/" becomes "/a/b". Without this parent_path() would
        // give "/a/b" again, and the comparison that lights a place chip would fail.
        if (folder.has_filename() == false && folder != folder.root_path()) folder = folder.parent_path();
    }
    std::vector<Entry> entries;
    std::uint64_t hidden = 0;
    std::string error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        // A folder the user may not read gives no error text and appears as an empty list.
        if (ec != std::errc::permission_denied) error = "This folder cannot be opened: " + ec.message() + ".";
    } else {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::directory_entry& item = *it;
            Entry entry;
            entry.path = item.path();
            entry.name = utf8_of(item.path().filename());
            // Names starting with a dot are left out in both filter modes and do not add to the
            // hidden count.
            if (entry.name.empty() || entry.name[0] == '.') continue;
            std::error_code kind_error;
            // Follows symbolic links, so a link to a folder is listed as a folder.
            if (item.is_directory(kind_error)) {
                entry.is_folder = true;
                entry.choosable = options_.choosable && options_.choosable(entry.path);
            } else if (item.is_regular_file(kind_error)) {
                // With the filter off, files of other types are listed too, but with choosable
                // false.
                entry.choosable = listed(entry.path);
                if (!entry.choosable && !show_all_) {
                    ++hidden;
                    continue;
                }
                std::error_code size_error;
                const std::uintmax_t size = item.file_size(size_error);
                entry.size = size_error ? std::numeric_limits<std::uint64_t>::max() : size;
            } else {
                continue;
            }
            entries.push_back(std::move(entry));
        }
    }
    // Folders come first, then names without regard to ASCII case: "b.iso", "Zeta" (a folder) and
    // "A.iso" end up as Zeta, A.iso, b.iso.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.is_folder != b.is_folder) return a.is_folder;
        return lower_ascii(a.name) < lower_ascii(b.name);
    });
    // The target may be a reference to folder_ itself, as in open(folder_, {}), so folder_ is
    // written only after target has been read.
    folder_ = folder;
    entries_ = std::move(entries);
    hidden_count_ = hidden;
    error_ = std::move(error);
    focus_target_.reset();
    // At most one of the two focus requests is set: a named entry switches off the request for the
    // first row.
    focus_first_ = true;
    if (!select.empty()) {
        focus_target_ = std::move(select);
        focus_first_ = false;
    }
}

std::string FileBrowser::message() const {
    // An error replaces the other texts. Otherwise the empty text and the hidden count are joined;
    // with one hidden file and no rows the defaults give "No folders or disc images here. 1 other
    // file is hidden; only .iso images are listed."
    if (!error_.empty()) return error_;
    std::string text;
    if (entries_.empty()) text = options_.empty_text;
    if (hidden_count_ > 0 && !show_all_) {
        if (!text.empty()) text += ' ';
        text += std::to_string(hidden_count_) + " other file" + (hidden_count_ == 1 ? " is" : "s are") +
                " hidden; only " + options_.listed_label + " are listed.";
    }
    return text;
}

ListIcon FileBrowser::icon_of(const Entry& entry) {
    if (entry.is_folder) return ListIcon::Folder;
    return lower_ascii(utf8_of(entry.path.extension())) == ".iso" ? ListIcon::Disc : ListIcon::File;
}

void FileBrowser::start_system_dialog() {
    // A heap copy of the shared pointer keeps the record alive even if the browser is destroyed
    // while the dialog is open. dialog_done deletes the copy.
    auto* held = new std::shared_ptr<SystemDialog>(dialog_);
    // A folder whose name is not UTF-8 cannot be named to the dialog: it
    // then starts where the system chooses.
    const std::string location = utf8_of(folder_);
    const char* start = location == folder_.native() ? location.c_str() : nullptr;
    // A non-empty choose_label means that folders are being chosen, so the folder dialog is shown
    // instead of the file dialog.
    if (!options_.choose_label.empty()) {
        SDL_ShowOpenFolderDialog(dialog_done, held, nullptr, start, false);
    } else {
        // Static because SDL keeps using the filter array until the callback has run, long after
        // this function returns.
        static const SDL_DialogFileFilter filters[] = {{"Disc images (*.iso)", "iso"}, {"All files", "*"}};
        SDL_ShowOpenFileDialog(dialog_done, held, nullptr, filters, 2, start, false);
    }
}

FileBrowser::Result FileBrowser::frame(bool back) {
    {
        // The lock covers only the hand-over. A result is cleared as it is taken, so one answer is
        // reported once, and that frame returns before drawing.
        std::lock_guard lock(dialog_->mutex);
        if (dialog_->result) {
            chosen_ = *dialog_->result;
            dialog_->result.reset();
            return Result::chosen;
        }
        if (!dialog_->error.empty()) {
            error_ = "The system file dialog could not be opened (" + dialog_->error + ").";
            dialog_->error.clear();
        }
    }
    // Backspace goes up only while no text field wants it. At a root there is nothing above, so
    // the caller is told to leave.
    if (back || (ImGui::IsKeyPressed(ImGuiKey_Backspace, false) && !ImGui::GetIO().WantTextInput)) {
        if (is_root(folder_)) return Result::back;
        const fs::path left = folder_;
        open(folder_.parent_path(), left);
    }
    if (ImGui::IsKeyPressed(ImGuiKey_GamepadFaceUp, false)) {
        show_all_ = !show_all_;
        // Filtering happens while the folder is read, so a changed filter needs the folder opened
        // again.
        open(folder_, {});
    }

    const float F = Layer::get().font_size();
    // Only noted here and opened after drawing, so the path and rows of this frame belong to one
    // folder.
    std::optional<fs::path> place_chosen;
    ImGui::SetCursorPosX(px(8));
    for (std::size_t i = 0; i < places_.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (browser_chip("##place", places_[i].label, folder_ == places_[i].path)) place_chosen = places_[i].path;
        ImGui::PopID();
    }
    if (browser_chip("##filter", show_all_ ? "Showing all files" : "Showing " + options_.filter_label + " only",
                     false)) {
        show_all_ = !show_all_;
        open(folder_, {});
    }
    if (std::getenv("GAMESCOPE_WAYLAND_DISPLAY") == nullptr &&
        browser_chip("##system", "System dialog\xE2\x80\xA6", false)) {
        start_system_dialog();
    }
    ImGui::NewLine();
    ImGui::Dummy({0, std::round(0.2f * F)});
    ImGui::SetCursorPosX(px(16));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::muted);
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(utf8_of(folder_).c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::Dummy({0, std::round(0.2f * F)});

    bool choose = false, parent = false;
    std::optional<std::size_t> activated;
    // Room for two rows at least: in a small window the screen scrolls instead.
    const float list_height = std::max(ImGui::GetContentRegionAvail().y, std::round(2 * 1.9f * F));
    ImGui::BeginChild("entries", {0, list_height}, ImGuiChildFlags_NavFlattened);
    // Called before each row, but only the first call after open() has an effect. The focus thus
    // lands on whichever row comes first: choose, parent or an entry.
    const auto take_first = [this] {
        if (focus_first_) {
            focus_next_row();
            focus_first_ = false;
        }
    };
    if (!options_.choose_label.empty()) {
        take_first();
        choose = list_row("##choose", options_.choose_label, "", ListIcon::Folder, true);
    }
    if (!is_root(folder_)) {
        take_first();
        parent = list_row("##parent", "Parent folder", "", ListIcon::ParentFolder, false);
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        take_first();
        if (focus_target_ && *focus_target_ == e.path) focus_next_row();
        ImGui::PushID(static_cast<int>(i));
        if (list_row("##entry", e.name, e.is_folder ? "" : human_size(e.size), icon_of(e), e.choosable)) activated = i;
        ImGui::PopID();
    }
    // Both requests end with this frame even if no row matched, so that an old one cannot pull the
    // focus away later.
    focus_first_ = false;
    focus_target_.reset();
    ImGui::Dummy({0, 0.3f * F});
    const std::string line = message();
    if (!line.empty()) {
        ImGui::Indent(px(16));
        paragraph(line, error_.empty() ? palette::muted : palette::warning);
        ImGui::Unindent(px(16));
    }
    touch_scroll();
    ImGui::EndChild();

    // One action at most per frame, with a place first, then parent, choose and entry.
    if (place_chosen) {
        open(*place_chosen, {});
    } else if (parent) {
        const fs::path left = folder_;
        open(folder_.parent_path(), left);
    } else if (choose) {
        chosen_ = folder_;
        return Result::chosen;
    } else if (activated) {
        // A copy, because open() replaces entries_ and a reference into it would dangle.
        const Entry e = entries_[*activated];
        // An activated file is chosen whatever its choosable flag says; a folder is chosen only
        // when flagged, and is entered otherwise.
        if (!e.is_folder || e.choosable) {
            chosen_ = e.path;
            return Result::chosen;
        }
        open(e.path, {});
    }
    return Result::browsing;
}

}  // namespace zorvik::ui
