// Links over loopback, with time moved by hand: connect failures, a peer that
// says one thing and leaves, and a peer that stops reading.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "profiles/zorvik/adhoc/ctl.h"
#include "profiles/zorvik/adhoc/link.h"
#include "profiles/zorvik/adhoc/net.h"

namespace zorvik::adhoc {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A loopback listener with the given accept backlog (it never accepts unless asked).
struct Listener {
    int fd = -1;
    std::uint16_t port = 0;
    // Binds to port 0 and reads back the port the kernel chose. The receive buffer is set on the
    // listening socket because accepted sockets inherit its size.
    explicit Listener(int backlog, int receive_buffer = 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(fd, backlog);
        socklen_t length = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    // The returned descriptor belongs to the caller; the destructor closes only the listener.
    int accept_one() { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

// A port on 127.0.0.1 that nothing listens on.
std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

net::Address loopback(std::uint16_t port) { return net::Address::ipv4_address(127, 0, 0, 1, port); }

// Waits for what the link itself asks for and returns the events to hand to pump. 0 means that
// nothing happened in time. Errors and hang-ups are reported even when not asked for.
short poll_link(const Link& link, int timeout_ms) {
    pollfd entry{link.socket, link.poll_interest(), 0};
    return ::poll(&entry, 1, timeout_ms) > 0 ? entry.revents : 0;
}

TEST(AdhocLink, RefusedConnectFailsAtTheFirstPump) {
    Link link;
    const SteadyTime t0 = steady_now();
    // A loopback refusal can arrive during the connect call or later, and both paths must end with
    // failed set.
    if (!link.connect(loopback(closed_port()), t0)) {
        EXPECT_TRUE(link.failed);  // refused before the connect call returned
        return;
    }
    ASSERT_FALSE(link.connected);
    const short revents = poll_link(link, 2000);
    ASSERT_NE(revents, 0);
    link.pump(revents, t0);
    EXPECT_TRUE(link.failed);
    // Failing also gives up the socket, so the link holds no dead descriptor.
    EXPECT_EQ(link.socket, net::invalid_socket);
}

TEST(AdhocLink, ConnectWithNoAnswerFailsAfterEightSeconds) {
    // With its accept queue full the listener drops new connection requests,
    // so the connect neither completes nor fails.
    Listener listener(0);
    // These connections take the few places in the queue and hold them until the test ends, since
    // nobody accepts them.
    std::vector<Link> fillers(4);
    const SteadyTime t0 = steady_now();
    for (Link& filler : fillers) filler.connect(loopback(listener.port), t0);
    Link link;
    ASSERT_TRUE(link.connect(loopback(listener.port), t0));
    // No event in 300 ms shows that the connect is really pending; otherwise the timeout checks
    // below would prove nothing.
    ASSERT_EQ(poll_link(link, 300), 0) << "the listener answered";
    // The limit is exclusive: at exactly eight seconds the link still waits, and one millisecond
    // later it fails.
    link.pump(0, t0 + seconds(8));
    EXPECT_FALSE(link.failed);
    EXPECT_NE(link.socket, net::invalid_socket);
    link.pump(0, t0 + seconds(8) + milliseconds(1));
    EXPECT_TRUE(link.failed);
    EXPECT_EQ(link.socket, net::invalid_socket);
}

TEST(AdhocLink, PeerThatSendsAndClosesLeavesItsMessage) {
    Listener listener(4);
    Link link;
    const SteadyTime t0 = steady_now();
    ASSERT_TRUE(link.connect(loopback(listener.port), t0));
    const int peer = listener.accept_one();
    ASSERT_GE(peer, 0);
    const Bytes message = ctl::peer_joined("Al", Mac{2, 1, 2, 3, 4, 5}, 9);
    ASSERT_EQ(::send(peer, message.data(), message.size(), MSG_NOSIGNAL), static_cast<long>(message.size()));
    ::close(peer);
    // Each pass waits up to 20 ms, so 200 passes give up after about four seconds. Data and end of
    // stream may show up in the same pass or in different ones.
    for (int pass = 0; pass < 200 && !link.failed; ++pass) link.pump(poll_link(link, 20), t0);
    EXPECT_TRUE(link.failed);
    EXPECT_FALSE(link.connected);
    // Failing does not discard what was received, so the owner can still handle the peer's last
    // message. Only reset clears it.
    EXPECT_EQ(link.input, message);
    EXPECT_EQ(link.socket, net::invalid_socket);
}

TEST(AdhocLink, StuckOutputFailsAfterFifteenSeconds) {
    // A small receive buffer here and a small send buffer on the link make the socket fill up
    // quickly.
    Listener listener(4, 4096);
    Link link;
    const SteadyTime t0 = steady_now();
    ASSERT_TRUE(link.connect(loopback(listener.port), t0));
    const int peer = listener.accept_one();  // never reads
    ASSERT_GE(peer, 0);
    const int small = 4096;
    ::setsockopt(link.socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    // 8 MiB, far more than both buffers hold, so part of it must stay queued.
    link.output.assign(8 << 20, 0x5A);
    // Send until the socket stops taking bytes for a while.
    std::size_t left = link.output.size();
    // Ten passes in a row without progress, each up to 20 ms, count as stuck; a pass that moves
    // bytes starts the count again. Every pump gets t0, so the last progress is dated t0 and the
    // fifteen seconds run from there.
    for (int quiet = 0; quiet < 10;) {
        link.pump(poll_link(link, 20), t0);
        quiet = link.output.size() == left ? quiet + 1 : 0;
        left = link.output.size();
    }
    ASSERT_FALSE(link.failed);
    ASSERT_FALSE(link.output.empty());
    // Exactly fifteen seconds is still allowed; the next millisecond is not.
    link.flush(t0 + seconds(15));
    EXPECT_FALSE(link.failed) << "a blocked send alone is no failure";
    link.flush(t0 + seconds(15) + milliseconds(1));
    EXPECT_TRUE(link.failed);
    // The unsent bytes are dropped with the failed link.
    EXPECT_TRUE(link.output.empty());
    ::close(peer);
}

TEST(AdhocLink, ResetKeepsFailedAndConnectClearsIt) {
    Link link;
    link.failed = true;
    link.input = {1, 2};
    link.input_paused = true;
    // Clears the input and the pause but leaves failed set, so the owner can still see why the
    // link is down. Only a new connect clears that.
    link.reset();
    EXPECT_TRUE(link.failed);
    EXPECT_TRUE(link.input.empty());
    EXPECT_FALSE(link.input_paused);
    // Without a socket there is nothing to wait for.
    EXPECT_EQ(link.poll_interest(), 0);
    Listener listener(4);
    ASSERT_TRUE(link.connect(loopback(listener.port), steady_now()));
    EXPECT_FALSE(link.failed);
    EXPECT_NE(link.poll_interest() & POLLOUT, 0) << "a connecting link waits for writability";
}

TEST(AdhocAddress, TextForms) {
    const net::Address lan = net::Address::ipv4_address(192, 168, 1, 20, 27312);
    EXPECT_EQ(lan.describe(), "192.168.1.20:27312");
    // The octets C0 A8 01 14 in memory order, read as a little-endian number, so the first octet
    // is the lowest byte.
    EXPECT_EQ(lan.ipv4(), 0x1401A8C0u);
    EXPECT_EQ(lan.port(), 27312);
    EXPECT_EQ(lan.with_port(9).describe(), "192.168.1.20:9");
    EXPECT_EQ(net::Address::ipv4_address(0, 0, 0, 0, 1).host(), "0.0.0.0");

    net::Address v6;
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&v6.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(27312);
    in6->sin6_addr = in6addr_loopback;
    v6.length = sizeof(sockaddr_in6);
    // The brackets separate the colons of an IPv6 address from the one before the port.
    EXPECT_EQ(v6.describe(), "[::1]:27312");
    // 0 means that there is no IPv4 address.
    EXPECT_EQ(v6.ipv4(), 0u);

    net::Address mapped = v6;
    auto* m6 = reinterpret_cast<sockaddr_in6*>(&mapped.storage);
    const std::uint8_t bytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 1};
    std::memcpy(&m6->sin6_addr, bytes, 16);
    EXPECT_EQ(mapped.describe(), "10.0.0.1:27312");
    EXPECT_EQ(mapped.ipv4(), 0x0100000Au);

    net::Address other;
    // A family that is neither IPv4 nor IPv6 gives zeros instead of reading the storage as
    // something it is not.
    other.storage.ss_family = AF_UNIX;
    EXPECT_EQ(other.port(), 0);
    EXPECT_EQ(other.ipv4(), 0u);

    EXPECT_TRUE(net::is_loopback_ipv4(net::Address::ipv4_address(127, 9, 9, 9, 0).ipv4()));
    EXPECT_FALSE(net::is_loopback_ipv4(lan.ipv4()));
}

TEST(AdhocAddress, ResolveNumericAndLocalNames) {
    const auto numeric = net::resolve_server("127.0.0.1", 27312);
    ASSERT_EQ(numeric.size(), 1u);
    EXPECT_EQ(numeric[0].describe(), "127.0.0.1:27312");
    // The invalid top-level domain is reserved and never resolves; failure is an empty list.
    EXPECT_TRUE(net::resolve_server("name.invalid", 27312).empty());
    // IPv4 results always come first.
    const auto local = net::resolve_server("localhost", 9);
    // Once another family has been seen, no IPv4 address may follow. The check also holds when
    // localhost gives one family only.
    bool seen_other = false;
    for (const net::Address& address : local) {
        if (address.family() != AF_INET) seen_other = true;
        EXPECT_FALSE(seen_other && address.family() == AF_INET);
    }
}

}  // namespace
}  // namespace zorvik::adhoc
