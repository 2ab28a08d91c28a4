#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vosk::platform {

// Full path of the running executable (from /proc/self/exe); empty when the
// system cannot give it.
std::filesystem::path executable_path();

// The target of a symbolic link, read whole however long it is; empty when
// the link cannot be read.
std::filesystem::path read_link_target(const std::filesystem::path& link);

// The arguments exactly as the process received them, program name first.
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace vosk::platform
