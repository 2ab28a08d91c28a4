/*
 * Draws setup as blocking screens: each one runs its own layer loop and returns the answer when
 * the loop ends. A file dropped on the welcome or error screen is kept in pending_image_, and the
 * next choose_image() returns it without opening the browser. run_task() is the one place with a
 * second thread: its worker reports through progress() into status_, while the loop draws from
 * snapshots. introduce() and choose_image() turn the layer's input on, and finished() turns it
 * off.
 */
#include "profiles/zorvik/ui/data/setup_screens.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>
#include <utility>

#include "platform/text_encoding.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/install/install_error.h"
#include "profiles/zorvik/install/installation.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/data/data_layout.h"
#include "profiles/zorvik/ui/data/data_palette.h"
#include "profiles/zorvik/ui/data/setup_screen_parts.h"
#include "profiles/zorvik/ui/data/setup_texts.h"
#include "profiles/zorvik/ui/file_browser.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {
namespace {

namespace fs = std::filesystem;
using setup_parts::choice_buttons;
using setup_parts::gap;
using setup_parts::pad_cancel_pressed;
using setup_parts::trace_screen;

constexpr const char* unrecordable_image =
    "Not possible for this image: the name of a folder on its path is not valid UTF-8 text, so Project Vosk cannot "
    "record where it is. Copy it, or move it to a folder with a plain name and choose it there.";

// The welcome and error screens' loop: a dropped file lands in `pending`
// and answers 1; Esc answers 2. The loop's own result says whether it
// ended normally.
bool two_choice_loop(int& answer, std::optional<fs::path>& pending, const std::function<void(bool focus)>& draw) {
    // The caller passes `answer` as 0. The loop goes on as long as `draw` leaves it there, and
    // `draw` sets it when a button is pressed.
    Layer& layer = Layer::get();
    bool focus = true;
    return layer.run(
        [&] {
            // Looked at before Back, so a drop wins when both arrive in one frame. A later drop
            // replaces an image still pending.
            if (std::optional<fs::path> dropped = layer.take_dropped_file()) {
                pending = std::move(*dropped);
                answer = 1;
                return false;
            }
            if (layer.take_back()) {
                answer = 2;
                return false;
            }
            draw(focus);
            // Focus is asked for in the first frame only; asking each frame would pull the
            // selection back to the first button.
            focus = false;
            return answer == 0;
        },
        false);
}

}  // namespace

// Replaces status_, so it must not run during run_task(), whose worker and loop both use the old
// object. Both sides get the same clock, because run_task() subtracts the step's start time from
// its own now_().
void SetupScreens::set_clock(std::function<SetupProgress::Clock::time_point()> now) {
    now_ = std::move(now);
    status_ = std::make_unique<SetupProgress>(now_);
}

bool SetupScreens::introduce(const fs::path& data_folder) {
    data_folder_ = data_folder;
    Layer& layer = Layer::get();
    // Stays interactive through every screen until finished().
    layer.set_interactive(true);
    trace_screen("welcome");
    int answer = 0;
    // Converted once before the loop, as the path does not change while the screen is up.
    const std::string folder = path_to_shown_utf8(data_folder_);
    const bool normal = two_choice_loop(answer, pending_image_, [&](bool focus) {
        begin_panel("##welcome", "Welcome to Project Vosk", "Setup", false);
        begin_content();
        gap(0.3f);
        paragraph(std::string("Project Vosk plays ") + game_title +
                      " from your own copy of the game. It needs the disc image of the game's PSP disc, " +
                      game_disc_id + ", as an .iso file. This build is tested with TeskPatch.",
                  data_colours::normal);
        gap(0.4f);
        paragraph("Choose the image next. Project Vosk checks that it is the right release, prepares the game from it "
                  "and, unless you choose otherwise, copies it into its data folder so the game keeps working if the "
                  "original is moved or deleted. Nothing is downloaded.",
                  data_colours::muted);
        gap(0.4f);
        section("Data folder");
        indented_paragraph(folder, data_colours::muted);
        gap(0.6f);
        if (const int pressed = choice_buttons("Choose disc image", "Quit", focus)) answer = pressed;
        gap(0.4f);
        paragraph("You can also drop the .iso file onto this window.", data_colours::muted);
        gap(0.4f);
        paragraph(pad_buttons_note(layer.confirm_south()), data_colours::muted);
        layer.set_description(std::string("Tested with ") + game_title + " (" + game_disc_id + ") and TeskPatch.");
        begin_footer();
        hints({{HintKind::Confirm, "Select"}, {HintKind::Back, "Quit"}});
        end_panel();
    });
    // A dropped file counts as "Choose disc image", since it also answers 1. A loop that did not
    // end normally gives false, whatever the answer.
    return normal && answer == 1;
}

