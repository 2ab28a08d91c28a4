#include "profiles/zorvik/adhoc/net.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace zorvik::adhoc::net {

namespace {

const std::uint8_t* mapped_ipv4(const Address& address) {
    if (address.family() != AF_INET6) return nullptr;
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
    const std::uint8_t* bytes = v6->sin6_addr.s6_addr;
    static constexpr std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(bytes, prefix, sizeof(prefix)) == 0 ? bytes + 12 : nullptr;
}

std::uint32_t pack(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::string dotted(const std::uint8_t* bytes) {
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

}  // namespace

std::uint32_t Address::ipv4() const {
    if (family() == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
        return pack(reinterpret_cast<const std::uint8_t*>(&v4->sin_addr));
    }
    const std::uint8_t* mapped = mapped_ipv4(*this);
    return mapped != nullptr ? pack(mapped) : 0;
}

std::uint16_t Address::port() const {
    if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return 0;
}

Address Address::with_port(std::uint16_t port) const {
    Address copy = *this;
    if (family() == AF_INET) reinterpret_cast<sockaddr_in*>(&copy.storage)->sin_port = htons(port);
    if (family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&copy.storage)->sin6_port = htons(port);
    return copy;
}

std::string Address::host() const {
    if (family() == AF_INET) {
        return dotted(reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr));
    }
    const std::uint8_t* mapped = mapped_ipv4(*this);
    if (mapped != nullptr && pack(mapped) != 0) return dotted(mapped);
    const auto text = vosk::platform::numeric_host(data(), static_cast<socklen_t>(length));
    return text ? *text : "?";
}

std::string Address::describe() const {
    const std::uint8_t* mapped = mapped_ipv4(*this);
    const bool bracketed = family() == AF_INET6 && !(mapped != nullptr && pack(mapped) != 0);
    const std::string port_text = std::to_string(port());
    return bracketed ? "[" + host() + "]:" + port_text : host() + ":" + port_text;
}

Address Address::ipv4_address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
    Address address;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    const std::uint8_t bytes[4] = {a, b, c, d};
    std::memcpy(&v4->sin_addr, bytes, 4);
    address.length = sizeof(sockaddr_in);
    return address;
}

Address Address::ipv4_address(std::uint32_t network_order, std::uint16_t port) {
    Address address;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    v4->sin_addr.s_addr = network_order;
    address.length = sizeof(sockaddr_in);
    return address;
}

void set_option(Socket s, int level, int name, int value) { vosk::platform::set_socket_option(s, level, name, value); }

Address Address::from(const sockaddr_storage& storage, socklen_t length) {
    Address address;
    address.storage = storage;
    address.length = static_cast<std::int32_t>(std::min<socklen_t>(length, sizeof(storage)));
    return address;
}

void close_socket(Socket s) { vosk::platform::close_socket(s); }

bool connect_pending(int error) {
    return vosk::platform::error_would_block(error) || vosk::platform::error_in_progress(error);
}

bool would_block(int error) { return vosk::platform::error_would_block(error); }

int socket_error() { return vosk::platform::last_socket_error(); }

bool set_nonblocking(Socket s) { return vosk::platform::set_socket_nonblocking(s); }

int poll_sockets(PollEntry* entries, std::size_t count, int timeout_ms) {
    return vosk::platform::poll_sockets(entries, count, timeout_ms);
}

std::vector<Address> resolve_server(const std::string& host, std::uint16_t port) {
    std::vector<Address> result;
    for (const auto& resolved : vosk::platform::resolve_addresses(host, std::to_string(port), SOCK_STREAM)) {
        result.push_back(Address::from(resolved.storage, resolved.length));
    }
    std::stable_partition(result.begin(), result.end(), [](const Address& a) { return a.family() == AF_INET; });
    return result;
}

bool is_loopback_ipv4(std::uint32_t address) {
    // Network byte order: the first address byte is the lowest in memory.
    std::uint8_t first = 0;
    std::memcpy(&first, &address, 1);
    return first == 127;
}

}  // namespace zorvik::adhoc::net
