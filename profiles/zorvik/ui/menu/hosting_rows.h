#pragma once

// The top of the Network tab: hosting a session in this program and
// handing out its address, and joining a session heard on the local
// network, typed in, or joined before.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::adhoc {
struct FoundHost;
}

namespace zorvik::ui {

void hosting_rows();

// The address last put on the clipboard while hosting; emptied when hosting
// is stopped from the page.
std::string& copied_address();
// The address the "Address" row holds until it is joined.
std::string& typed_address();
// The heard session whose join waits for the player's yes, by instance id.
std::optional<std::uint32_t>& join_to_confirm();

// The hosted address as the others type it: bare on the default port.
std::string hosted_address_text(const std::string& address, std::uint16_t port);

// One join row: a heard session or a recent address.
struct JoinRow {
    std::string label;  // shown text, "###" and the row's identity
    std::string address;
    bool heard = false;
    std::uint32_t instance_id = 0;
    std::string name;  // of a heard session
};
// Heard sessions in discovery's order, then the recent addresses that no
// heard session already offers. "Joined " only while not hosting, with ad
// hoc play on and the server set to that address.
std::vector<JoinRow> join_rows(const std::vector<adhoc::FoundHost>& hosts, const std::vector<std::string>& recent,
                               bool hosting, bool adhoc_on, const std::string& server);

// The character rule of the "Address" row: host names, IPv4 and bracketed
// IPv6 addresses with a port.
bool address_character(std::uint32_t c);

}  // namespace zorvik::ui
