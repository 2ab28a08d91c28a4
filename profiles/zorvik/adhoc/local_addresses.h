#pragma once

// This machine's own IPv4 addresses: per interface for the discovery thread
// (directed broadcast, multicast), and ranked with a kind label for players
// who want to tell the others where to join. Read afresh on every call.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network_interfaces.h"

namespace zorvik::adhoc {

struct LocalInterface {
    std::string address;  // dotted decimal
    std::string name;
    std::string kind;
    std::uint32_t ipv4 = 0;       // network byte order
    std::uint32_t broadcast = 0;  // network byte order, 0 when none
    bool multicast = false;
};

struct LocalAddress {
    std::string address;
    std::string name;
    std::string kind;
};

// "Local network", "Internet", "Link-local", "Tailscale", "ZeroTier",
// "Hamachi" or "VPN" for lower-cased adapter names and a host-order address.
std::string address_kind(std::string_view names, std::uint32_t address);

// The usable records of an interface list: up, not loopback, not 127/8.
std::vector<LocalInterface> usable_interfaces(const std::vector<vosk::platform::InterfaceAddress>& list);
std::vector<LocalInterface> local_interfaces();
// Link-local addresses after all others, interface order kept otherwise.
std::vector<LocalAddress> rank_addresses(const std::vector<LocalInterface>& interfaces);
std::vector<LocalAddress> local_addresses();

// The first label of the host name (a name that begins with a dot whole);
// empty when the system gives none.
std::string short_host_name(std::string_view name);
std::string local_host_name();

}  // namespace zorvik::adhoc
