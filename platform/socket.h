#pragma once

// BSD sockets as the ad hoc client, server and discovery use them. Every
// socket is made close-on-exec, so a child process never inherits a
// connection, and every send passes MSG_NOSIGNAL, so a peer that reset its
// end cannot kill the process with SIGPIPE.

#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vosk::platform {

using SocketHandle = int;
inline constexpr SocketHandle invalid_socket = -1;

// A socket of the family and type (SOCK_STREAM, SOCK_DGRAM), close-on-exec;
// invalid_socket on failure (the error stays in last_socket_error).
SocketHandle open_socket(int family, int type, int protocol = 0);
// The next pending connection, close-on-exec, with its peer address;
// invalid_socket when none is pending or on failure.
SocketHandle accept_socket(SocketHandle listener, sockaddr_storage& address, socklen_t& length);
void close_socket(SocketHandle socket);

// The calling thread's last socket error (errno).
int last_socket_error();
bool error_would_block(int error);
bool error_in_progress(int error);
bool error_address_in_use(int error);  // in use, or not ours to bind

bool set_socket_nonblocking(SocketHandle socket);
bool set_socket_option(SocketHandle socket, int level, int name, int value);
bool set_no_delay(SocketHandle socket);
bool set_keep_alive(SocketHandle socket);
// The socket's pending error (SO_ERROR): how a non-blocking connect that was
// refused or timed out reports itself. 0 when there is none.
int pending_socket_error(SocketHandle socket);

// send and recv; the count, or -1 with last_socket_error set.
long send_bytes(SocketHandle socket, const void* data, std::size_t size);
long receive_bytes(SocketHandle socket, void* data, std::size_t size);

// poll over the entries; with none it sleeps for the timeout and returns 0.
int poll_sockets(pollfd* entries, std::size_t count, int timeout_ms);

// getaddrinfo for the host and the decimal port text, of the given socket
// type and any family; each result's address and length, in the resolver's
// order. Empty when the name cannot be resolved.
struct ResolvedAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};
std::vector<ResolvedAddress> resolve_addresses(const std::string& host, const std::string& port, int type);

// getnameinfo with NI_NUMERICHOST; none when the conversion fails.
std::optional<std::string> numeric_host(const sockaddr* address, socklen_t length);

}  // namespace vosk::platform
