/*
 * Holds the setup conversation on SDL's message boxes and open-file dialog, and answers the
 * start-up's stand-alone questions the same way. Message boxes all pass through one function,
 * which wraps the text, lets the test seam answer in place of the screen and returns the pressed
 * button's id; callers turn that id into their own result, with a closed box as the refusing or
 * empty answer. Choosing a file is asynchronous: a callback fills a shared state while the waiting
 * side polls it. A stop signal ends either wait as if no answer had been given. SDL's video
 * subsystem is started before the dialog setup object is made and shut down by its destructor.
 */
#include "profiles/zorvik/install/installer_dialogs.h"

#include <SDL3/SDL_dialog.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_messagebox.h>
#include <SDL3/SDL_video.h>

#include <cstdlib>
#include <iostream>
#include <utility>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/helper_processes.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/install/display_text.h"
#include "profiles/zorvik/install/installer_ui.h"
#include "profiles/zorvik/install/setup_driver.h"
#include "profiles/zorvik/install/supported_release.h"
#include "runtime/stop_request.h"

namespace zorvik::install {
namespace {

constexpr const char* setup_title = "Project Vosk setup";

constexpr SDL_MessageBoxButtonFlags return_key = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
constexpr SDL_MessageBoxButtonFlags escape_key = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
constexpr SDL_MessageBoxButtonFlags no_key = 0;

struct MessageButton {
    int id;
    std::string text;
    SDL_MessageBoxButtonFlags keys;
};

std::string release_name() {
    return std::string(game_title) + " (" + std::string(supported_disc_label) + ")";
}

// A variable that is present but empty counts as not set.
bool set_in_environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Returns the pressed button's id, -1 when the box was closed without one or
// could not be shown.
DialogBoxSeam& box_seam() {
    // Built on first use, so the seam can be set at any point of start-up; an empty function tests
    // false and lets the real box open.
    static DialogBoxSeam seam;
    return seam;
}

// The usable width of the main screen; a common laptop's where there is no
// screen to ask.
int screen_width() {
    SDL_Rect bounds{};
    const SDL_DisplayID display = SDL_GetPrimaryDisplay();
    if (display != 0 && SDL_GetDisplayUsableBounds(display, &bounds) && bounds.w > 0) return bounds.w;
    return 1280;
}

bool stop_asked() { return kestle::requested_stop_signal() != 0; }

int show_message_box(SDL_MessageBoxFlags kind, const char* title, const std::string& text,
                     const std::vector<MessageButton>& buttons) {
    // After a stop signal no box opens: the program is on its way out.
    if (stop_asked()) return -1;
    // Wrapped before the seam is asked, so a test receives the text with the same line breaks a
    // user would see.
    const std::string message = wrap_lines(text, message_columns(screen_width()));
    if (box_seam()) return box_seam()(title, message);
    std::vector<SDL_MessageBoxButtonData> data;
    data.reserve(buttons.size());
    // SDL gets bare pointers into the caller's button texts, so `buttons` must outlive the call
    // that shows the box.
    for (const MessageButton& button : buttons) data.push_back({button.keys, button.id, button.text.c_str()});
    SDL_MessageBoxData box{};
    // The buttons stand in the order the caller lists them, the first one leftmost.
    box.flags = kind | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = nullptr;
    box.title = title;
    box.message = message.c_str();
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    box.colorScheme = nullptr;
    int pressed = -1;
    // SDL shows the box from a forked child and waits for it: the watch ends
    // that child at a stop signal, so the wait ends too.
    const vosk::platform::HelperProcessWatch helpers;
    if (!SDL_ShowMessageBox(&box, &pressed)) {
        // A box that fails because the stop ended its helper is no display problem, so nothing is
        // reported then.
        if (!stop_asked()) std::cerr << "Setup: cannot show a dialog (" << SDL_GetError() << ")\n";
        return -1;
    }
    // Once a stop was asked, whatever the ended box reported is not an answer of the user's.
    return stop_asked() ? -1 : pressed;
}

// SDL may call the dialog's callback after the waiting side gave up (the
// program was asked to quit meanwhile), so the state belongs to whichever of
// the two finishes last.
void owned_dialog_finished(void* holder, const char* const* files, int filter) {
    // `holder` is the heap-allocated reference made in choose_image. Deleting it drops only the
    // callback's share, and frees the state if choose_image has already returned.
    auto* state = static_cast<std::shared_ptr<FileDialogState>*>(holder);
    file_dialog_finished(state->get(), files, filter);
    delete state;
}

class DialogUi final : public InstallerUi {
public:
    // Undoes what make_dialog_ui set up; that function creates the object only after the video
    // subsystem started, so start and quit stay paired.
    ~DialogUi() override {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
    }

