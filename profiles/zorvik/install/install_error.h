#pragma once

// The two exceptions of setup, and the progress callback its long steps report
// through.

#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace zorvik::install {

// An expected failure of setup; what() is a complete sentence for the user.
class InstallError : public std::runtime_error {
public:
    explicit InstallError(const std::string& message) : std::runtime_error(message) {}
};

// Thrown by a progress callback when the user cancels a running step; setup
// removes its temporary files and lets it pass.
class InstallCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "setup cancelled"; }
};

// (text, done, total): the step's text and its progress in bytes.
using ProgressCallback = std::function<void(const std::string& text, std::uint64_t done, std::uint64_t total)>;

}  // namespace zorvik::install
