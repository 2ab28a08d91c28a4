/*
 * Decides which folder holds the user's data, and checks what that folder contains and whether it
 * can be written. data_directory resolves the choice on first use and caches it under a lock; the
 * order is command line, environment, portable folder, per-user folder. The override and the
 * portable request therefore belong before the first call, or must be followed by
 * forget_data_directory. Finding the folder is kept apart from using it: check_writable creates
 * and probes it, and find_installation looks for a finished setup inside.
 */
#include "profiles/zorvik/install/data_directory.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_stdinc.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/executable_folders.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/install/display_text.h"
#include "profiles/zorvik/install/settings_file.h"
#include "runtime/error.h"

namespace zorvik::install {
namespace {

// Both names are part of the per-user path, so changing either one makes the program look in a
// different folder and miss data already stored.
constexpr const char* organisation = "Quilby";
constexpr const char* application = "ZORVIK";
// check_writable overwrites and then deletes a file of this name, so no real data may use it.
constexpr const char* probe_name = ".quilby-write-check";

// A function-local static is constructed on first use, so it is ready even for a call made while
// other globals are still being initialised.
std::filesystem::path& override_folder() {
    static std::filesystem::path folder;
    return folder;
}

bool portable_request = false;
std::atomic<bool> forget_requested{false};

// The error_code overload turns a failed query into false instead of an exception, so a path that
// cannot be examined counts as absent.
bool is_regular(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool is_folder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

void set_data_directory_override(std::filesystem::path folder) { override_folder() = std::move(folder); }

void set_portable_requested() { portable_request = true; }

// The reference points into the cache, and the first call after forget_data_directory replaces
// what it refers to; copy the value to keep the old one. If resolving throws, the cache stays
// empty and the next call tries again.
const DataDirectory& data_directory() {
    static std::mutex guard;
    static std::optional<DataDirectory> resolved;
    const std::lock_guard lock(guard);
    if (forget_requested.exchange(false)) resolved.reset();
    if (!resolved) resolved = resolve_data_directory(override_folder(), portable_request, zorvik::executable_directory());
    return *resolved;
}

// Just raises a flag, without taking the lock; the cached value is dropped by the next
// data_directory call.
void forget_data_directory() { forget_requested = true; }

std::filesystem::path user_data_directory() { return data_directory().path; }

// The first source that yields a non-empty path wins. A folder named by the command line or the
// environment is taken as it stands, without checking that it exists.
DataDirectory resolve_data_directory(const std::filesystem::path& override_folder, bool portable_requested,
                                     const std::filesystem::path& executable_directory) {
    if (!override_folder.empty()) return {override_folder, DataDirectory::Source::command_line};

    std::filesystem::path from_environment = zorvik::environment_path("ZORVIK_DATA_DIR");
    if (!from_environment.empty()) return {std::move(from_environment), DataDirectory::Source::environment};

    // Only the exact texts count, so a stray "true" or "yes" cannot silently
    // move the user's data.
    const std::optional<std::string> portable = zorvik::environment_utf8("ZORVIK_PORTABLE");
    const bool requested = portable_requested || (portable && *portable == "1");
    // A "0" outranks every portable request: with the request set and this value present,
    // portable_data_directory returns an empty path and the per-user folder is used.
    const bool disabled = portable && *portable == "0";
    std::filesystem::path portable_folder = portable_data_directory(executable_directory, requested, disabled);
    if (!portable_folder.empty()) return {std::move(portable_folder), DataDirectory::Source::portable};

    return {per_user_data_directory(), DataDirectory::Source::per_user};
}

// An empty result means not portable. An explicit request is honoured even before the "data"
// folder exists; otherwise an entry named portable.txt, whatever it contains, or an existing
// "data" folder is enough.
std::filesystem::path portable_data_directory(const std::filesystem::path& executable_directory, bool requested,
                                              bool disabled) {
    if (executable_directory.empty() || disabled) return {};
    std::filesystem::path candidate = executable_directory / "data";
    if (requested) return candidate;
    std::error_code error;
    if (std::filesystem::exists(executable_directory / "portable.txt", error)) return candidate;
    if (is_folder(candidate)) return candidate;
    return {};
}

// SDL_GetPrefPath also creates the folder. The string it returns belongs to the caller, so it is
// copied and released before the conversion.
std::filesystem::path per_user_data_directory() {
    char* folder = SDL_GetPrefPath(organisation, application);
    if (folder == nullptr) throw kestle::Error(std::string("Cannot determine the user data directory: ") + SDL_GetError());
    const std::string text(folder);
    SDL_free(folder);
    return zorvik::path_from_utf8(text);
}

// Works out the path from the environment alone, without creating anything as SDL would. The
// result is empty when neither variable is set.
std::filesystem::path expected_per_user_data_directory() {
    // SDL's rule on this system: $XDG_DATA_HOME/<org>/<app> when the variable
    // is set at all, else $HOME/.local/share/<org>/<app>. Built as text the
    // same way so both give the same folder.
    std::string base;
    std::string append;
    if (const std::optional<std::string> data_home = zorvik::environment_utf8("XDG_DATA_HOME")) {
        base = *data_home;
        append = "/";
    } else if (const std::optional<std::string> home = zorvik::environment_utf8("HOME")) {
        base = *home;
        append = "/.local/share/";
    } else {
        return {};
    }
    // Avoids a double slash: "/srv/data/" drops the one in append. The emptiness test comes first
    // because back() on an empty string is undefined.
    if (!base.empty() && base.back() == '/') append.erase(0, 1);
    return zorvik::path_from_utf8(base + append + organisation + "/" + application);
}

const char* source_label(DataDirectory::Source source) {
    switch (source) {
        case DataDirectory::Source::command_line:
            return "--data-dir";
        case DataDirectory::Source::environment:
            return "ZORVIK_DATA_DIR";
        case DataDirectory::Source::portable:
            return "portable";
        // Leaves the switch for the final return, which also gives a label to a value outside the
        // enum.
        case DataDirectory::Source::per_user:
            break;
    }
    return "per-user";
}

std::string report_line(const DataDirectory& directory) {
    return "[data] " + display_text(directory.path) + " (" + source_label(directory.source) + ")";
}

// An empty string means success; otherwise the result is a message ready to show. A folder that
// already exists is not an error for create_directories.
std::string check_writable(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return "Project Vosk cannot create its data folder:\n" + display_text(folder) + "\n\n" + error.message();
    }

    const std::filesystem::path probe = folder / probe_name;
    bool written = false;
    std::string reason;
    {
        // Cleared so that an error left by an earlier call is not reported as the reason here.
        errno = 0;
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (out) {
            out << "Project Vosk checks that it can write here; this file is removed at once.\n";
            // The text may sit in the stream's buffer until now, so a full disk can show up first
            // at this close; the result is therefore read after it.
            out.close();
            written = !out.fail();
        }
        // The stream keeps no reason of its own; the failed call left it in errno.
        if (!written && errno != 0) reason = std::strerror(errno);
    }
    // Runs after a failed write as well, since a partial probe may have been left behind. The
    // outcome of the removal does not affect the result.
    std::filesystem::remove(probe, error);
    if (written) return {};
    // A full disk or a read-only mount is not a matter of access: the
    // system's reason says which it was.
    return "Project Vosk cannot write to its data folder:\n" + display_text(folder) +
           "\n\nIt keeps its settings and saves there. Move Project Vosk to a folder you can write to, or give your "
           "user write access to this one." + (reason.empty() ? std::string() : "\n\nThe system's reason: " + reason + ".");
}

// The executable's presence decides whether an installation counts as finished. The disc image's
// path is filled in without checking that the file exists.
std::optional<Installation> find_installation(const std::filesystem::path& folder) {
    std::filesystem::path executable = folder / "EBOOT.ELF";
    if (!is_regular(executable)) {
        // A folder that setup wrote to but that lacks the executable would
        // otherwise read as one that was never set up.
        std::error_code error;
        // symlink_status does not follow the link, so a disc.iso link whose target has gone still
        // shows that setup ran here.
        const bool set_up_before = read_settings_file(folder).contains("disc_image") ||
                                   std::filesystem::exists(std::filesystem::symlink_status(folder / "disc.iso", error));
        if (set_up_before) {
            std::cerr << "[data] " << display_text(executable)
                      << " is missing, so the data folder holds no finished installation\n";
        }
        return std::nullopt;
    }
    const UserSettings recorded = load_settings(folder);
    Installation installation;
    installation.executable = std::move(executable);
    // A relative path is joined to the data folder, so the two can be moved together: "disc.iso"
    // under /data becomes /data/disc.iso. An absolute path is used unchanged.
    installation.disc_image_relative = !recorded.disc_image.is_absolute();
    installation.disc_image =
        installation.disc_image_relative ? folder / recorded.disc_image : recorded.disc_image;
    return installation;
}

// One of the three is enough. A folder holding nothing but a disc.iso does not count.
bool has_user_data(const std::filesystem::path& folder) {
    return is_regular(folder / "settings.ini") || is_regular(folder / "EBOOT.ELF") || is_folder(folder / "ms0");
}

}  // namespace zorvik::install
