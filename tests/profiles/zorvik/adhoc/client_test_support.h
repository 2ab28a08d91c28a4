/*
 * Gives a test both ends of an ad hoc session: a real client on a clock the test moves, and
 * loopback listeners whose accepted sockets the test reads and answers itself. ScriptedSession
 * ties the two together. Its log_in has to succeed before join, because join talks over the
 * control connection that log_in accepted. Failures come back as false, nullptr or nullopt for the
 * test to assert on.
 */
#pragma once

// Helpers for the ad hoc client tests: clients on their own test clock, and
// a scripted server whose control and relay ports the test answers by hand.
// Everything stays on 127.0.0.1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <random>

#include "profiles/zorvik/adhoc/client.h"
#include "tests/profiles/zorvik/adhoc/adhoc_test_support.h"

namespace zorvik::adhoc::testing {

inline constexpr std::uint32_t test_port_offset = 10000;

// A client of its own with a clock the test moves.
struct TestClient {
    // Declared before the client because the client's options are built from clock.source().
    // Members are destroyed in reverse order, so the clock also outlives the client.
    TestClock clock;
    Client client{ClientOptions{clock.source(), [] { return test_port_offset; }, net::resolve_server}};
};

inline Identity identity_for(std::uint16_t port, std::uint8_t n, const std::string& nickname,
                             const std::string& product_code = product) {
    return Identity{"127.0.0.1:" + std::to_string(port), nickname, mac_n(n), product_code};
}

// One accepted connection, read and written in whole byte counts.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool valid() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool send(const Bytes& bytes) { return send_all(fd_, bytes); }
    std::optional<Bytes> read(std::size_t count, int timeout_ms = 10000) { return read_exact(fd_, count, timeout_ms); }
    // The next control message other than a ping: `size` bytes, opcode first.
    std::optional<Bytes> read_message(std::size_t size) {
        // A ping is the single byte 0, so it is dropped whole and the wait starts over. With size
        // 3, the bytes 0 0 2 7 8 give back 2 7 8. Each read has its own timeout, so pings stretch
        // the total wait.
        for (;;) {
            auto first = read(1);
            if (!first) return std::nullopt;
            if ((*first)[0] == 0) continue;
            // The opcode is already taken and counts toward size, so size must be at least 1.
            auto rest = read(size - 1);
            if (!rest) return std::nullopt;
            first->insert(first->end(), rest->begin(), rest->end());
            return first;
        }
    }
    bool closed_by_peer(int timeout_ms = 10000) {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, timeout_ms) <= 0) return false;
        std::uint8_t buffer[256];
        // Only an orderly end of stream gives 0. Pending data or a reset gives false, and pending
        // data is consumed here, so read the expected messages first.
        return ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT) == 0;
    }

private:
    int fd_ = -1;
};

// Two listening sockets on 127.0.0.1: a control port and the relay port
// next to it, answered by the test itself.
class ScriptedServer {
public:
    explicit ScriptedServer(int relay_backlog = 16) {
        std::mt19937 random(std::random_device{}());
        for (int attempt = 0; attempt < 40 && port == 0; ++attempt) {
            // Yields even ports from 20000 to 49998, with the relay on the odd port just above, so
            // one server's control port never equals another's relay port.
            const auto candidate = static_cast<std::uint16_t>(20000 + 2 * (random() % 15000));
            const int a = listen_on(candidate, 16);
            if (a < 0) continue;
            const int b = listen_on(static_cast<std::uint16_t>(candidate + 1), relay_backlog);
            // The two ports are only useful as a pair, so the control listener is given up before
            // the next attempt.
            if (b < 0) {
                ::close(a);
                continue;
            }
            control_fd_ = a;
            relay_fd_ = b;
            port = candidate;
        }
    }
    ~ScriptedServer() {
        if (control_fd_ >= 0) ::close(control_fd_);
        if (relay_fd_ >= 0) ::close(relay_fd_);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::unique_ptr<Connection> accept_control(int timeout_ms = 10000) { return accept_on(control_fd_, timeout_ms); }
    std::unique_ptr<Connection> accept_relay(int timeout_ms = 10000) { return accept_on(relay_fd_, timeout_ms); }

    // Stays 0 when all 40 attempts fail; log_in checks for that.
    std::uint16_t port = 0;

private:
    static int listen_on(std::uint16_t p, int backlog) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(p);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, backlog) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    static std::unique_ptr<Connection> accept_on(int fd, int timeout_ms) {
        pollfd entry{fd, POLLIN, 0};
        // A timeout and a poll error both end as nullptr.
        if (::poll(&entry, 1, timeout_ms) <= 0) return nullptr;
        const int got = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (got < 0) return nullptr;
        return std::make_unique<Connection>(got);
    }

    int control_fd_ = -1;
    int relay_fd_ = -1;
};

// A client logged in to a scripted server and confirmed in `group`.
struct ScriptedSession {
    // Destruction runs upward from the last member: the control connection closes first, then the
    // client goes, then the listeners.
    ScriptedServer server;
    TestClient test;
    Client& client = test.client;
    std::unique_ptr<Connection> control;
    Mac bssid = mac_n(0x77);

    explicit ScriptedSession(int relay_backlog = 16) : server(relay_backlog) {}

    bool log_in(std::uint8_t n = 1, const std::string& name = "alice") {
        if (server.port == 0) return false;
        client.start(identity_for(server.port, n, name));
        control = server.accept_control();
        // Takes the whole login message off the stream, so that join starts reading at the next
        // message.
        return control && control->read_message(ctl::login_size).has_value();
    }
    bool join(const std::string& group) {
        client.join(group);
        // Needs the connection from a successful log_in. The message is one opcode byte, 2 for a
        // join, followed by the fixed-width group field.
        const auto message = control->read_message(1 + ctl::group_width);
        if (!message || (*message)[0] != 2) return false;
        if (!control->send(ctl::joined(bssid))) return false;
        // Sending the reply does not mean the client has handled it yet, so its state is polled.
        return eventually([&] { return client.in_group(); });
    }
};

// Puts a 32-bit byte count in front of the data; empty data gives just the count.
inline Bytes block(const Bytes& data) {
    Bytes out;
    wire::put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline std::size_t count_log(const std::string& text) {
    std::size_t n = 0;
    for (const std::string& line : network_log_lines()) {
        // Counts matching lines, not matches: a line holding the text twice adds one.
        if (line.find(text) != std::string::npos) ++n;
    }
    return n;
}

}  // namespace zorvik::adhoc::testing