    bool introduce(const std::filesystem::path& data_folder) override {
        // Without a file dialog no image can be chosen here: coming back to
        // the first screen would only go round again.
        if (no_file_dialog_) return false;
        const std::string message =
            "Project Vosk needs your own copy of " + release_name() +
            " as a disc image (.iso).\n\nChoose the image next. Project Vosk checks it, prepares the game's "
            "executable from it and copies it into its data folder, so the game keeps working if you move or "
            "delete the original. You can also choose to use the image where it is.\n\nData folder:\n" +
            display_text(data_folder);
        // Quit gives 0 and a closed box -1; only the first button goes on.
        return show_message_box(SDL_MESSAGEBOX_INFORMATION, setup_title, message,
                                {{1, "Choose image...", return_key}, {0, "Quit", escape_key}}) == 1;
    }

    std::optional<std::filesystem::path> choose_image() override {
        // Static because SDL reads the filters until the callback has run, which can be after this
        // method returned.
        static const SDL_DialogFileFilter filters[] = {{"Disc images (*.iso)", "iso"}, {"All files", "*"}};
        if (stop_asked()) return std::nullopt;
        auto state = std::make_shared<FileDialogState>();
        // The dialog may be a program of its own (zenity); it ends with a stop.
        const vosk::platform::HelperProcessWatch helpers;
        // The callback gets a reference of its own, released in owned_dialog_finished; the local
        // one keeps the state alive for the loop below.
        SDL_ShowOpenFileDialog(owned_dialog_finished, new std::shared_ptr<FileDialogState>(state), nullptr, filters,
                               2, nullptr, false);
        for (;;) {
            if (state->finished.load(std::memory_order_acquire)) {
                std::lock_guard<std::mutex> lock(state->mutex);
                // No path and no error means the user cancelled: nothing is returned, without a
                // message. An error also makes the next introduce end setup.
                if (!state->chosen && !state->error.empty()) {
                    no_file_dialog_ = true;
                    std::cerr << "Setup: no file dialog can open here (" << state->error
                              << "); set up from a terminal with: " << hint_command() << " --install image.iso\n";
                    show_message_box(SDL_MESSAGEBOX_ERROR, setup_title,
                                     "No file dialog can open here (" + state->error +
                                         ").\n\nSet up from a terminal instead:\n  " + hint_command() +
                                         " --install image.iso",
                                     {{0, "Quit", return_key | escape_key}});
                }
                return state->chosen;
            }
            SDL_Event event;
            // Waiting for events also keeps SDL's event handling running, which some file dialogs
            // need to deliver their result. The 50 ms limit bounds how late a finished dialog or a
            // stop signal is noticed.
            if (SDL_WaitEventTimeout(&event, 50) && event.type == SDL_EVENT_QUIT) return std::nullopt;
            if (stop_asked()) return std::nullopt;
        }
    }

    std::optional<ImageStorage> choose_storage(const std::filesystem::path& image, const ImageInfo& info,
                                               const std::filesystem::path& data_folder) override {
        const std::string message =
            "The image is " + release_name() +
            " and passed its checks.\n\nCopy it into Project Vosk's data folder (recommended, " +
            format_gigabytes(info.size_bytes) +
            "), so the game keeps working if the original is moved or deleted?\n\nOr use it where it is, to save "
            "space. The image must then stay at:\n" +
            display_text(image) + "\n\nData folder:\n" + display_text(data_folder);
        switch (show_message_box(SDL_MESSAGEBOX_INFORMATION, setup_title, message,
                                 {{1, "Copy (recommended)", return_key},
                                  {2, "Use it where it is", no_key},
                                  {0, "Cancel", escape_key}})) {
            case 1:
                return ImageStorage::copy;
            case 2:
                return ImageStorage::in_place;
            // Cancel (0) and a closed box (-1) both lead back to choosing an image.
            default:
                return std::nullopt;
        }
    }

    void progress(const std::string& text, std::uint64_t done, std::uint64_t total) override {
        print_progress(text, done, total);
        // Keeps the system from taking the program for hung during a long copy.
        SDL_PumpEvents();
    }

