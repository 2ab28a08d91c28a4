#pragma once

// The ad hoc server program mode (Vosk --adhoc-server [port]): only the
// matchmaking and relay server runs, until Ctrl+C or SIGTERM.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvik::startup {

inline constexpr std::uint16_t default_adhoc_port = 27312;

// Set by on_stop_signal; false at start.
extern std::atomic<bool> stop_requested;

// The SIGINT and SIGTERM handler: sets stop_requested and nothing else.
void on_stop_signal(int);

// Installs on_stop_signal, then returns once stop_requested is set.
void wait_for_stop_signal();

// The port argument: decimal, 1024 to 65534 (the relay uses the next port up).
std::optional<std::uint16_t> parse_adhoc_port(std::string_view text);

// The mode's command line: the port (default 27312), or the exit code 2 after
// the message on standard error.
struct AdhocServerArguments {
    std::uint16_t port = default_adhoc_port;
    int exit_code = -1;  // -1: go on and start the server
};
AdhocServerArguments parse_adhoc_server_arguments(int argc, char** argv);

// The mode while this build has no ad hoc server: checks the arguments as
// the server mode does and then fails to start, with exit code 1.
int run_adhoc_server_unavailable(int argc, char** argv);

}  // namespace zorvik::startup
