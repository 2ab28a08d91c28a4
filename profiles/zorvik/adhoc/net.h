#pragma once

// The socket layer that the ad hoc client, the server and discovery share:
// socket addresses with their text forms, server-name resolution and the
// thin socket functions over the platform's BSD sockets.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/socket.h"

namespace zorvik::adhoc::net {

using Socket = vosk::platform::SocketHandle;
inline constexpr Socket invalid_socket = vosk::platform::invalid_socket;
using PollEntry = pollfd;

// One socket address as the system uses it.
struct Address {
    sockaddr_storage storage{};  // 128 bytes, family first
    std::int32_t length = 0;

    const sockaddr* data() const { return reinterpret_cast<const sockaddr*>(&storage); }
    int family() const { return storage.ss_family; }

    // The IPv4 bytes (first byte lowest) of an IPv4 or IPv4-mapped IPv6
    // address; 0 for anything else.
    std::uint32_t ipv4() const;
    // Host-order port of IPv4 and IPv6 addresses, 0 otherwise.
    std::uint16_t port() const;
    Address with_port(std::uint16_t port) const;
    // The numeric host text; IPv4 and mapped IPv4 as dotted decimal.
    std::string host() const;
    // "host:port", or "[host]:port" for a plain IPv6 address.
    std::string describe() const;

    static Address ipv4_address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port);
    // An IPv4 address already in network byte order, and a host-order port.
    static Address ipv4_address(std::uint32_t network_order, std::uint16_t port);
    static Address from(const sockaddr_storage& storage, socklen_t length);
};

// The socket library's start-up for the lifetime of its owner. BSD sockets
// need none; the record keeps the owners' shape the same on every system.
class WinsockSession {
public:
    WinsockSession() = default;
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
};

void close_socket(Socket s);
// Would-block or in-progress: the connect goes on in the background.
bool connect_pending(int error);
bool would_block(int error);
int socket_error();
bool set_nonblocking(Socket s);
// Sets a four-byte integer socket option; the result is not reported.
void set_option(Socket s, int level, int name, int value);
int poll_sockets(PollEntry* entries, std::size_t count, int timeout_ms);

// The server's addresses, IPv4 first (stable within each kind); empty when
// the name does not resolve. Blocks: never call it holding a lock others wait on.
std::vector<Address> resolve_server(const std::string& host, std::uint16_t port);

// Whether an IPv4 address in network byte order lies in 127.0.0.0/8.
bool is_loopback_ipv4(std::uint32_t address);

}  // namespace zorvik::adhoc::net
