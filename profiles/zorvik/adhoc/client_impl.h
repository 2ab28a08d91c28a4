#pragma once

// The private state of the ad hoc client. Every field is guarded by
// `state_mutex` unless its comment names another mutex.

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/adhoc/link.h"
#include "profiles/zorvik/adhoc/relay.h"

namespace zorvik::adhoc {

// The guest names a socket's buffer size. Nothing larger than the server's
// backlog per link can be in flight at once, so a larger size would only let
// a guest's receive queue grow without end; 0 is taken as 1.
inline std::uint64_t bounded_socket_buffer(std::uint64_t size) {
    return std::clamp<std::uint64_t>(size, 1, relay::output_limit);
}

struct PdpSocket {
    std::uint16_t port = 0;
    std::uint64_t buffer_size = 1;
    Link link;
    std::uint64_t retry_delay_ms = 0;
    SteadyTime next_attempt{};
    std::deque<Datagram> queue;
    std::uint64_t queued_bytes = 0;
    bool closing = false;
    std::optional<relay::PdpHeader> partial;
};

struct PendingRequest {
    Mac mac{};
    std::uint16_t port = 0;
    SteadyTime arrived{};
};

struct PtpSocket {
    std::int32_t kind = 0;  // 0 listening, 1 open, 2 accepted
    std::uint32_t state = ptp_listening;
    std::uint16_t local_port = 0;
    Mac peer_mac{};
    std::uint16_t peer_port = 0;
    std::uint64_t buffer_size = 1;
    Link link;
    bool notice_received = false;
    Bytes received;
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
    std::uint64_t backlog = 1;
    std::deque<PendingRequest> pending;
    std::uint64_t retry_delay_ms = 0;
    SteadyTime next_attempt{};
    std::uint64_t retry_interval_us = 0;
    std::int32_t retries_left = 0;
    bool accept_link_needed = false;
    bool closing = false;
};

struct Client::Impl {
    struct PeerEntry {
        Mac mac{};
        std::string nickname;
        std::uint64_t seen_ms = 0;
        std::uint32_t id = 0;
    };

    explicit Impl(ClientOptions options);
    ~Impl();

    // The state lock. Log lines written while it is held wait in
    // `pending_log` and reach the network log only after the unlock, so no
    // console write ever happens under the state mutex.
    class Lock {
    public:
        explicit Lock(const Impl& impl);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        Impl& impl_;
        std::unique_lock<std::mutex> lock_;
    };

    void forced(std::string message);
    void trace(std::string message);

    SteadyTime now() const { return clock(); }
    std::uint32_t offset() const { return port_offset(); }

    // Core.
    void run();
    std::uint64_t set_backoff(SteadyTime now);
    void open_relay_link(Link& link, Bytes init_record, const std::string& text, SteadyTime now);
    net::Address relay_address() const;
    void close_relay_links(bool streams);
    void stop_locked();

    // Control channel.
    void maintain_ctl(SteadyTime now);
    void handle_ctl_input(SteadyTime now);
    void handle_ctl_packet(std::uint8_t opcode, const std::uint8_t* bytes, SteadyTime now);
    void send_ctl(const Bytes& message, const std::string& text);
    void on_logged_in(SteadyTime now);
    void on_ctl_lost(const std::string& reason, SteadyTime now);
    void lose_group_for_good();
    void clear_group_state();
    std::optional<double> ctl_rtt_ms() const { return std::nullopt; }

    // Sockets.
    std::uint16_t ephemeral_port(bool stream) const;
    bool port_taken(std::uint16_t port, bool stream) const;
    void maintain_datagrams(SteadyTime now);
    void read_datagrams(int handle, PdpSocket& socket, SteadyTime now);
    void maintain_streams(SteadyTime now);
    void read_stream(int handle, PtpSocket& socket, SteadyTime now);

    // Diagnostics.
    void publish(SteadyTime now);

    const ClockSource clock;
    const std::function<std::uint32_t()> port_offset;
    const std::function<std::vector<net::Address>(const std::string&, std::uint16_t)> resolve;

    mutable std::mutex state_mutex;
    std::vector<std::pair<std::string, bool>> pending_log;
    std::thread thread;
    std::atomic<bool> stop{false};
    net::WinsockSession winsock;

    bool active = false;
    Identity identity;
    std::uint64_t generation = 0;
    std::vector<net::Address> addresses;
    std::uint64_t address_index = 0;
    bool resolving = false;
    net::Address server_address;
    bool server_address_known = false;
    std::uint16_t relay_port = 27313;
    Link ctl;
    bool logged_in = false;
    // A refused login ends the connection at once; the back-off is reset
    // only once the login has held (a message came, or 2 s passed).
    bool login_settled = false;
    bool drop_ctl = false;
    const std::uint64_t backoff_min_ms = 500;
    const std::uint64_t backoff_max_ms = 8000;
    std::uint64_t backoff_ms = 0;
    SteadyTime next_attempt{};
    SteadyTime last_ping{};
    std::uint32_t failed_attempts = 0;
    std::uint64_t reconnects = 0;
    std::optional<SteadyTime> logged_in_since;
    bool reconnect_requested = false;
    std::string last_error;
    std::optional<std::string> join_target;
    bool group_confirmed = false;
    bool joined = false;
    std::optional<GroupInfo> group;
    std::optional<SteadyTime> join_started;
    std::optional<SteadyTime> group_lost_at;
    std::map<Mac, PeerEntry> peers;
    bool scan_wanted = false;
    bool scan_sent = false;
    std::optional<SteadyTime> scan_started;
    std::vector<GroupInfo> pending_scan;
    std::vector<GroupInfo> scan_results;
    std::vector<CtlEvent> events;
    std::uint64_t packets_in = 0, packets_out = 0, bytes_in = 0, bytes_out = 0, dropped = 0, timeouts = 0;
    std::map<Mac, SteadyTime> last_heard;

    mutable std::mutex diagnostics_mutex;
    Diagnostics diagnostics;  // guarded by diagnostics_mutex
    SteadyTime last_publish{};
    std::uint64_t previous_packets_in = 0, previous_packets_out = 0, previous_bytes_in = 0, previous_bytes_out = 0;

    mutable std::mutex chat_mutex;
    std::vector<ChatLine> chat_in;       // guarded by chat_mutex
    std::vector<std::string> chat_out;   // guarded by chat_mutex

    int next_socket_id = 1;
    std::map<int, PdpSocket> pdp;
    std::map<int, PtpSocket> ptp;
};

inline std::uint64_t steady_ms(SteadyTime t) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

inline std::uint64_t ms_between(SteadyTime from, SteadyTime to) {
    if (to <= from) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace zorvik::adhoc
