#pragma once

#include <stdexcept>
#include <string>

namespace kestle {

// The runtime's one exception type: host-level faults (a guest access outside
// memory, a null registration, bad input to the runtime or the loader).
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    explicit Error(const char* message) : std::runtime_error(message) {}
};

}  // namespace kestle