    bool offer_retry(const std::string& message) override {
        return show_message_box(SDL_MESSAGEBOX_ERROR, setup_title, message,
                                {{1, "Choose another image...", return_key}, {2, "Quit", escape_key}}) == 1;
    }

    void finished(const std::filesystem::path&) override {
        show_message_box(SDL_MESSAGEBOX_INFORMATION, setup_title, "Setup is complete. The game starts now.",
                         {{0, "Play", return_key | escape_key}});
    }

private:
    // Set by choose_image when the dialog reported an error, read by introduce, and never cleared
    // for the life of the object.
    bool no_file_dialog_ = false;
};

}  // namespace

// An empty function brings the real boxes back.
void set_dialog_box_seam(DialogBoxSeam seam) { box_seam() = std::move(seam); }

bool dialogs_have_no_display() {
    const char* no_render = std::getenv("ZORVIK_NO_RENDER");
    if (no_render != nullptr && no_render[0] != '\0' && no_render[0] != '0') return true;
    // Without a display server there is nothing a box could appear on; asking
    // anyway would read as the user closing it.
    return !set_in_environment("DISPLAY") && !set_in_environment("WAYLAND_DISPLAY");
}

namespace {

std::string& command_text() {
    static std::string text = "Vosk";
    return text;
}

}  // namespace

void set_hint_command(std::string command) { command_text() = std::move(command); }

const std::string& hint_command() { return command_text(); }

std::string format_gigabytes(std::uint64_t bytes) {
    // Rounds on the remainder instead of adding half first, which could overflow near the top of
    // the range. 1,250,000,000 bytes give 12 tenths and a remainder of 50,000,000, so 13: "1.3
    // GB". A carry works too: 960,000,000 gives 9 + 1 = 10, "1.0 GB".
    const std::uint64_t tenths = bytes / 100000000 + (bytes % 100000000 >= 50000000 ? 1 : 0);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GB";
}

// SDL passes a null list for an error and an empty list for a cancelled dialog; the latter leaves
// both `chosen` and `error` empty, which is how choose_image tells the two apart.
void file_dialog_finished(void* state_pointer, const char* const* files, int) {
    auto& state = *static_cast<FileDialogState*>(state_pointer);
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (files == nullptr) {
            // SDL keeps its error text per thread, so it has to be fetched here, on the callback's
            // thread, and handed over as a copy.
            state.error = SDL_GetError();
        } else if (files[0] != nullptr) {
            // The caller is SDL's C code, which an exception must not pass through; a failed
            // conversion is handed over as an error text.
            try {
                state.chosen = zorvik::path_from_utf8(files[0]);
            } catch (const std::exception& error) {
                state.error = error.what();
            }
        }
    }
    // Comes last, after the fields are filled: the release store pairs with the acquire load in
    // choose_image, so a waiter that sees true also sees the complete result.
    state.finished.store(true, std::memory_order_release);
}

std::unique_ptr<InstallerUi> make_dialog_ui() {
    if (dialogs_have_no_display()) return nullptr;
    // Must precede the initialisation, where SDL would otherwise install handlers that turn SIGINT
    // and SIGTERM into quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        // No DialogUi exists on this path, so its destructor cannot reset the hint.
        SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
        std::cerr << "Setup: no display for dialogs (" << SDL_GetError() << ")\n";
        return nullptr;
    }
    return std::make_unique<DialogUi>();
}

int ask_choice_in_dialog(const std::string& title, const std::string& message, const std::string& first,
                         const std::string& second) {
    if (dialogs_have_no_display()) return -1;
    const int pressed = show_message_box(SDL_MESSAGEBOX_INFORMATION, title.c_str(), message,
                                         {{1, first, return_key}, {2, second, escape_key}});
    // A box that was closed or failed to show becomes 0, which keeps -1 for the missing display
    // tested above.
    return pressed < 0 ? 0 : pressed;
}

bool report_problem_in_dialog(const std::string& title, const std::string& message, bool offer_setup) {
    if (dialogs_have_no_display()) return false;
    // With only a Quit button there is no choice to report, so the box's result is dropped.
    if (!offer_setup) {
        show_message_box(SDL_MESSAGEBOX_ERROR, title.c_str(), message, {{0, "Quit", return_key | escape_key}});
        return false;
    }
    return show_message_box(SDL_MESSAGEBOX_ERROR, title.c_str(), message,
                            {{1, "Set up again...", return_key}, {0, "Quit", escape_key}}) == 1;
}

}  // namespace zorvik::install