std::optional<fs::path> SetupScreens::choose_image() {
    // An image dropped on an earlier screen is used up here, so the next call opens the browser.
    if (pending_image_) {
        std::optional<fs::path> image = std::move(pending_image_);
        // Moving out of an optional leaves it engaged, so without the reset the next call would
        // return an emptied path.
        pending_image_.reset();
        return image;
    }
    Layer& layer = Layer::get();
    layer.set_interactive(true);
    trace_screen("browser");
    fs::path start;
    const std::string& last = settings::current().last_folder;
    if (!last.empty()) {
        try {
            // A stored folder that cannot be converted is treated like none, and the browser
            // starts at home.
            start = path_from_utf8(last);
        } catch (const std::exception&) {
            start.clear();
        }
    }
    if (start.empty()) start = FileBrowser::home();
    FileBrowser browser(start);
    std::optional<fs::path> result;
    layer.run(
        [&] {
            // A drop is taken as it is and ends the loop without going through the browser; the
            // kind of file is not looked at here.
            if (std::optional<fs::path> dropped = layer.take_dropped_file()) {
                result = std::move(*dropped);
                return false;
            }
            // Back is handed to the browser instead of ending the loop, because there it means
            // going up a folder.
            const bool back = layer.take_back() || pad_cancel_pressed();
            begin_panel("##browser", "Choose the disc image", "Setup", false);
            begin_content();
            const FileBrowser::Result state = browser.frame(back);
            layer.set_description(std::string("Look for the .iso image of ") + game_disc_id +
                                  ". Removable drives and SD cards are listed next to Home.");
            begin_footer();
            hints({{HintKind::Confirm, "Open"}, {HintKind::Back, "Up a folder"}, {HintKind::Option, "All files"}});
            end_panel();
            if (state == FileBrowser::Result::chosen) result = browser.chosen();
            // Whatever the browser reports other than browsing ends the loop, but only `chosen`
            // fills in the result. Leaving in another way returns nothing.
            return state == FileBrowser::Result::browsing;
        },
        false);
    // A folder whose name is not UTF-8 cannot be kept in settings.ini; the
    // storage screen says what that means for the image.
    if (result && vosk::platform::is_valid_utf8(result->parent_path().native())) {
        // The image's folder becomes the start of the next browse, also when the image was dropped
        // here.
        settings::current().last_folder = path_to_utf8(result->parent_path());
        settings::save_in_background();
    }
    return result;
}

