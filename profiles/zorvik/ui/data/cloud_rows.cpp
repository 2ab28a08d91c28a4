// The "Cloud saves" rows of the System tab and the chooser of the shared
// cloud file. A new connection is only stored: cloud sync reads it at the
// next start.
#include <imgui.h>

#include <memory>
#include <system_error>

#include "platform/text_helpers.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/data/cloud_screens.h"
#include "profiles/zorvik/ui/data/data_palette.h"
#include "profiles/zorvik/ui/data/data_screens.h"
#include "profiles/zorvik/ui/data/folder_opener.h"
#include "profiles/zorvik/ui/file_browser.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace fs = std::filesystem;

namespace {

std::unique_ptr<FileBrowser>& cloud_browser() { return data_screens().cloud_browser; }

FileBrowser::Options cloud_file_options() {
    FileBrowser::Options options;
    options.extensions = {".vosk-save"};
    options.filter_label = ".vosk-save";
    options.listed_label = "cloud saves";
    options.empty_text = "Choose a Drive-synced folder to create the shared save file.";
    options.choose_label = "Use this folder for cloud saves";
    return options;
}

// The folder holding the connected file; the home folder when none is set
// or its text is not a usable path.
fs::path chooser_start(const std::string& cloud_file) {
    if (!cloud_file.empty()) {
        try {
            const fs::path folder = path_from_utf8(cloud_file).parent_path();
            if (!folder.empty()) return folder;
        } catch (const std::exception&) {
        }
    }
    return FileBrowser::home();
}

// A path in a note: its text as far as it is UTF-8.
std::string shown(const fs::path& path, const char* otherwise) {
    try {
        return path_to_utf8(path);
    } catch (const std::exception&) {
        return otherwise;
    }
}

void open_recovery_backups() {
    CloudLink& link = cloud_link();
    const fs::path folder = link.backups();
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string name = shown(folder, "the recovery folder");
    if (ec) {
        link.show_note("Cannot create " + name + ": " + ec.message());
        return;
    }
    if (!open_folder(folder)) link.show_note("Cannot open " + name + ".");
}

// The file a choice names: a folder gets the shared file's name, a file is
// used as it is. Nothing, with a note, when the path cannot be looked at.
std::optional<fs::path> chosen_cloud_file(const fs::path& chosen) {
    std::error_code ec;
    const fs::file_status status = fs::status(chosen, ec);
    if (ec && status.type() != fs::file_type::not_found) {
        cloud_link().show_note("Cannot use " + shown(chosen, "this entry") + ": " + ec.message());
        return std::nullopt;
    }
    if (fs::is_directory(status)) return chosen / cloud_file_name;
    return chosen;
}

void store_cloud_file(const fs::path& file) {
    std::string text;
    try {
        text = path_to_utf8(file);
    } catch (const std::exception&) {
        cloud_link().show_note("This folder's name cannot be stored. Choose another folder.");
        return;
    }
    settings::Settings& s = settings::current();
    s.cloud_file = text;
    s.cloud_auto = true;
    settings::mark_changed();
    cloud_link().show_note("Cloud file connected. Restart Vosk to compare saves and start syncing.");
}

}  // namespace

void cloud_rows() {
    CloudLink& link = cloud_link();
    settings::Settings& s = settings::current();
    section("Cloud saves");

    RowOptions automatic;
    automatic.disabled = s.cloud_file.empty();
    automatic.help =
        "Check cloud before starting and send progress after saving. Restart after changing the connection. "
        "Backups are mandatory before replacements.";
    if (toggle_row("Automatic cloud saves", s.cloud_auto, automatic)) {
        const bool was_on = s.cloud_auto;
        s.cloud_auto = !s.cloud_auto;
        if (was_on) link.pause_session();
        settings::mark_changed();
    }

    const bool busy = link.busy();
    RowOptions connect;
    connect.disabled = busy;
    connect.help =
        "Use the same Project-Vosk.vosk-save file on both devices. On the phone choose it from Google Drive. "
        "Restart after connecting.";
    if (button_row("Connect cloud save...", connect, data_colours::normal)) {
        cloud_browser() = std::make_unique<FileBrowser>(chooser_start(s.cloud_file), cloud_file_options());
    }

    info_row("Cloud status", link.status());
    if (!s.cloud_file.empty()) info_row("Connection", "Connected; restart after changing settings");

    RowOptions recovery;
    recovery.disabled = busy || !link.configured();
    recovery.help =
        "Copies the recovery folder somewhere you choose. The PSP/SAVEDATA copies can be restored with Import save.";
    if (button_row("Open cloud recovery backups", recovery, data_colours::normal)) open_recovery_backups();

    section("Local saves");
}

bool cloud_screen(bool back) {
    std::unique_ptr<FileBrowser>& browser = cloud_browser();
    if (!browser) return false;
    switch (browser->frame(back)) {
    case FileBrowser::Result::chosen:
        if (const std::optional<fs::path> file = chosen_cloud_file(browser->chosen())) {
            store_cloud_file(*file);
            browser.reset();
        }
        break;
    case FileBrowser::Result::back: browser.reset(); break;
    case FileBrowser::Result::browsing: break;
    }
    return true;
}

bool cloud_screen_open() { return cloud_browser() != nullptr; }

}  // namespace zorvik::ui
