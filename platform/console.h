#pragma once

#include <filesystem>

namespace vosk::platform {

// Whether standard output is an open descriptor of any kind (terminal, pipe,
// file, device). A program started without one has nowhere to print.
bool standard_output_usable();

// Opens the file for writing (created or truncated) and makes it both
// standard output (line-buffered) and standard error (unbuffered). The file
// stays open for the life of the process. False, with the standard streams
// as they were, when the file cannot be opened or made standard output.
bool redirect_standard_output(const std::filesystem::path& file);

// Installs the handler for SIGINT and SIGTERM (the console's Ctrl+C and a
// polite kill). It may run on any thread, so it must only touch lock-free
// atomics.
void handle_stop_signals(void (*handler)(int));

}  // namespace vosk::platform