// Returns nothing when no storage was picked, be it through Back or because the loop ended by
// itself.
std::optional<install::ImageStorage> SetupScreens::choose_storage(const fs::path& image, const install::ImageInfo& info,
                                                                  const fs::path& data_folder) {
    // Free space is measured once, on opening. Space freed while the screen is up does not enable
    // the copy row.
    const StorageOffer offer = storage_offer(info, install::available_space(data_folder));
    Layer& layer = Layer::get();
    trace_screen("storage");
    const std::string image_text = path_to_shown_utf8(image);
    // settings.ini records the image where it is as UTF-8 text.
    const bool recordable = vosk::platform::is_valid_utf8(image.native());
    std::optional<install::ImageStorage> result;
    bool focus = true;
    layer.run(
        [&] {
            if (layer.take_back() || pad_cancel_pressed()) return false;
            begin_panel("##storage", "Disc image found", "Setup", false);
            begin_content();
            paragraph(offer.found, data_colours::success);
            gap(0.2f);
            paragraph(image_text, data_colours::muted);
            gap(0.6f);
            heading("Keep a copy, or use the image where it is?");
            RowOptions copy_row;
            copy_row.disabled = !offer.enough;
            // The first focus goes to the copy row when there is room for a copy, else to the row
            // below. With too little room and an unrecordable path both rows are disabled, and
            // Back is the way on.
            if (focus && offer.enough) focus_next_row();
            if (button_row("Copy it into Project Vosk's data folder", copy_row, data_colours::normal)) {
                result = install::ImageStorage::copy;
            }
            indented_paragraph(offer.copy, offer.enough ? data_colours::muted : data_colours::warning);
            gap(0.4f);
            if (focus && !offer.enough) focus_next_row();
            RowOptions in_place_row;
            in_place_row.disabled = !recordable;
            if (button_row("Use it where it is", in_place_row, data_colours::normal)) {
                result = install::ImageStorage::in_place;
            }
            // When the row is disabled, the reason takes the place of the usual explanation, in
            // the warning colour.
            indented_paragraph(recordable ? offer.in_place : unrecordable_image,
                               recordable ? data_colours::muted : data_colours::warning);
            focus = false;
            layer.set_description("Either way, the game's executable is prepared from the image into Project Vosk's "
                                  "data folder.");
            begin_footer();
            hints({{HintKind::Confirm, "Continue"}, {HintKind::Back, "Choose another file"}});
            end_panel();
            return !result;
        },
        false);
    return result;
}

// Runs `task` on a worker thread while this thread draws, and returns only after the worker has
// ended. What the task throws, a cancel included, is thrown again here on the caller's thread.
void SetupScreens::run_task(const std::string& title, const std::function<void()>& task) {
    // Done before the worker starts; later it could wipe the worker's first report or a cancel
    // already asked for.
    status_->reset();
    std::atomic<bool> worker_done{false};
    // A plain variable without a lock: the worker writes it, and this thread reads it only after
    // the join.
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            task();
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept for
            // the caller instead.
            failure = std::current_exception();
        }
        worker_done = true;
    });
    // Should drawing fail, the step is still stopped and waited for.
    struct JoinWorker {
        std::thread& worker;
        SetupProgress& status;
        // After the normal join below there is nothing left to do here. If the loop throws, the
        // worker is still joinable, and destroying such a thread would call std::terminate.
        ~JoinWorker() {
            if (!worker.joinable()) return;
            status.cancel();
            worker.join();
        }
    } join_worker{worker, *status_};

    Layer& layer = Layer::get();
    trace_screen("progress");
    const SetupProgress::Clock::time_point started = now_();
    bool focus = true;
    const bool normal = layer.run(
        [&] {
            // The only way the callback ends the loop. After a cancel the screen therefore stays
            // up until the worker has really stopped.
            if (worker_done) return false;
            if (layer.take_back() || pad_cancel_pressed()) status_->cancel();
            // One copy serves the whole frame, so the heading, the bar and the time left describe
            // the same report.
            const SetupProgress::Snapshot now = status_->snapshot();
            begin_panel("##progress", title, "Setup", false);
            begin_content();
            gap(1.5f);
            heading(now.status.empty() ? title + "\xE2\x80\xA6" : now.status);
            gap(0.3f);
            if (const std::optional<std::string> caption = progress_caption(now.done, now.total)) {
                // A caption exists only for totals of 2 and more, so this never divides by zero.
                // With 250 of 1000 done the bar stands at 0.25.
                const double fraction = static_cast<double>(std::min(now.done, now.total)) /
                                        static_cast<double>(now.total);
                progress_bar(static_cast<float>(fraction), *caption);
                // Uses the time since the current text first appeared, not since the task began,
                // so each step gets its own estimate.
                const std::string left = time_left_text(now.done, now.total, now_() - now.step_started);
                if (!left.empty()) paragraph(left, data_colours::muted);
            } else {
                // Measured from the start of the task, so a new status text does not make the
                // moving bar jump.
                const double seconds = std::chrono::duration<double>(now_() - started).count();
                // The sine's range of -1 to 1 becomes 0 to 1. The bar starts at 0.5, is full after
                // about 0.5 s and repeats about every 2.1 s.
                progress_bar(static_cast<float>(std::sin(seconds * 3.0) * 0.5 + 0.5), "");
            }
            gap(1.0f);
            const bool cancelling = status_->cancelling();
            if (focus) focus_next_row();
            focus = false;
            if (big_button(cancelling ? "Cancelling\xE2\x80\xA6##cancel" : "Cancel##cancel",
                           std::min(ImGui::GetContentRegionAvail().x, 13.0f * layer.font_size()), false,
                           cancelling)) {
                status_->cancel();
            }
            layer.set_description("Cancelling removes everything this step has written so far.");
            begin_footer();
            hints({{HintKind::Back, "Cancel"}});
            end_panel();
            return true;
        },
        false);
    // A closed window cannot show the outcome: the step stops at its next
    // report rather than running on unseen.
    if (!normal) status_->cancel();
    // Joined before `failure` is read. After a cancel this waits until the task reports again or
    // ends.
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

