#pragma once

// The program's entry: console and log, the mode of the run, the game files,
// the checked and loaded executable in a fresh runtime, the system software,
// the run until the runtime stops, and the exit code:
//   0 normal end (empty stop reason), --help, the user quit at the cloud
//     check, a setup from an image that succeeded
//   1 an error, no game files, an unusable data folder, a failed setup or
//     restart
//   2 a command-line error
//   3 no translated functions are registered
//   4 the runtime stopped with a reason

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "profiles/zorvik/startup/startup_services.h"

namespace zorvik::startup {

inline constexpr std::uint32_t load_base = 0x08804000;
inline constexpr std::uint32_t guest_ram_size = 0x2000000;
inline constexpr std::uint64_t default_dispatch_limit = 4000000000;
inline constexpr std::uint32_t motion_unit = 53;

// main: argv as the process received it.
int program_entry(int argc, char** argv, const StartupServices& services);

// Without a usable standard output, sends standard output and standard error
// to log.txt next to the executable.
void prepare_console_log();

// The dispatch limit from the text of KESTLE_MAX_DISPATCHES (none: unset);
// throws kestle::Error for a text that is not a whole non-zero number.
std::uint64_t dispatch_limit(const std::optional<std::string>& text);

// Whether a computed digest is the supported executable's.
bool supported_digest(std::string_view digest, std::string_view expected);

}  // namespace zorvik::startup
