/*
 * Copies a user's data folder into another one, from the command line or after asking at start-up.
 * Both ways end in copy_user_data, which first plans the whole copy, then creates the folders,
 * then writes the files one by one while adding up the bytes done. Failures travel as exceptions,
 * and the two callers turn them into an exit code or a problem report. A cancel is an exception
 * too, thrown by the progress callback.
 */
#include "profiles/zorvik/install/user_data_copy.h"

#include <iostream>
#include <system_error>
#include <vector>

#include "platform/file_copy.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/install/display_text.h"
#include "profiles/zorvik/install/install_error.h"
#include "profiles/zorvik/install/installer_dialogs.h"
#include "profiles/zorvik/install/setup_driver.h"
#include "profiles/zorvik/install/setup_screens.h"

namespace zorvik::install {
namespace {

constexpr const char* progress_text = "Copying your data";

namespace fs = std::filesystem;

// One regular file to copy; its size is taken while planning and feeds the progress total.
struct PlannedFile {
    fs::path source;
    fs::path destination;
    std::uint64_t size;
};

// The finished list of work. The folders are target paths and include empty ones, so the folder
// tree is copied even where it holds no files.
struct CopyPlan {
    std::vector<fs::path> folders;
    std::vector<PlannedFile> files;
    std::uint64_t total = 0;
};

// The entry's place inside the source, taken from the iterator's own path so
// that no link is resolved; anything that would not land inside the target
// is refused outright.
fs::path destination_of(const fs::path& entry, const fs::path& source, const fs::path& target) {
    // Purely textual: with source /a and entry /a/saves/x this gives saves/x, which becomes
    // saves/x below the target. A result that is empty, absolute, "." or begins with ".." fails
    // the test below.
    const fs::path relative = entry.lexically_relative(source).lexically_normal();
    const bool inside = !relative.empty() && relative.is_relative() && *relative.begin() != fs::path("..") &&
                        relative != fs::path(".");
    if (!inside) {
        throw fs::filesystem_error("refusing a destination outside the target folder", entry, target,
                                   std::make_error_code(std::errc::invalid_argument));
    }
    return target / relative;
}

bool entry_exists(const fs::path& path) {
    // Any kind of entry counts, a dangling link included: it is never replaced.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // These two errors just mean that nothing is there. With another one, such as denied access,
    // it stays unknown whether an entry exists, so the copy stops instead of risking an overwrite.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
        throw fs::filesystem_error("exists", path, error);
    }
    return fs::exists(status);
}

// Walks the source to the end before anything is written, so the total is known at the first
// progress report and the walk does not meet files this copy creates.
CopyPlan plan_copy(const fs::path& source, const fs::path& target) {
    CopyPlan plan;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source)) {
        // The entry's own type, not that of a link's target: a link matches neither branch below
        // and is left out.
        const fs::file_status status = entry.symlink_status();
        if (fs::is_directory(status)) {
            plan.folders.push_back(destination_of(entry.path(), source, target));
        } else if (fs::is_regular_file(status)) {
            fs::path destination = destination_of(entry.path(), source, target);
            // Files the target already has count neither in the total nor in the number of files
            // returned.
            if (entry_exists(destination)) continue;
            const std::uint64_t size = entry.file_size();
            plan.files.push_back({entry.path(), std::move(destination), size});
            plan.total += size;
        }
    }
    return plan;
}

void copy_one(const PlannedFile& file, std::uint64_t& done, std::uint64_t total,
              const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    fs::create_directories(file.destination.parent_path());
    // The writer under it removes a stale temp or a link under the temporary
    // name before it creates its own, and its temp again on any failure (also
    // when the progress callback throws to cancel).
    vosk::platform::CopyControl control;
    // The writer reports the bytes of each piece and `done` runs on across files: after a file of
    // 100 bytes, a first piece of 150 from the next one reports 250.
    control.progress = [&](std::uint64_t bytes) {
        done += bytes;
        if (progress) progress(done, total);
    };
    std::string error;
    if (!vosk::platform::copy_file_in_pieces(file.source, file.destination, error, &control)) {
        throw fs::filesystem_error("cannot copy (" + error + ")", file.source, file.destination,
                                   std::make_error_code(std::errc::io_error));
    }
}

// An error, for instance because the target does not exist yet, counts as two different folders.
bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

