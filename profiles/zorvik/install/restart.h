#pragma once

// Starting the program again: changes that take effect only in a fresh
// process (an imported save, changed mods, setting up again) record a
// request during the run; the start-up acts on it once the run has ended.

#include <filesystem>
#include <string>
#include <vector>

namespace zorvik::install {

// The requests are only ever set, never cleared.
void request_restart_on_exit();
void request_setup_on_exit();
bool restart_requested_on_exit();
bool setup_requested_on_exit();

// Starts the program again with this run's arguments (argv as main received
// it, null-terminated). Returns only when that failed, with exit code 1.
int restart(char** argv);

// Starts the program again into setup: the single argument "--install", and
// ZORVIK_GAME_DIR removed so the new process does not skip setup. Returns only
// when that failed, with exit code 1.
int restart_for_setup(const char* argv0);

// Replaces the running program by `program` with the given UTF-8 arguments
// (the program's own path goes first). Returns only on failure.
void exec_program(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace zorvik::install
