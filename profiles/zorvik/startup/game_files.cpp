/*
 * Settles where a run keeps its data and which files it plays from, running the setup where
 * needed. choose_data_folder() comes first, since the installation steps work in the folder it
 * fixes. find_game_files() then tries its sources in a fixed order and takes the first that
 * applies; only the installed game goes through a loop that can run the setup screens. Expected
 * failures are told to the user here, and the caller gets an exit code or an empty result;
 * unexpected file system errors are thrown.
 */
#include "profiles/zorvik/startup/game_files.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "platform/executable_folders.h"
#include "profiles/zorvik/hle/profile_installation.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/install/display_text.h"
#include "profiles/zorvik/install/installation.h"
#include "profiles/zorvik/install/installer_dialogs.h"
#include "profiles/zorvik/install/setup_driver.h"
#include "profiles/zorvik/install/supported_release.h"
#include "profiles/zorvik/install/user_data_copy.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/startup/setup_advice.h"
#include "runtime/stop_request.h"

namespace zorvik::startup {
namespace {

namespace fs = std::filesystem;

// Looks at the link itself, so a link whose target is gone still counts as present; a path that
// cannot be examined counts as absent.
bool entry_present(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    return !error && fs::exists(status);
}

// Unlike entry_present(), this follows links: a broken link, a folder or a failed look-up gives
// false.
bool regular_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Folders that cannot be compared (one missing, an unreadable parent) count
// as different, so a copy is offered rather than silently skipped.
bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code error;
    const bool same = fs::equivalent(a, b, error);
    return !error && same;
}

// The two texts differ in the remedy: the program's own copy can only be restored by another
// setup, while an image used in place may also be put back by the user. `setup` is the command
// quoted to them.
std::string missing_image_text(const install::Installation& installation, const std::string& setup) {
    const std::string image = install::display_text(installation.disc_image);
    if (installation.disc_image_relative) {
        return "The copy of the disc image Project Vosk made is missing:\n" + image +
               "\n\nSet up again to restore it (" + setup + ").";
    }
    return "The disc image Project Vosk was set up with is no longer at:\n" + image +
           "\n\nPut it back there, or set up again to choose where it is now (" + setup + ").";
}

}  // namespace

int choose_data_folder(const LaunchOptions& options) {
    // Both choices are registered before data_directory() is asked, so the folder reported and
    // checked below is the chosen one.
    if (options.data_dir) install::set_data_directory_override(*options.data_dir);
    if (options.portable) install::set_portable_requested();
    const install::DataDirectory& data = install::data_directory();
    std::cout << install::report_line(data) << std::endl;

    const std::string problem = install::check_writable(data.path);
    if (!problem.empty()) {
        install::report_problem("Can't write to the data folder", problem, false);
        return 1;
    }
    install::remove_setup_leftovers(data.path);
    install::set_hint_command(program_command(options));

    const fs::path per_user = install::expected_per_user_data_directory();
    // An empty per-user path means there is no folder to copy from; it counts as no difference, so
    // neither copy below is tried.
    const bool differs = !per_user.empty() && !same_folder(data.path, per_user);

    if (options.copy_user_data) {
        if (differs) return install::copy_user_data_on_console(per_user, data.path);
        std::cerr << "Project Vosk: the data folder of this run is the installed one; nothing to copy\n";
        return 1;
    }
    // Asked only while the portable folder has no user data and the per-user one has some, so the
    // question stops once data is there. A run that was given an image is skipped because it works
    // without screens.
    if (data.source == install::DataDirectory::Source::portable && differs && !install::has_user_data(data.path) &&
        install::has_user_data(per_user) && !options.install_image) {
        if (!install::offer_user_data_copy(per_user, data.path)) {
            std::cerr << "Project Vosk: the question was closed; nothing was copied.\n";
            return 1;
        }
        // The question may have opened the window, which read the settings
        // of the empty folder; the copied settings.ini holds the user's.
        settings::reload();
    }
    return -1;
}

