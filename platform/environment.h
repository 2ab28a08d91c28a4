#pragma once

#include <optional>
#include <string>

namespace vosk::platform {

// The raw bytes of an environment variable; none when it is not set (a null
// or empty name is never set). Reentrant as long as nobody changes the
// environment at the same time.
std::optional<std::string> environment_variable(const char* name);

}  // namespace vosk::platform
