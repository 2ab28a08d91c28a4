#pragma once

// The server's records and its implementation object, shared by the core
// loop (server.cpp), matchmaking (server_matchmaking.cpp) and the relay
// (server_relay.cpp). Everything but `mutex`, `status` and `running` is
// touched by the server thread alone while it runs.

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "profiles/zorvik/adhoc/net.h"
#include "profiles/zorvik/adhoc/server.h"

namespace zorvik::adhoc {

inline constexpr std::size_t max_control_connections = 256;
inline constexpr std::size_t max_relay_connections = 2048;
// No one source address may take more than a quarter of either kind of slot,
// so a single host cannot lock everybody else out.
inline constexpr std::size_t max_control_per_address = max_control_connections / 4;
inline constexpr std::size_t max_relay_per_address = max_relay_connections / 4;
// Players logged in from one address: a whole ad hoc room (16 players)
// behind one router still fits, while the logged-in players of even
// fifteen addresses leave slots for a newcomer. Logged-in players are never
// closed for a newcomer, so this bound is what keeps room for one.
inline constexpr std::size_t max_players_per_address = 16;
// Connections that have not proved themselves yet (a control connection
// before its login, a relay connection before its init record) have a bound
// of their own across all addresses. At that bound, or with every slot in
// use, a newcomer takes the slot of the oldest of them: silent connections
// from a few addresses can then delay a newcomer but never keep it out, and
// logged-in players are never closed for it.
inline constexpr std::size_t max_unproven_controls = max_control_connections / 2;
inline constexpr std::size_t max_unproven_relays = max_relay_connections / 2;
// A stream end without a partner is not forwarded, so what it sends only
// waits: a little of it is read per connection and per source address, and
// the rest waits in the peer's socket until the pairing.
inline constexpr std::size_t unpaired_stream_limit = 16384;
inline constexpr std::size_t unpaired_address_limit = 262144;
inline constexpr std::size_t server_backlog_limit = 0x80000;
inline constexpr std::size_t server_receive_limit = 1048576;
inline constexpr std::chrono::seconds login_timeout{5};
inline constexpr std::chrono::seconds idle_timeout{30};
inline constexpr std::chrono::seconds relay_init_timeout{5};
inline constexpr std::chrono::seconds stream_timeout{5};

struct Connection {
    net::Socket socket = net::invalid_socket;
    net::Address address;
    std::string host;  // address.host(), kept for the checks that compare peers
    Bytes input;
    Bytes output;
    SteadyTime accepted_at{};
    SteadyTime last_received_at{};
    bool hung_up = false;
    bool close_after_flush = false;
    bool closed = false;  // never cleared once set

    // Reads while fewer than `limit` bytes are buffered, never beyond it.
    void receive(std::size_t limit, SteadyTime now);
};

struct ControlConnection : Connection {
    bool logged_in = false;
    Mac mac{};
    std::string name;
    std::string product;
    std::optional<std::string> group;
    std::uint32_t player_id = 0;
    SteadyTime logged_in_at{};
};

enum class RelayKind { none = 0, datagram = 1, listen = 2, stream_request = 3, accept = 4 };

struct RelayConnection : Connection {
    RelayKind kind = RelayKind::none;
    Mac mac{};
    std::uint16_t port = 0;
    Mac peer_mac{};
    std::uint16_t peer_port = 0;
    int partner = 0;
    bool notified = false;
    SteadyTime notified_at{};
    // A complete init record for a MAC that no control connection from the
    // same address has logged in with; it waits for the login until the
    // init time-out.
    bool init_unclaimed = false;

    // A stream end that waits for its partner, or has lost it.
    bool unpaired() const {
        return (kind == RelayKind::stream_request || kind == RelayKind::accept) && partner == 0;
    }
};

struct Server::Impl {
    explicit Impl(ClockSource source) : clock(std::move(source)) {}

    ClockSource clock;
    net::WinsockSession winsock;
    mutable std::mutex mutex;
    std::thread thread;
    std::atomic<bool> stop_flag{false};
    bool running = false;
    ServerStatus status;
    ServerConfig config;
    std::uint16_t relay_port = 0;
    net::Socket control_listener = net::invalid_socket;
    net::Socket relay_listener = net::invalid_socket;
    SteadyTime started_at{};
    SteadyTime last_publish{};
    std::int32_t next_key = 1;
    std::map<int, ControlConnection> controls;
    std::map<int, RelayConnection> relays;
    std::map<std::string, Mac> groups;
    std::uint32_t next_player_id = 1;
    std::uint64_t packets_relayed = 0;
    std::uint64_t bytes_relayed = 0;
    std::uint64_t datagrams_dropped = 0;
    SteadyTime now{};  // the time of the current pass

    // Core (server.cpp).
    void run();
    void accept_connections(net::Socket listener, bool relay);
    std::size_t relay_read_limit(const RelayConnection& c) const;
    void expire();
    void remove_closed();
    void send_all();
    void publish();
    void close_everything();
    void log(std::string_view text, bool force) const;
    void log_player(std::string_view text) const { log(text, config.log_to_console); }

    // Matchmaking (server_matchmaking.cpp).
    void handle_control_input(ControlConnection& c);
    bool handle_login(ControlConnection& c, const std::uint8_t* packet);
    std::uint32_t make_player_id();
    void join_group(ControlConnection& c, const std::string& name);
    void leave_group(ControlConnection& c);
    void send_scan_results(ControlConnection& c);
    void relay_chat(ControlConnection& c, const std::uint8_t* packet);
    void send_control(ControlConnection& c, const Bytes& bytes);
    std::vector<int> group_members(const std::string& product, const std::string& name, int leave_out) const;
    static std::string group_key(std::string_view product, std::string_view name);
    const ControlConnection* player_with(const Mac& mac) const;
    bool same_group(const Mac& a, const Mac& b) const;
    void expire_controls();

    // Relay (server_relay.cpp).
    void handle_relay(int key, RelayConnection& c);
    void handle_relay_init(RelayConnection& c, int key);
    bool may_exchange(const RelayConnection& from, const RelayConnection& to) const;
    void route_datagrams(RelayConnection& c, int key);
    void deliver_datagram(const RelayConnection& from, RelayConnection& to, const std::uint8_t* payload,
                          std::uint32_t size);
    RelayConnection* find_relay(RelayKind kind, const Mac& mac, std::uint16_t port, int leave_out);
    void offer_stream(RelayConnection& c);
    void accept_stream(RelayConnection& a, int key);
    void pump_stream(RelayConnection& c);
    void expire_relays();
};

}  // namespace zorvik::adhoc
