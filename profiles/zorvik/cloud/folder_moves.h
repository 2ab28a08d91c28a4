#pragma once

// The one rename every folder move of cloud sync goes through, with a test
// seam that makes a chosen rename fail as the system call would.

#include <filesystem>
#include <functional>
#include <system_error>

namespace zorvik::cloud {

// Throws std::filesystem::filesystem_error ("rename", both paths).
void move_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// Test seam: called before each rename; a non-zero error code fails it.
using MoveFault = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;
void set_move_fault(MoveFault fault);

}  // namespace zorvik::cloud
