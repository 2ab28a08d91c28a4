#pragma once

// The ad hoc client: carries the game's ad hoc play to a matchmaking and
// relay server. One client per process; its thread does all network work,
// and every public operation only changes state under the client's mutex,
// queues requests and takes results, so none of them waits for the network.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/adhoc/clock.h"
#include "profiles/zorvik/adhoc/net.h"
#include "profiles/zorvik/adhoc/wire.h"

namespace zorvik::adhoc {

// What the client is started with. An empty server means offline.
struct Identity {
    std::string server;
    std::string nickname;
    Mac mac{};
    std::string product;

    bool operator==(const Identity&) const = default;
};

enum class CtlEvent : std::uint32_t { joined = 0, group_lost = 1, scan_complete = 2, failed = 3 };
enum class ServerState { off, connecting, online };

struct GroupInfo {
    std::string name;
    Mac bssid{};
    bool operator==(const GroupInfo&) const = default;
};

struct Peer {
    Mac mac{};
    std::string nickname;
    std::uint64_t seen_ms = 0;
};

struct Datagram {
    Mac mac{};
    std::uint16_t port = 0;  // the sender's guest port
    Bytes data;
};

// Stream socket states.
enum : std::uint32_t {
    ptp_listening = 1,
    ptp_connecting = 2,
    ptp_established = 3,
    ptp_refused = 4,
    ptp_disconnected = 5,
};

struct StreamInfo {
    std::uint32_t state = 0;
    std::uint16_t local_port = 0;
    Mac peer_mac{};
    std::uint16_t peer_port = 0;
    std::uint64_t waiting = 0;  // listeners: pending requests; others: received bytes
    std::uint64_t send_queued = 0;
    std::uint64_t unsent = 0;
    std::uint64_t buffer_size = 0;
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
};

struct PeerSummary {
    Mac mac{};
    std::string nickname;
    std::uint64_t in_group_ms = 0;
    std::optional<std::uint64_t> heard_ms;
};

struct SocketSummary {
    std::string kind;
    std::uint32_t id = 0;
    std::uint16_t port = 0;
    std::string state;
    Mac peer_mac{};
    bool has_peer = false;
    std::uint16_t peer_port = 0;
    bool linked = false;
};

// The snapshot the client thread publishes every 250 ms (times in ms).
struct Diagnostics {
    bool active = false;
    std::string server;
    std::string server_address;
    std::string nickname;
    Mac mac{};
    std::string product;
    ServerState state = ServerState::off;
    std::uint32_t failed_attempts = 0;
    std::uint64_t reconnects = 0;
    std::string last_error;
    std::optional<std::uint64_t> online_ms;
    std::optional<double> round_trip_ms;
    std::optional<std::string> group;
    std::optional<std::string> joining;
    std::optional<std::uint64_t> group_lost_ms;
    std::vector<PeerSummary> peers;
    std::vector<SocketSummary> sockets;
    std::uint64_t linked_sockets = 0;
    std::uint64_t open_sockets = 0;
    std::uint64_t packets_in = 0, packets_out = 0, bytes_in = 0, bytes_out = 0;
    std::uint64_t packets_in_per_s = 0, packets_out_per_s = 0, bytes_in_per_s = 0, bytes_out_per_s = 0;
    std::uint64_t dropped = 0;
    std::uint64_t timeouts = 0;
};

// What a client is built with. The process's client uses the defaults;
// tests build clients of their own with a clock they move and a resolver
// that never asks the system.
struct ClientOptions {
    ClockSource clock = steady_now;
    std::function<std::uint32_t()> port_offset;  // default: the network.port_offset setting
    std::function<std::vector<net::Address>(const std::string&, std::uint16_t)> resolve = net::resolve_server;
};

class Client {
public:
    // The process's client, created (with its thread) on first use.
    static Client& get();
    // A separate client with its own thread (tests and benchmarks only).
    explicit Client(ClientOptions options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    struct ChatLine {
        std::string name;
        std::string text;
    };

    void start(const Identity& identity);
    void stop();
    // stop, then ends the thread; never throws.
    void shutdown();
    void reconnect_now();
    void note_timeout();
    ServerState server_state() const;
    std::vector<CtlEvent> take_events();
    void send_chat(const std::string& text);
    std::vector<ChatLine> take_chat();

    void join(const std::string& name);
    void leave();
    void scan();
    std::vector<GroupInfo> scan_results() const;
    std::vector<Peer> peers() const;
    std::optional<GroupInfo> group() const;
    bool in_group() const;
    void disconnect_now();

    Diagnostics diagnostics() const;
    // Writes the snapshot and the network log into `folder`; the file's
    // path, or empty when it cannot be written.
    std::string save_log(const std::string& folder) const;

    static void log(const std::string& text, bool force);
    static bool tracing();
    static void set_tracing(bool on);

    int pdp_open(std::uint16_t port, std::uint64_t buffer_size);
    bool pdp_send(int handle, const Mac& mac, std::uint16_t port, const std::uint8_t* data, std::size_t length);
    std::optional<std::size_t> pdp_peek(int handle) const;
    std::optional<Datagram> pdp_receive(int handle);
    std::uint64_t pdp_waiting_bytes(int handle) const;
    void pdp_close(int handle);

    int ptp_listen(std::uint16_t port, std::uint64_t buffer_size, std::uint64_t backlog);
    int ptp_open(std::uint16_t local_port, const Mac& peer_mac, std::uint16_t peer_port, std::uint64_t buffer_size,
                 std::uint64_t retry_interval_us, std::int32_t retry_count);
    int ptp_accept(int listening_handle);
    std::size_t ptp_send(int handle, const std::uint8_t* data, std::size_t length);
    std::size_t ptp_receive(int handle, std::uint8_t* destination, std::size_t capacity);
    void ptp_close(int handle);
    bool ptp_exists(int handle) const;
    std::vector<int> ptp_handles() const;
    StreamInfo ptp_info(int handle) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvik::adhoc
