#pragma once

// The machine's IPv4 interface addresses, read through getifaddrs, and its
// host name: what the ad hoc discovery needs of the adapter list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vosk::platform {

// One IPv4 address of one interface.
struct InterfaceAddress {
    std::string name;           // the interface name (also its system name here)
    std::uint32_t ipv4 = 0;     // network byte order
    std::uint32_t netmask = 0;  // network byte order
    bool up = false;
    bool loopback = false;
    bool multicast = false;
};

// Every IPv4 address, in the system's order; none when the list cannot be read.
std::optional<std::vector<InterfaceAddress>> interface_addresses();

// gethostname into a zero-filled 256-byte buffer; none on failure.
std::optional<std::string> host_name();

}  // namespace vosk::platform
