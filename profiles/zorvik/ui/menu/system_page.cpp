// The System tab: back to the game, screenshots, the pause settings, the
// data folder, setting up again, quitting, the saves rows and "About".
#include <imgui.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/text_helpers.h"
#include "profiles/zorvik/game/screenshots.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/input/action.h"
#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/install/restart.h"
#include "profiles/zorvik/install/supported_release.h"
#include "profiles/zorvik/savedata/save_state.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/settings/settings.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/folder_links.h"
#include "profiles/zorvik/ui/menu/menu.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/data/saves_page.h"
#include "profiles/zorvik/ui/menu/menu_services.h"
#include "profiles/zorvik/ui/widgets.h"

#ifndef VOSK_BUILD_ID
// Shown in the About section when the build does not define an id of its own.
#define VOSK_BUILD_ID "development build"
#endif

namespace zorvik::ui {

namespace {

// The screenshot action's bindings, keyboard first, as the menu names them.
std::string screenshot_bindings() {
    const input::Layout& layout = settings::current().layout;
    const auto index = static_cast<std::size_t>(input::Action::screenshot);
    const std::string keys = input::format(layout.keys[index]);
    const std::string pad = input::format(layout.pad[index]);
    // With both bound the text reads like "F5 or Start"; with one bound it is that one alone, and
    // with none "not bound". The help of the screenshot row puts it into its sentence.
    if (keys.empty()) return pad.empty() ? "not bound" : pad;
    return pad.empty() ? keys : keys + " or " + pad;
}

// Exceptions end here with a line on the console, so a folder that cannot be found or shown does
// not break off the page being drawn.
void open_screenshots_folder() {
    try {
        const std::filesystem::path folder = screenshot::folder();
        // The folder may not exist before the first screenshot, so it is created first. The
        // error_code form reports a failure without throwing, and opening is tried regardless.
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        open_folder(folder, path_to_utf8(folder));
    } catch (const std::exception& e) {
        std::cout << "[menu] cannot open the screenshots folder: " << e.what() << "\n" << std::flush;
    }
}

}  // namespace

// Draws the whole tab anew in each frame and acts on a row in the frame it is pressed. Closing and
// the two confirmations are only noted in the menu, so the rest of the page is still drawn
// afterwards.
void system_page(Menu& menu) {
    // An open saves screen takes the place of the whole tab.
    if (save_screen(menu)) return;
    std::string data_folder;
    bool data_folder_known = true;
    try {
        // On failure the string holds the error text instead, which the "Data folder" row still
        // shows. data_folder_known tells the two apart and has to be checked before the string is
        // used as a path.
        data_folder = path_to_utf8(install::user_data_directory());
    } catch (const std::exception& e) {
        data_folder = e.what();
        data_folder_known = false;
    }
    settings::Settings& s = settings::current();

    section("Game");
    if (button_row("Resume", help_row("Back to the game."))) menu.close = true;
    if (button_row("Take a screenshot",
                   help_row("Saves the game's picture behind the menu, at the size it is drawn at, as a PNG in the "
                            "screenshots folder. In play: " +
                            screenshot_bindings() + "."))) {
        // The message is kept in the menu so that its row stays in later frames. An empty result
        // is replaced by a text because the row below appears only for a message that is not
        // empty.
        menu.screenshot_message = take_screenshot();
        if (menu.screenshot_message.empty()) menu.screenshot_message = "Not saved: no game picture yet";
    }
    if (!menu.screenshot_message.empty()) info_row("Screenshot", menu.screenshot_message);
    if (button_row("Open the screenshots folder", help_row("Show the screenshots in the file manager."))) {
        open_screenshots_folder();
    }
    // toggle_row only reports the press; the value is flipped here and then marked as changed. The
    // row after this one works the same way.
    if (toggle_row("Pause the game when the menu opens", s.menu_pause,
                   setting_options("ui.menu_pause",
                                   "On: the game stops while this menu is open. Off: it keeps running and playing "
                                   "sound behind the menu, which takes all input. Applies the next time the menu "
                                   "opens."))) {
        s.menu_pause = !s.menu_pause;
        settings::mark_changed();
    }
    if (toggle_row("Pause during multiplayer", s.menu_pause_multiplayer,
                   setting_options("ui.menu_pause_multiplayer",
                                   "In ad hoc play the game keeps running behind the menu unless this is on: a "
                                   "paused game stops answering the other players and can drop a quest. Applies the "
                                   "next time the menu opens."))) {
        s.menu_pause_multiplayer = !s.menu_pause_multiplayer;
        settings::mark_changed();
    }
    // A folder that could not be determined is an error text, not a path.
    RowOptions data_options = help_row("Show Project Vosk's data folder in the file manager.");
    data_options.disabled = !data_folder_known;
    // The flag is tested here again besides disabling the row, so an error text is never turned
    // into a path.
    if (button_row("Open the data folder", data_options) && data_folder_known) {
        try {
            open_folder(path_from_utf8(data_folder), data_folder);
        } catch (const std::exception& e) {
            std::cout << "[menu] cannot open " << data_folder << ": " << e.what() << "\n" << std::flush;
        }
    }
    if (button_row("Set up game data again\xE2\x80\xA6",
                   help_row("Choose the disc image again, for example after moving it. The game closes first."))) {
        // Only asks for a confirmation: 2 is the question about setting up again, 1 below the one
        // about quitting. Nothing is closed from this page.
        menu.confirm = 2;
    }
    if (button_row("Quit game", help_row("Close Project Vosk. Progress since your last save is lost."),
                   palette::warning)) {
        menu.confirm = 1;
    }

    section("Saves");
    save_rows();

    section("About");
    info_row("Project Vosk", VOSK_BUILD_ID);
    info_row("Game", std::string(install::game_title) + " (TQRZ-04172)");
    // Works on a copy, so the "(portable)" mark does not become part of the path. The source of
    // the folder is looked up by a separate call that can throw by itself; in that case the row
    // simply goes without the mark.
    std::string shown_folder = data_folder;
    if (data_folder_known) {
        try {
            if (install::data_directory().source == install::DataDirectory::Source::portable) {
                shown_folder += "  (portable)";
            }
        } catch (const std::exception&) {
        }
    }
    info_row("Data folder", shown_folder);
    const std::filesystem::path stick = savedata::memory_stick();
    // Without a memory stick folder the row is left out; otherwise an empty path would show as a
    // bare "PSP/SAVEDATA".
    if (!stick.empty()) info_row("Saves folder", path_to_utf8(stick / "PSP" / "SAVEDATA"));
    Layer& layer = Layer::get();
    // The renderer is asked for its device name only when the layer is attached.
    info_row("Graphics", "Vulkan on " + (layer.attached() ? layer.renderer().device_name() : std::string()));
    info_row("Interface", std::string("Dear ImGui ") + IMGUI_VERSION);
}

}  // namespace zorvik::ui
