/*
 * Copies a variable's value out of the process environment, keeping "set but empty" apart from
 * "not set".
 */
#include "platform/environment.h"

#include <cstdlib>

namespace vosk::platform {

std::optional<std::string> environment_variable(const char* name) {
    if (name == nullptr || *name == '\0') return std::nullopt;
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace vosk::platform
