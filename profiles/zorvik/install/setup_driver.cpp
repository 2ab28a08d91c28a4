/*
 * Leads the user through setup and carries its messages to whatever can show them. The
 * conversation is two nested loops over the InstallerUi it is handed: the outer one returns to the
 * first screen, the inner one to the choice of an image. Full-window screens are tried first and
 * system dialogs second, both for the conversation and for problem reports. The console progress
 * line remembers what it printed last, so repeated calls stay quiet.
 */
#include "profiles/zorvik/install/setup_driver.h"

#include <iostream>

#include "platform/text_helpers.h"
#include "profiles/zorvik/install/installer_dialogs.h"
#include "profiles/zorvik/install/setup_screens.h"
#include "runtime/stop_request.h"

namespace zorvik::install {

bool run_installer(InstallerUi& ui, const std::filesystem::path& data_folder) {
    // After a stop signal no further screen or dialog opens: the step that
    // saw it has ended (a cancelled copy cleaned up after itself).
    const auto stop_asked = [] { return kestle::requested_stop_signal() != 0; };
    for (;;) {
        if (stop_asked() || !ui.introduce(data_folder)) return false;
        for (;;) {
            if (stop_asked()) return false;
            const std::optional<std::filesystem::path> image = ui.choose_image();
            if (!image) break;  // back to the first screen
            try {
                ImageInfo info;
                ui.run_task("Checking the disc image", [&] { info = check_image(*image); });
                const std::optional<ImageStorage> storage = ui.choose_storage(*image, info, data_folder);
                // Declining the storage choice goes back to choosing an image, not to the first
                // screen.
                if (!storage) continue;
                ui.run_task("Setting up", [&] {
                    install(*image, *storage, data_folder,
                            [&ui](const std::string& text, std::uint64_t done, std::uint64_t total) {
                                ui.progress(text, done, total);
                            });
                });
                ui.finished(data_folder);
                return true;
            } catch (const InstallCancelled&) {
                // A cancel needs no dialog: the inner loop goes on to the image choice, unless the
                // stop check at its top ends setup.
                std::cerr << "Setup: cancelled\n";
            } catch (const InstallError& error) {
                std::cerr << "Setup: " << zorvik::printable(error.what()) << "\n";
                if (stop_asked() || !ui.offer_retry(error.what())) return false;
            }
        }
    }
}

std::unique_ptr<InstallerUi> make_installer_ui() {
    if (std::unique_ptr<InstallerUi> screens = make_setup_screens()) return screens;
    return make_dialog_ui();
}

bool report_problem(const std::string& title, const std::string& message, bool offer_setup) {
    // The message's own line breaks stay; the paths in it are escaped already.
    std::cerr << title << ": " << message << "\n";
    std::cerr.flush();
    switch (show_problem(title, message, offer_setup)) {
        case ProblemAnswer::closed:
            return false;
        case ProblemAnswer::set_up_again:
            // This answer counts only when setup was offered, whatever the screen returned.
            return offer_setup;
        case ProblemAnswer::no_display:
            break;
    }
    return report_problem_in_dialog(title, message, offer_setup);
}

void print_progress(const std::string& text, std::uint64_t done, std::uint64_t total) {
    static std::string last_text;
    static std::uint64_t last_step = 0;
    // A total of 0 counts as finished, which also avoids dividing by zero.
    const std::uint64_t percent = total == 0 ? 100 : done * 100 / total;
    // Integer division groups the percents by five: 12 of 200 bytes is 6%, step 1, so nothing more
    // is printed until 20 bytes give 10%, step 2.
    const std::uint64_t step = percent / 5;
    if (text == last_text && step == last_step) return;
    last_text = text;
    last_step = step;
    std::cout << text << ": " << percent << "%";
    if (total > 1048576) std::cout << " (" << format_megabytes(done) << " of " << format_megabytes(total) << ")";
    std::cout << std::endl;
}

}  // namespace zorvik::install
