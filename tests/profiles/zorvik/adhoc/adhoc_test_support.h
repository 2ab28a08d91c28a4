#pragma once

// Loopback helpers for the ad hoc tests: a clock the test moves forward, a
// scripted byte client bound to a chosen 127.0.0.x source, and a server on a
// free port. Nothing here reaches beyond 127.0.0.0/8.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "profiles/zorvik/adhoc/clock.h"
#include "profiles/zorvik/adhoc/ctl.h"
#include "profiles/zorvik/adhoc/network_log.h"
#include "profiles/zorvik/adhoc/server.h"
#include "profiles/zorvik/adhoc/wire.h"

namespace zorvik::adhoc::testing {

// The steady clock plus an offset that only moves forward: time-outs of
// seconds pass at once, while the server's own 20 ms passes keep running.
// A frozen clock moves only by advance(), for a test that places a deadline
// to the millisecond: on a loaded machine tens of real milliseconds pass
// between a timer being set and the test's next step.
class TestClock {
public:
    SteadyTime now() const {
        reads_.fetch_add(1);
        const std::int64_t frozen = frozen_at_.load();
        const SteadyTime base = frozen != 0 ? SteadyTime(std::chrono::nanoseconds(frozen)) : steady_now();
        return base + std::chrono::nanoseconds(offset_.load());
    }
    void advance(std::chrono::nanoseconds by) { offset_ += by.count(); }
    void freeze() {
        const auto real = std::chrono::duration_cast<std::chrono::nanoseconds>(steady_now().time_since_epoch());
        frozen_at_.store(real.count());
    }
    ClockSource source() {
        return [this] { return now(); };
    }
    // How often the clock was read: the server reads it once a pass.
    std::uint64_t reads() const { return reads_.load(); }

private:
    mutable std::atomic<std::uint64_t> reads_{0};
    std::atomic<std::int64_t> offset_{0};
    std::atomic<std::int64_t> frozen_at_{0};
};

// Polls a condition every 5 ms for at most `limit` of real time.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline bool log_has(const std::string& text) {
    for (const std::string& line : network_log_lines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

inline bool wait_for_log(const std::string& text) {
    return eventually([&] { return log_has(text); });
}

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The whole of `bytes` on a socket, or false.
inline bool send_all(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const long sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// Exactly `count` bytes, or none when they do not come in time or the
// connection ends first.
inline std::optional<Bytes> read_exact(int fd, std::size_t count, int timeout_ms) {
    Bytes out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left)) <= 0) return std::nullopt;
        std::uint8_t buffer[65536];
        const long got = ::recv(fd, buffer, std::min(sizeof(buffer), count - out.size()), 0);
        if (got <= 0) return std::nullopt;
        out.insert(out.end(), buffer, buffer + got);
    }
    return out;
}

// A blocking TCP client on loopback that speaks raw bytes.
class ByteClient {
public:
    // Connects from 127.0.0.<source> to 127.0.0.1:<port>.
    ByteClient(std::uint16_t port, int source = 1, int receive_buffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(0x7F000000u | static_cast<std::uint32_t>(source));
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        remote.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0;
    }
    ~ByteClient() { close(); }
    ByteClient(const ByteClient&) = delete;
    ByteClient& operator=(const ByteClient&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool send(const Bytes& bytes) { return send_all(fd_, bytes); }
    std::optional<Bytes> read(std::size_t count, int timeout_ms = 10000) { return read_exact(fd_, count, timeout_ms); }
    // Whether the server ends the connection within the time, reading and
    // dropping whatever comes before the end.
    bool closed_by_peer(int timeout_ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left)) <= 0) return false;
            std::uint8_t buffer[65536];
            const long got = ::recv(fd_, buffer, sizeof(buffer), 0);
            if (got <= 0) return true;
        }
    }
    // True when nothing arrives (and the connection stays open) for the time.
    bool quiet(int timeout_ms = 150) {
        pollfd entry{fd_, POLLIN, 0};
        return ::poll(&entry, 1, timeout_ms) == 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// A server on a free port pair of loopback's port range, with a test clock.
struct TestServer {
    TestClock clock;
    Server server{clock.source()};
    std::uint16_t port = 0;

    bool start(bool log_to_console = false) {
        std::mt19937 random(std::random_device{}());
        for (int attempt = 0; attempt < 40; ++attempt) {
            const auto candidate = static_cast<std::uint16_t>(20000 + 2 * (random() % 15000));
            if (server.start({candidate, log_to_console})) {
                port = candidate;
                return true;
            }
        }
        return false;
    }
    std::uint16_t relay_port() const { return static_cast<std::uint16_t>(port + 1); }
    // Whether a published status comes to satisfy `wanted`. On a frozen
    // clock the server publishes only once the clock has moved on by its
    // interval, so this steps the clock a publish at a time, 3 s at most:
    // well inside the 5 s time-outs of connections made just before.
    bool status_shows(const std::function<bool(const ServerStatus&)>& wanted) {
        for (int step = 0; step < 12; ++step) {
            clock.advance(std::chrono::milliseconds(250));
            if (eventually([&] { return wanted(server.status()); }, std::chrono::milliseconds(400))) return true;
        }
        return false;
    }
};

}  // namespace zorvik::adhoc::testing

namespace zorvik::adhoc::testing {

inline constexpr const char* product = "TQRZ04172";

inline Mac mac_n(std::uint8_t n) { return Mac{0x02, 0x00, 0x00, 0x00, 0x00, n}; }

// A scripted player: a control connection that logs in, plus helpers to
// read exactly the messages the server should send.
struct Player {
    Mac mac;
    std::string name;
    ByteClient control;

    Player(std::uint16_t port, std::uint8_t n, std::string nickname, int source = 1, int receive_buffer = 0)
        : mac(mac_n(n)), name(std::move(nickname)), control(port, source, receive_buffer) {}

    // Logs in and waits until the server has taken the login.
    bool login(const char* product_code = product) {
        if (!control.send(ctl::login(mac, name, product_code))) return false;
        return wait_for_log((name.empty() ? format_mac(mac) : name) + " (" + format_mac(mac));
    }
    bool send(const Bytes& bytes) { return control.send(bytes); }
    // True when the next bytes are exactly `expected`.
    bool expect(const Bytes& expected) {
        const auto got = control.read(expected.size());
        return got && *got == expected;
    }
};

}  // namespace zorvik::adhoc::testing