int install_from_image(const LaunchOptions& options) {
    const fs::path destination = install::user_data_directory();
    const install::ImageStorage storage =
        options.in_place ? install::ImageStorage::in_place : install::ImageStorage::copy;
    // A stop signal ends a long copy within one buffer; the copy's cancel
    // path removes what it wrote and leaves an older installation as it was.
    const auto progress = [](const std::string& text, std::uint64_t done, std::uint64_t total) {
        // Throwing from the progress callback is what carries a stop signal into the running
        // installation.
        if (kestle::requested_stop_signal() != 0) throw install::InstallCancelled();
        install::print_progress(text, done, total);
    };
    try {
        install::install(*options.install_image, storage, destination, progress);
    } catch (const install::InstallCancelled&) {
        // The way out says "stopped by signal N" and gives its code.
        std::cerr << "Setup: cancelled\n";
        // The entry point replaces this code when a signal was the cause: signal 2 makes it 130.
        return 1;
    } catch (const install::InstallError& error) {
        std::cerr << "Setup failed: " << zorvik::printable(error.what()) << "\n";
        return 1;
    }
    std::cout << "Game data is ready in " << install::display_text(destination) << ". Start Project Vosk to play.\n";
    std::cout.flush();
    return 0;
}

GameFiles game_files_in(const fs::path& folder) {
    GameFiles files{folder / "EBOOT.ELF", folder / "disc.iso", zorvik::memory_stick_directory(folder)};
    std::error_code error;
    const bool present = fs::exists(files.disc_image, error);
    // A file that is merely missing sets no error and only draws the warning below; a look-up that
    // fails, as in an unreadable folder, is thrown instead of being taken for a missing disc.
    if (error) throw fs::filesystem_error("exists", files.disc_image, error);
    if (!present) {
        std::cerr << "warning: " << install::display_text(files.disc_image) << " not found; disc0: is unavailable\n";
        files.disc_image.clear();
    }
    return files;
}

bool holds_game_files(const fs::path& folder) {
    // Because links are not followed, a broken disc.iso link still selects the folder, and
    // game_files_in() then warns about it instead of the search silently moving on.
    return entry_present(folder / "EBOOT.ELF") && entry_present(folder / "disc.iso");
}

std::optional<GameFiles> find_game_files(const LaunchOptions& options) {
    // A folder the user named is final: if its EBOOT.ELF is missing, the run fails later in the
    // entry point rather than falling back to another source. The same holds for the environment
    // variable.
    if (options.game_dir) return game_files_in(*options.game_dir);

    const fs::path from_environment = zorvik::environment_path("ZORVIK_GAME_DIR");
    if (!from_environment.empty()) return game_files_in(from_environment);

    const fs::path executable_folder = zorvik::executable_directory();
    if (!executable_folder.empty()) {
        const fs::path beside = executable_folder / "game";
        // Nobody asked for this folder by name, so it is used only when both files are there;
        // otherwise the search goes on to the installation.
        if (holds_game_files(beside)) return game_files_in(beside);
    }

    const fs::path data = install::user_data_directory();
    // While set, an existing installation is not looked up, so the setup screens come up even when
    // a playable game is there.
    bool force_setup = options.run_setup;
    for (;;) {
        if (!force_setup) {
            if (const std::optional<install::Installation> installation = install::find_installation(data)) {
                // The installation record alone is not enough, since an image used in place can be
                // moved or deleted between runs.
                if (regular_file(installation->disc_image)) {
                    return GameFiles{installation->executable, installation->disc_image,
                                     zorvik::memory_stick_directory(data)};
                }
                // True means the user chose to set up again, so the next pass goes straight to the
                // screens; otherwise the run ends without a game.
                if (install::report_problem("Disc image not found",
                                            missing_image_text(*installation, setup_command(options)), true)) {
                    force_setup = true;
                    continue;
                }
                return std::nullopt;
            }
        }

        // Null means the setup cannot be shown on screen, so the user gets the command for setting
        // up from an image instead.
        std::unique_ptr<install::InstallerUi> screens = install::make_installer_ui();
        if (!screens) {
            std::cerr << "No game data found in " << install::display_text(data) << ".\n"
                      << "Set up from your disc image of " << install::game_title << " ("
                      << install::supported_disc_label << ") with:\n  " << setup_command(options)
                      << " /path/to/image.iso\n";
            return std::nullopt;
        }
        const bool installed = install::run_installer(*screens, data);
        // Closes the setup screens before anything else happens, so neither another pass nor the
        // game runs with them still open.
        screens.reset();
        if (!installed) {
            // Closing the window or quitting is the user's choice, but the
            // run still ends without a game: say so rather than exit quietly.
            // A stop signal says its own line on the way out.
            if (kestle::requested_stop_signal() == 0) std::cerr << "Setup was closed; nothing was installed.\n";
            return std::nullopt;
        }
        // The next pass must look up the installation just made; left set, a run with --install
        // would show the setup again after each success.
        force_setup = false;
    }
}

}  // namespace zorvik::startup
