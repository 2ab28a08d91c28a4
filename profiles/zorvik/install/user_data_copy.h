#pragma once

// Bringing the settings, saves and prepared game of the per-user installation
// into another data folder (portable mode or --data-dir): a file-by-file copy
// that never overwrites and undoes itself on failure.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace zorvik::install {

// Copies every file of `source` that `target` lacks and returns how many it
// copied. Symbolic links in the source are not followed and not copied. The
// progress callback (may be empty) gets (done bytes, total bytes); throwing
// from it aborts the copy. On any failure every file written is removed
// again before the exception passes; created folders stay.
std::uint64_t copy_user_data(const std::filesystem::path& source, const std::filesystem::path& target,
                             const std::function<void(std::uint64_t, std::uint64_t)>& progress);

// The --copy-user-data run, with console progress; the process exit code.
int copy_user_data_on_console(const std::filesystem::path& source, const std::filesystem::path& target);

// Asks whether to copy the per-user data into the still empty data folder and
// does it when asked; false means the user wants to quit.
bool offer_user_data_copy(const std::filesystem::path& source, const std::filesystem::path& target);

// "Copied <n> file(s) into <target>".
std::string copied_files_text(std::uint64_t count, const std::filesystem::path& target);

}  // namespace zorvik::install