// The copy on the progress screen when there is one, else on the console;
// false when the user cancelled.
bool copy_with_progress(const fs::path& source, const fs::path& target) {
    std::uint64_t count = 0;
    try {
        // The task fills `count` by reference. A result of false means that it did not run, so the
        // console copy below is not a second one.
        const bool shown = run_with_progress(progress_text, [&](const ProgressCallback& screen) {
            count = copy_user_data(source, target, [&screen](std::uint64_t done, std::uint64_t total) {
                screen(progress_text, done, total);
            });
        });
        if (!shown) {
            count = copy_user_data(source, target, [](std::uint64_t done, std::uint64_t total) {
                print_progress(progress_text, done, total);
            });
        }
    } catch (const InstallCancelled&) {
        std::cout << "[data] copy cancelled; nothing was kept" << std::endl;
        return false;
    }
    std::cout << "[data] " << copied_files_text(count, target) << std::endl;
    return true;
}

}  // namespace

std::uint64_t copy_user_data(const fs::path& source, const fs::path& target,
                             const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    const CopyPlan plan = plan_copy(source, target);
    fs::create_directories(target);
    for (const fs::path& folder : plan.folders) fs::create_directories(folder);

    std::vector<fs::path> written;
    std::uint64_t done = 0;
    try {
        for (const PlannedFile& file : plan.files) {
            copy_one(file, done, plan.total, progress);
            // Listed only once complete; a file that fails halfway is cleaned up by its writer.
            written.push_back(file.destination);
        }
    } catch (...) {
        // Removal errors are swallowed so that they cannot replace the exception on its way out.
        // The bare throw keeps its type, by which callers tell a cancel from a failure.
        std::error_code ignored;
        for (const fs::path& file : written) fs::remove(file, ignored);
        throw;
    }
    if (progress) progress(plan.total, plan.total);
    // The plan holds just the files the target lacked, so this is 0 when there was nothing to add.
    return plan.files.size();
}

int copy_user_data_on_console(const fs::path& source, const fs::path& target) {
    if (source.empty() || !has_user_data(source)) {
        std::cerr << "Project Vosk: no data to copy in " << display_text(source) << "\n";
        return 1;
    }
    // Without this check each file would be found to exist already and the run would end by
    // reporting 0 files copied.
    if (same_folder(source, target)) {
        std::cerr << "Project Vosk: " << display_text(target) << " is already the data folder in use\n";
        return 1;
    }
    try {
        const std::uint64_t count = copy_user_data(source, target, [](std::uint64_t done, std::uint64_t total) {
            print_progress(progress_text, done, total);
        });
        std::cout << copied_files_text(count, target) << "; " << display_text(source) << " is unchanged.\n";
        std::cout.flush();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "Project Vosk: copy failed: " << zorvik::printable(error.what())
                  << "\nWhat was copied has been removed again.\n";
        return 1;
    }
}

// Asks on the setup screens, else in a system dialog, else prints a hint. Starting empty and
// having no way to ask both let the program go on; closing the question or a failed copy returns
// false.
bool offer_user_data_copy(const fs::path& source, const fs::path& target) {
    const std::string title = "Use your existing data?";
    const std::string message =
        "This copy of Project Vosk is portable: it keeps its settings, saves and game data in\n" +
        display_text(target) + "\n\nwhich is empty. Project Vosk is also set up on this computer, with its data in\n" +
        display_text(source) +
        "\n\nCopy that data here to keep playing with your saves and settings? The original stays where it is and "
        "is not changed.";
    const std::string copy = "Copy my data";
    const std::string start_empty = "Start empty";

    bool wants_copy = false;
    switch (ask_choice(title, message, copy, start_empty)) {
        case ChoiceAnswer::first:
            wants_copy = true;
            break;
        case ChoiceAnswer::second:
            return true;
        case ChoiceAnswer::closed:
            return false;
        case ChoiceAnswer::no_display:
            switch (ask_choice_in_dialog(title, message, copy, start_empty)) {
                case 1:
                    wants_copy = true;
                    break;
                case 2:
                    return true;
                // No dialog can be shown either, so nobody can answer: name the command that does
                // the copy and start with the empty folder.
                case -1:
                    std::cout << "[data] " << display_text(target) << " is empty; to copy the data in "
                              << display_text(source) << " into it, run " << hint_command() << " --copy-user-data"
                              << std::endl;
                    return true;
                default:
                    return false;
            }
            break;
    }
    if (!wants_copy) return true;
    try {
        // The result is not looked at: a user who cancels the copy has not asked to quit, so
        // start-up goes on.
        copy_with_progress(source, target);
        return true;
    } catch (const std::exception& error) {
        report_problem("Copy failed",
                       std::string("Project Vosk could not copy your data:\n") + error.what() +
                           "\n\nWhat it had copied was removed again; the original is unchanged.",
                       false);
        return false;
    }
}

// A count of 1 gives "1 file", any other, 0 included, "files".
std::string copied_files_text(std::uint64_t count, const fs::path& target) {
    return "Copied " + std::to_string(count) + (count == 1 ? " file" : " files") + " into " + display_text(target);
}

}  // namespace zorvik::install
