#pragma once

// The matchmaking and relay server that ad hoc clients log in to. One object
// owns one thread serving two TCP ports: the control port (logins, groups,
// scans, chat) and the relay port next to it (datagrams and streams).
// Callers meet the thread only through start, stop, status and running.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/adhoc/clock.h"
#include "profiles/zorvik/adhoc/wire.h"

namespace zorvik::adhoc {

struct ServerConfig {
    std::uint16_t port = default_control_port;  // the relay port is relay_port_for(port)
    bool log_to_console = false;  // force player and group lines to the console (program mode)
};

struct ServerPlayer {
    std::string name;     // as the player gave it: escape before printing
    Mac mac{};
    std::string address;  // numeric host of the control connection
    std::string product;
    std::optional<std::string> group;
    std::uint64_t connected_ms = 0;
};

struct ServerStatus {
    bool running = false;
    std::uint16_t port = 0;
    std::uint16_t relay_port = 0;
    std::string error;  // why the last start failed
    std::uint64_t uptime_ms = 0;
    std::vector<ServerPlayer> players;  // logged in, in connection order
    std::uint64_t control_connections = 0;
    std::uint64_t groups = 0;
    std::uint64_t relay_connections = 0;
    std::uint64_t streams = 0;  // paired streams, each counted once
    std::uint64_t packets_relayed = 0;
    std::uint64_t bytes_relayed = 0;
    std::uint64_t datagrams_dropped = 0;
};

class Server {
public:
    // The clock drives every time-out and the status cadence.
    explicit Server(ClockSource clock = steady_now);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Stops a running server first; false when a port cannot be opened, with
    // the reason in status().error.
    bool start(const ServerConfig& config);
    // Disconnects everyone; nothing when not running.
    void stop();
    ServerStatus status() const;
    bool running() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvik::adhoc
