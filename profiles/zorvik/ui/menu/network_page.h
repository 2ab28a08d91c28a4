#pragma once

// The pieces of the Network tab that carry a rule of their own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvik::adhoc {
struct Diagnostics;
struct DiscoveryStatus;
}  // namespace zorvik::adhoc

namespace zorvik::ui {

// The path of the last saved network log, or why it could not be written.
std::string& network_log_message();
// The host whose status page lists the halls: the server text up to its
// port, or the address inside brackets.
std::string halls_host(const std::string& server);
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
