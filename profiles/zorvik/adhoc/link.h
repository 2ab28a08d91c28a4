#pragma once

// One non-blocking TCP connection of the ad hoc client with its buffers and
// its connect, read, write and failure rules. A link logs nothing: it reports
// every failure through `failed` and leaves the reaction to its owner.

#include <chrono>

#include "profiles/zorvik/adhoc/clock.h"
#include "profiles/zorvik/adhoc/net.h"
#include "profiles/zorvik/adhoc/wire.h"

namespace zorvik::adhoc {

inline constexpr std::chrono::seconds link_connect_timeout{8};
inline constexpr std::chrono::seconds link_stall_timeout{15};

struct Link {
    net::Socket socket = net::invalid_socket;
    bool connected = false;
    bool failed = false;        // broke since the owner last looked; the owner clears it
    Bytes input;                // kept after the peer ended the connection
    Bytes output;
    SteadyTime started_at{};
    SteadyTime last_progress{};
    bool input_paused = false;  // flow control of stream sockets

    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    Link(Link&& other) noexcept;
    Link& operator=(Link&& other) noexcept;
    ~Link();

    // Closes the socket and empties both buffers; `failed` is kept.
    void reset();
    // reset, then failed.
    void fail();
    // Starts a connect to the address; true when established or under way.
    bool connect(const net::Address& address, SteadyTime now);
    // One pass with the poll result flags of the socket (0 when not polled).
    void pump(short revents, SteadyTime now);
    // Sends what the socket takes; fails once output has not moved for 15 s.
    void flush(SteadyTime now);
    // The poll events to ask for (0 without a socket).
    short poll_interest() const;
};

}  // namespace zorvik::adhoc
