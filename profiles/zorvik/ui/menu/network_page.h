#pragma once

// The texts and rules of the Network tab that its rows are made of.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvik::adhoc {
struct Diagnostics;
struct DiscoveryStatus;
struct PeerSummary;
struct SocketSummary;
}  // namespace zorvik::adhoc

namespace zorvik::ui {

// The path of the last saved network log, or why it could not be written.
std::string& network_log_message();
// The host whose status page lists the halls: the server text up to its
// port, or the address inside brackets.
std::string halls_host(const std::string& server);
// "02:00:00:00:00:01   heard 3 s ago", or "not heard yet".
std::string peer_value(const adhoc::PeerSummary& peer);
// "established   02:00:00:00:00:01 port 5", the peer part when it has one.
std::string socket_value(const adhoc::SocketSummary& socket);
// "Hall 1 (yours)" while the client is in that group.
std::string hall_label(const std::string& group, const adhoc::Diagnostics& d);
// "4 players, full:  Ana, Bo".
std::string hall_value(std::uint64_t players, const std::vector<std::string>& names);
// "Listening on UDP 27314, 2 hosts heard; announcing Ana, 3 sent, 0 queries
// answered".
std::string discovery_text(const adhoc::DiscoveryStatus& status, std::size_t hosts_heard,
                           const std::string& announced);
// Ad hoc play off, no server, no nickname, except where the environment
// forces a key; the address and the recent list stay.
void restore_network_defaults();

}  // namespace zorvik::ui
