#pragma once

// The user's side of cloud save sync: the "Cloud saves" rows of the System
// tab, the chooser of the shared cloud file, and the screen shown before the
// game while the device save is compared with the cloud file. Emulation
// thread only; the sync job is seen only through the link below.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "profiles/zorvik/cloud/sync_decision.h"

namespace zorvik::ui {

// The file name a chosen folder is completed with.
inline constexpr const char* cloud_file_name = "Project-Vosk.vosk-save";

// Everything these screens ask of cloud sync, of the window and of the
// notes over the menu. Filled with the real ones; tests put a scripted job
// and a headless window in its place (and reset_cloud_link() undoes that).
struct CloudLink {
    std::function<bool()> configured;
    std::function<bool()> busy;
    std::function<void(bool may_replace, cloud::Choice choice, const std::string& cloud_digest)> begin;
    std::function<std::optional<cloud::Result>()> poll;
    std::function<std::string()> status;
    std::function<void()> pause_session;
    std::function<void()> finish;
    std::function<std::filesystem::path()> backups;
    // A window to show the start-up screen in, and whether the game gets input.
    std::function<bool()> has_window;
    std::function<void(bool on)> set_game_input;
    // The menu's modal loop: false when the window was closed.
    std::function<bool(const std::function<bool()>& frame)> run;
    std::function<void(const std::string& text)> show_note;
};

CloudLink real_cloud_link();
CloudLink& cloud_link();
void reset_cloud_link();

// The "Cloud saves" rows, ending with the "Local saves" section the saves
// rows continue under.
void cloud_rows();
// The chooser while open (true, nothing else may draw this frame); false
// with nothing drawn while closed.
bool cloud_screen(bool back);
bool cloud_screen_open();

// The start-up check: false when the user chose "Quit" or closed the window,
// and the game must not start.
bool run_cloud_startup();

}  // namespace zorvik::ui
