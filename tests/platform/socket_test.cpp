// The socket layer's safety properties on loopback: nothing leaks into child
// processes, a reset peer cannot kill the process, and a refused connect
// shows through the socket's pending error.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/socket.h"

namespace vosk::platform {
namespace {

// Both the address and the port go in network byte order. Port 0 asks bind() for any free port,
// which port_of() then reads back.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Works only after bind(): the kernel has by then put a real port in place of 0, and ntohs turns
// it back to the host order that loopback() takes.
std::uint16_t port_of(SocketHandle s) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

bool close_on_exec(SocketHandle s) { return (::fcntl(s, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(PlatformSocket, ResetPeerNeitherKillsNorLeaks) {
    // The default SIGPIPE action ends the process: a plain send() to a reset
    // peer would take this test down with it.
    ASSERT_EQ(::signal(SIGPIPE, SIG_DFL) == SIG_ERR, false);
    const SocketHandle listener = open_socket(AF_INET, SOCK_STREAM);
    ASSERT_NE(listener, invalid_socket);
    EXPECT_TRUE(close_on_exec(listener));
    sockaddr_in address = loopback(0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // One thread is enough here: the kernel completes the handshake from the listen backlog, so
    // connect() returns before the listener accepts.
    const SocketHandle client = open_socket(AF_INET, SOCK_STREAM);
    address = loopback(port_of(listener));
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    sockaddr_storage peer{};
    // Starts at 0, so the size checked below can only have been set by accept_socket().
    socklen_t length = 0;
    const SocketHandle accepted = accept_socket(listener, peer, length);
    ASSERT_NE(accepted, invalid_socket);
    EXPECT_TRUE(close_on_exec(accepted));
    EXPECT_EQ(length, sizeof(sockaddr_in));
    close_socket(accepted);
    const char byte = 'x';
    long result = 0;
    // The first byte may well be sent without an error, as send() only hands it to the kernel. The
    // peer's socket is closed, so it answers with a reset, and a later send fails. The loop allows
    // 50 tries for the reset to arrive and stops at the first negative result.
    for (int i = 0; i < 50 && result >= 0; ++i) result = send_bytes(client, &byte, 1);
    EXPECT_LT(result, 0);
    // Either code may come, depending on the connection's state when the reset is seen. The error
    // is read before close_socket(), since a later call could overwrite it.
    EXPECT_TRUE(last_socket_error() == EPIPE || last_socket_error() == ECONNRESET);
    close_socket(client);
    close_socket(listener);
}

TEST(PlatformSocket, RefusedConnectShowsAsPendingError) {
    const SocketHandle probe = open_socket(AF_INET, SOCK_STREAM);
    sockaddr_in address = loopback(0);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::uint16_t closed = port_of(probe);
    close_socket(probe);  // bound once, never listened on: connects are refused

    const SocketHandle s = open_socket(AF_INET, SOCK_STREAM);
    ASSERT_TRUE(set_socket_nonblocking(s));
    address = loopback(closed);
    const int rc = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // A non-blocking connect on loopback may report the refusal at once or stay in progress, so
    // both ways are accepted.
    if (rc != 0 && error_in_progress(last_socket_error())) {
        pollfd entry{s, POLLOUT, 0};
        // A connect that fails also wakes a wait for POLLOUT, so one ready entry means only that
        // the attempt is over. The socket's pending error tells how it ended.
        ASSERT_EQ(poll_sockets(&entry, 1, 5000), 1);
        EXPECT_EQ(pending_socket_error(s), ECONNREFUSED);
    } else {
        EXPECT_EQ(last_socket_error(), ECONNREFUSED);
    }
    close_socket(s);
}

TEST(PlatformSocket, ErrorKindsAndResolution) {
    EXPECT_TRUE(error_would_block(EAGAIN));
    EXPECT_TRUE(error_would_block(EWOULDBLOCK));
    EXPECT_TRUE(error_in_progress(EINPROGRESS));
    EXPECT_FALSE(error_in_progress(ECONNREFUSED));
    EXPECT_TRUE(error_address_in_use(EADDRINUSE));
    // A numeric address needs no name server, and naming the socket type keeps the list to one
    // entry instead of one for each type.
    const auto resolved = resolve_addresses("127.0.0.1", "27312", SOCK_STREAM);
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_EQ(numeric_host(reinterpret_cast<const sockaddr*>(&resolved[0].storage), resolved[0].length), "127.0.0.1");
    // The .invalid domain is reserved and has no hosts. A failed lookup shows as an empty list.
    EXPECT_TRUE(resolve_addresses("name.invalid", "1", SOCK_STREAM).empty());
    EXPECT_EQ(poll_sockets(nullptr, 0, 1), 0);
}

}  // namespace
}  // namespace vosk::platform
