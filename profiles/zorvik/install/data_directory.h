#pragma once

// The data folder: where everything the program writes lives. Chosen once
// per process, from --data-dir, ZORVIK_DATA_DIR, portable mode or the
// per-user folder, in that order.

#include <filesystem>
#include <optional>
#include <string>

namespace zorvik::install {

struct DataDirectory {
    enum class Source {
        command_line = 0,  // --data-dir
        environment = 1,   // ZORVIK_DATA_DIR
        portable = 2,      // "data" beside the executable
        per_user = 3,      // the system's per-user application data folder
    };

    std::filesystem::path path;  // may not exist yet
    Source source = Source::per_user;
};

struct Installation {
    std::filesystem::path executable;  // EBOOT.ELF in the data folder
    std::filesystem::path disc_image;  // resolved against the data folder when recorded relative
    bool disc_image_relative = false;  // the image is a copy inside the data folder
};

// The --data-dir and --portable choices; only effective before the folder is
// first asked for.
void set_data_directory_override(std::filesystem::path folder);
void set_portable_requested();

// The folder of this run, resolved on the first call and fixed afterwards. A
// resolution that throws is tried again by the next call.
const DataDirectory& data_directory();
// The next data_directory() resolves the folder again from the recorded
// choices and the environment: for a process that runs one test after
// another, each on a folder of its own.
void forget_data_directory();

// A copy of data_directory().path; what every other subsystem asks for.
std::filesystem::path user_data_directory();

// The resolution itself, with its inputs given: the --data-dir folder (empty
// for none), whether --portable was given, and the executable's folder.
// Reads ZORVIK_DATA_DIR and ZORVIK_PORTABLE; the per-user rule asks SDL, which
// creates the folder. data_directory() is this with the recorded choices.
DataDirectory resolve_data_directory(const std::filesystem::path& override_folder, bool portable_requested,
                                     const std::filesystem::path& executable_directory);

// "data" inside the executable's folder when portable mode applies, else an
// empty path. `disabled` wins over `requested`.
std::filesystem::path portable_data_directory(const std::filesystem::path& executable_directory, bool requested,
                                              bool disabled);

// The per-user folder as SDL gives it (created when missing); throws
// kestle::Error when it cannot be determined.
std::filesystem::path per_user_data_directory();

// The per-user folder computed from the environment without touching the
// disk; empty when the environment does not name one.
std::filesystem::path expected_per_user_data_directory();

// The label a source is reported with: "--data-dir", "ZORVIK_DATA_DIR",
// "portable" or "per-user".
const char* source_label(DataDirectory::Source source);

// The start-up's report line: "[data] " + folder + " (" + label + ")".
std::string report_line(const DataDirectory& directory);

// Creates the folder and proves a file can be written in it. Empty on
// success, otherwise the whole problem text for the user.
std::string check_writable(const std::filesystem::path& folder);

// A finished installation in the folder (its EBOOT.ELF is a regular file).
std::optional<Installation> find_installation(const std::filesystem::path& folder);

// Whether the folder holds a previous run's settings.ini, EBOOT.ELF or ms0.
bool has_user_data(const std::filesystem::path& folder);

}  // namespace zorvik::install
