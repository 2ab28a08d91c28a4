#include "profiles/zorvik/adhoc/link.h"

#include <sys/socket.h>

#include <utility>

namespace zorvik::adhoc {

namespace {

constexpr std::size_t receive_block = 16384;
constexpr int receive_rounds = 8;

}  // namespace

Link::Link(Link&& other) noexcept { *this = std::move(other); }

Link& Link::operator=(Link&& other) noexcept {
    if (this != &other) {
        reset();
        socket = std::exchange(other.socket, net::invalid_socket);
        connected = std::exchange(other.connected, false);
        failed = other.failed;
        input = std::move(other.input);
        output = std::move(other.output);
        started_at = other.started_at;
        last_progress = other.last_progress;
        input_paused = std::exchange(other.input_paused, false);
        other.input.clear();
        other.output.clear();
    }
    return *this;
}

Link::~Link() { reset(); }

void Link::reset() {
    if (socket != net::invalid_socket) net::close_socket(socket);
    socket = net::invalid_socket;
    connected = false;
    input.clear();
    output.clear();
    input_paused = false;
}

void Link::fail() {
    reset();
    failed = true;
}

bool Link::connect(const net::Address& address, SteadyTime now) {
    reset();
    failed = false;
    socket = vosk::platform::open_socket(address.family(), SOCK_STREAM);
    if (socket == net::invalid_socket) {
        fail();
        return false;
    }
    if (!net::set_nonblocking(socket)) {
        fail();
        return false;
    }
    vosk::platform::set_no_delay(socket);
    vosk::platform::set_keep_alive(socket);
    started_at = now;
    last_progress = now;
    if (::connect(socket, address.data(), static_cast<socklen_t>(address.length)) == 0) {
        connected = true;
    } else if (!net::connect_pending(net::socket_error())) {
        fail();
        return false;
    }
    return true;
}

void Link::pump(short revents, SteadyTime now) {
    if (socket == net::invalid_socket) return;
    if (!connected) {
        if ((revents & (POLLOUT | POLLERR | POLLHUP)) == 0) {
            if (now - started_at > link_connect_timeout) fail();
            return;
        }
        // A refused connect shows only as the socket's pending error.
        if (vosk::platform::pending_socket_error(socket) != 0) {
            fail();
            return;
        }
        connected = true;
        last_progress = now;
    }
    if ((revents & (POLLIN | POLLPRI | POLLERR | POLLHUP)) != 0) {
        std::uint8_t block[receive_block];
        for (int round = 0; round < receive_rounds && !input_paused; ++round) {
            const long received = vosk::platform::receive_bytes(socket, block, sizeof(block));
            if (received < 0 && net::would_block(net::socket_error())) break;
            if (received <= 0) {
                // The peer ended the connection: what it sent stays readable.
                net::close_socket(socket);
                socket = net::invalid_socket;
                connected = false;
                output.clear();
                input_paused = false;
                failed = true;
                return;
            }
            input.insert(input.end(), block, block + received);
            if (static_cast<std::size_t>(received) < sizeof(block)) break;
        }
    }
    flush(now);
}

void Link::flush(SteadyTime now) {
    if (socket == net::invalid_socket || !connected) return;
    while (!output.empty()) {
        const long sent = vosk::platform::send_bytes(socket, output.data(), output.size());
        if (sent > 0) {
            output.erase(output.begin(), output.begin() + sent);
            last_progress = now;
            continue;
        }
        if (sent < 0 && net::would_block(net::socket_error())) break;
        fail();
        return;
    }
    if (output.empty()) {
        last_progress = now;
    } else if (now - last_progress > link_stall_timeout) {
        fail();  // the peer has stopped reading
    }
}

short Link::poll_interest() const {
    if (socket == net::invalid_socket) return 0;
    short events = input_paused ? 0 : POLLIN;
    if (!connected || !output.empty()) events |= POLLOUT;
    return events;
}

}  // namespace zorvik::adhoc
