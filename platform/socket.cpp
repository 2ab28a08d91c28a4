#include "platform/socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace vosk::platform {

SocketHandle open_socket(int family, int type, int protocol) {
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

SocketHandle accept_socket(SocketHandle listener, sockaddr_storage& address, socklen_t& length) {
    length = sizeof(address);
    return ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
}

void close_socket(SocketHandle socket) {
    if (socket != invalid_socket) ::close(socket);
}

int last_socket_error() { return errno; }

bool error_would_block(int error) { return error == EWOULDBLOCK || error == EAGAIN; }

bool error_in_progress(int error) { return error == EINPROGRESS || error == EALREADY; }

bool error_address_in_use(int error) { return error == EADDRINUSE || error == EACCES; }

bool set_socket_nonblocking(SocketHandle socket) {
    const int flags = ::fcntl(socket, F_GETFL, 0);
    return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool set_socket_option(SocketHandle socket, int level, int name, int value) {
    return ::setsockopt(socket, level, name, &value, sizeof(value)) == 0;
}

bool set_no_delay(SocketHandle socket) { return set_socket_option(socket, IPPROTO_TCP, TCP_NODELAY, 1); }

bool set_keep_alive(SocketHandle socket) { return set_socket_option(socket, SOL_SOCKET, SO_KEEPALIVE, 1); }

int pending_socket_error(SocketHandle socket) {
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

long send_bytes(SocketHandle socket, const void* data, std::size_t size) {
    return ::send(socket, data, size, MSG_NOSIGNAL);
}

long receive_bytes(SocketHandle socket, void* data, std::size_t size) {
    for (;;) {
        const long received = ::recv(socket, data, size, 0);
        if (received >= 0 || errno != EINTR) return received;
    }
}

int poll_sockets(pollfd* entries, std::size_t count, int timeout_ms) {
    if (count == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return 0;
    }
    return ::poll(entries, static_cast<nfds_t>(count), timeout_ms);
}

std::vector<ResolvedAddress> resolve_addresses(const std::string& host, const std::string& port, int type) {
    std::vector<ResolvedAddress> result;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type;
    hints.ai_protocol = type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return result;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addr == nullptr || entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
        ResolvedAddress address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        result.push_back(address);
    }
    ::freeaddrinfo(list);
    return result;
}

std::optional<std::string> numeric_host(const sockaddr* address, socklen_t length) {
    char buffer[1025];
    if (::getnameinfo(address, length, buffer, sizeof(buffer), nullptr, 0, NI_NUMERICHOST) != 0) return std::nullopt;
    return std::string(buffer);
}

}  // namespace vosk::platform
