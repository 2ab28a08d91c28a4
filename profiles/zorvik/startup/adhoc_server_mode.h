#pragma once

// The ad hoc server program mode (Vosk --adhoc-server [port]): only the
// matchmaking and relay server runs, announced on the local network, until
// Ctrl+C or SIGTERM. Nothing of the game starts.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "profiles/zorvik/adhoc/announcement.h"

namespace zorvik::adhoc {
class Server;
}

namespace zorvik::startup {

inline constexpr std::uint16_t default_adhoc_port = 27312;

// Set by on_stop_signal; false at start, never cleared.
extern std::atomic<bool> stop_requested;

// The SIGINT and SIGTERM handler: sets stop_requested and nothing else.
void on_stop_signal(int);

// Installs on_stop_signal, then returns once stop_requested is set.
void wait_for_stop_signal();

// The port argument read as strtoul reads it (leading blanks, digits up to
// the first other character); none outside 1024 to 65534.
std::optional<std::uint16_t> parse_adhoc_port(std::string_view text);

// The mode's command line: the port (default 27312), or the exit code 2 after
// the message on standard error. Arguments after the port are ignored.
struct AdhocServerArguments {
    std::uint16_t port = default_adhoc_port;
    int exit_code = -1;  // -1: go on and start the server
};
AdhocServerArguments parse_adhoc_server_arguments(int argc, char** argv);

// What the mode announces: the server's name, the product of its earliest
// logged-in player (the disc id with nobody logged in) and the player count.
adhoc::Announcement server_announcement(const adhoc::Server& server, const std::string& name);

// The whole mode; the exit code: 0 after a signal, 1 when the server cannot
// start, 2 for a bad port.
int run_adhoc_server(int argc, char** argv);

}  // namespace zorvik::startup