// Called on the worker's thread during run_task(). After a cancel it throws InstallCancelled, so
// the task must let that exception through for the step to stop.
void SetupScreens::progress(const std::string& text, std::uint64_t done, std::uint64_t total) {
    status_->report(text, done, total);
}

// True means another image is to be tried. If it was dropped on this screen, it already waits in
// pending_image_ for choose_image().
bool SetupScreens::offer_retry(const std::string& message) {
    const std::string title = retry_title(message);
    Layer& layer = Layer::get();
    trace_screen("error");
    int answer = 0;
    const bool normal = two_choice_loop(answer, pending_image_, [&](bool focus) {
        begin_panel("##error", title, "Setup", false);
        begin_content();
        gap(0.5f);
        paragraph(message, data_colours::normal);
        gap(0.8f);
        // A frame without a press returns 0 and leaves the answer untouched, which keeps the loop
        // running.
        if (const int pressed = choice_buttons("Choose another file", "Quit", focus)) answer = pressed;
        layer.set_description(std::string("Project Vosk supports only ") + game_title + ", " + game_disc_id +
                              ", as an unmodified, uncompressed .iso image.");
        begin_footer();
        hints({{HintKind::Confirm, "Select"}, {HintKind::Back, "Quit"}});
        end_panel();
    });
    return normal && answer == 1;
}

// Returns nothing, so the caller cannot tell Play from a closed window.
void SetupScreens::finished(const fs::path& data_folder) {
    Layer& layer = Layer::get();
    trace_screen("done");
    const std::string folder = path_to_shown_utf8(data_folder);
    bool focus = true;
    bool play = false;
    // Esc does nothing here: only Play, or closing the window, ends it.
    layer.run(
        [&] {
            (void)layer.take_back();
            begin_panel("##done", "All set", "Setup", false);
            begin_content();
            gap(0.5f);
            paragraph("The game is ready. Later starts go straight to it.", data_colours::success);
            gap(0.3f);
            paragraph("In the game, Esc or L3+R3 (both sticks pressed) opens Project Vosk's menu, with the settings "
                      "and the way back to this setup.",
                      data_colours::muted);
            gap(0.3f);
            section("Data folder");
            indented_paragraph(folder, data_colours::muted);
            gap(0.8f);
            if (focus) focus_next_row();
            focus = false;
            if (big_button("Play", std::min(ImGui::GetContentRegionAvail().x, 13.0f * layer.font_size()), true,
                           false)) {
                play = true;
            }
            begin_footer();
            hints({{HintKind::Confirm, "Play"}});
            end_panel();
            return !play;
        },
        false);
    // Reached after Play and after a closed window alike, so the input turned on by the earlier
    // screens does not stay on.
    layer.set_interactive(false);
}

}  // namespace zorvik::ui
