#pragma once

// Setup on the system's message boxes and open-file dialog, for when the
// setup screens cannot be shown, and the two stand-alone dialogs the start-up
// uses without a screen.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zorvik::install {

class InstallerUi;

// The dialog setup, or null when there is no display.
std::unique_ptr<InstallerUi> make_dialog_ui();

// 1 first answer, 2 second, 0 closed without an answer or not shown, -1 no
// display at all.
int ask_choice_in_dialog(const std::string& title, const std::string& message, const std::string& first,
                         const std::string& second);

// True when the user chose to set up again (only offered with `offer_setup`).
bool report_problem_in_dialog(const std::string& title, const std::string& message, bool offer_setup);

// Whether dialogs must not be shown: ZORVIK_NO_RENDER set to anything but ""
// or "0", or no X11 or Wayland display to show them on.
bool dialogs_have_no_display();

// Test seam: when set, answers every message box (the returned button id,
// -1 for closed) instead of showing it. Empty in normal runs.
using DialogBoxSeam = std::function<int(const std::string& title, const std::string& message)>;
void set_dialog_box_seam(DialogBoxSeam seam);

// The program as the user started it with this run's data-folder option:
// the start of every command a hint of setup advises. "Vosk" until the
// start-up names it.
void set_hint_command(std::string command);
const std::string& hint_command();

// Decimal gigabytes to one decimal, half up: "1.2 GB".
std::string format_gigabytes(std::uint64_t bytes);

// What the open-file dialog's callback hands back to the waiting thread; the
// callback may run on a thread of SDL's own.
struct FileDialogState {
    std::mutex mutex;
    std::atomic<bool> finished{false};
    std::optional<std::filesystem::path> chosen;
    std::string error;
};

// The callback given to SDL's open-file dialog; `state` is a FileDialogState.
void file_dialog_finished(void* state, const char* const* files, int filter);

}  // namespace zorvik::install
