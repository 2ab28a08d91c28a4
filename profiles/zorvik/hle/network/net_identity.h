#pragma once

// Who this console is in ad hoc play: its MAC address, the player's name,
// the server the client is to use, and the client's start with them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "profiles/zorvik/adhoc/wire.h"

namespace zorvik {

// The text as six hexadecimal fields joined by ':' (anything after the
// sixth ignored), each at most 255, the group bit of the first clear.
std::optional<adhoc::Mac> parse_adhoc_mac(const std::string& text);

// network.mac when it is a unicast address; otherwise a random locally
// administered one, saved unless the environment forces network.mac. Fixed
// for the rest of the run once worked out.
adhoc::Mac adhoc_mac_address();

// network.nickname, else input.name, else "Project Vosk"; at most 127 bytes.
std::string adhoc_player_name();

// The port of the session this program hosts with its in-game server, 0 when
// it hosts none. The session control sets the source; unset means none.
std::function<std::uint16_t()>& adhoc_hosted_port_source();

// While hosting: this machine's own server; otherwise network.server.
std::string adhoc_server_address();

// Starts the process's client with the identity the settings give (offline
// while network.adhoc is off).
void adhoc_start_client();

}  // namespace zorvik
