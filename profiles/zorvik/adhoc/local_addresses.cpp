#include "profiles/zorvik/adhoc/local_addresses.h"

#include <arpa/inet.h>

#include <algorithm>
#include <bit>

#include "profiles/zorvik/adhoc/net.h"

namespace zorvik::adhoc {
namespace {

bool in_range(std::uint32_t address, std::uint32_t network, int prefix) {
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    return (address & mask) == (network & mask);
}

bool begins(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::string address_kind(std::string_view names, std::uint32_t address) {
    if (in_range(address, 0x64400000, 10) || contains(names, "tailscale")) return "Tailscale";
    if (begins(names, "zt") || contains(names, "zerotier")) return "ZeroTier";
    if (begins(names, "ham") || contains(names, "hamachi")) return "Hamachi";
    for (const std::string_view start : {"utun", "tun", "tap", "wg", "ppp", "ipsec"}) {
        if (begins(names, start)) return "VPN";
    }
    if (contains(names, "wireguard") || contains(names, "vpn")) return "VPN";
    if (in_range(address, 0x0A000000, 8) || in_range(address, 0xAC100000, 12) || in_range(address, 0xC0A80000, 16)) {
        return "Local network";
    }
    if (in_range(address, 0xA9FE0000, 16)) return "Link-local";
    return "Internet";
}

std::vector<LocalInterface> usable_interfaces(const std::vector<vosk::platform::InterfaceAddress>& list) {
    std::vector<LocalInterface> result;
    for (const auto& entry : list) {
        if (!entry.up || entry.loopback || net::is_loopback_ipv4(entry.ipv4)) continue;
        LocalInterface record;
        record.ipv4 = entry.ipv4;
        const int prefix = std::popcount(ntohl(entry.netmask));
        record.broadcast = prefix >= 1 && prefix <= 30 ? (entry.ipv4 | ~entry.netmask) : 0;
        record.multicast = entry.multicast;
        record.address = net::Address::ipv4_address(entry.ipv4, 0).host();
        record.name = entry.name;
        // The friendly and the system name are one and the same here.
        record.kind = address_kind(lower_ascii(entry.name + " " + entry.name), ntohl(entry.ipv4));
        result.push_back(std::move(record));
    }
    return result;
}

std::vector<LocalInterface> local_interfaces() {
    const auto list = vosk::platform::interface_addresses();
    return list ? usable_interfaces(*list) : std::vector<LocalInterface>{};
}

std::vector<LocalAddress> rank_addresses(const std::vector<LocalInterface>& interfaces) {
    std::vector<LocalAddress> result;
    for (const auto& i : interfaces) result.push_back({i.address, i.name, i.kind});
    std::stable_partition(result.begin(), result.end(), [](const LocalAddress& a) { return a.kind != "Link-local"; });
    return result;
}

std::vector<LocalAddress> local_addresses() {
    [[maybe_unused]] const net::WinsockSession session;
    return rank_addresses(local_interfaces());
}

std::string short_host_name(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
    return std::string(name);
}

std::string local_host_name() {
    [[maybe_unused]] const net::WinsockSession session;
    const auto name = vosk::platform::host_name();
    return name ? short_host_name(*name) : std::string();
}

}  // namespace zorvik::adhoc
