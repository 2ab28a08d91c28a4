#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vosk::platform {

// Replaces the running process by `program` with exactly these arguments
// (program name first), keeping the environment. Descriptors above standard
// error are closed in the new process, so a restart does not inherit the old
// one's sockets and files. Returns only when the exec failed (errno tells).
void replace_process(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace vosk::platform
