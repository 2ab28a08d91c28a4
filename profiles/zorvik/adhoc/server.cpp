/*
 * Runs the whole server on one thread. `start` opens both listeners and launches `run`, whose
 * passes poll the sockets, accept, read into `input`, hand that input to the handlers, expire,
 * clean up, send from `output` and publish. A connection that ends is first marked `hung_up` or
 * `closed`; its socket is closed and its entry erased later, in `remove_closed`, so keys and
 * references stay good while a pass works through the maps. Callers on other threads see only the
 * `status` snapshot, which is replaced under `mutex`.
 */
#include "profiles/zorvik/adhoc/server.h"

#include <netinet/in.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "profiles/zorvik/adhoc/network_log.h"
#include "profiles/zorvik/adhoc/relay.h"
#include "profiles/zorvik/adhoc/server_impl.h"

namespace zorvik::adhoc {

namespace {

constexpr int listen_backlog = 64;
constexpr int accept_burst = 32;
constexpr std::size_t receive_block = 16384;
// With blocks of 16384 bytes, one connection reads at most 131072 bytes per pass before the next
// one gets its turn.
constexpr int receive_rounds = 8;
// Also bounds how late an idle loop notices `stop_flag` and expired connections, since both are
// checked once per pass.
constexpr int poll_timeout_ms = 20;
constexpr std::chrono::milliseconds publish_interval{250};

// Truncates, so 1999 microseconds give 1, and turns a negative span into 0 instead of a huge
// unsigned number.
std::uint64_t whole_ms(SteadyTime::duration d) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

bool finish_listener(net::Socket s) {
    return ::listen(s, listen_backlog) == 0 && net::set_nonblocking(s);
}

// A listening socket on the port, dual-stack when the system has IPv6.
// SO_REUSEADDR is the BSD form of an exclusive bind that can still be
// restarted over connections in TIME_WAIT: a port another socket listens on
// stays refused.
net::Socket listen_on(std::uint16_t port, std::string& error) {
    const std::string port_text = std::to_string(port);
    net::Socket s = vosk::platform::open_socket(AF_INET6, SOCK_STREAM);
    if (s != net::invalid_socket) {
        vosk::platform::set_socket_option(s, SOL_SOCKET, SO_REUSEADDR, 1);
        vosk::platform::set_socket_option(s, IPPROTO_IPV6, IPV6_V6ONLY, 0);
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        any.sin6_port = htons(port);
        if (::bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) == 0) {
            if (finish_listener(s)) return s;
            net::close_socket(s);
            error = "cannot listen on TCP port " + port_text;
            return net::invalid_socket;
        }
        // Read before `close_socket`, which may overwrite the error code.
        const int bind_error = net::socket_error();
        net::close_socket(s);
        // Only a busy port ends the attempt here; another bind failure, such as a system without
        // usable IPv6 addresses, goes on to the IPv4 socket below.
        if (vosk::platform::error_address_in_use(bind_error)) {
            error = "TCP port " + port_text + " is in use by another program";
            return net::invalid_socket;
        }
    }
    s = vosk::platform::open_socket(AF_INET, SOCK_STREAM);
    if (s == net::invalid_socket) {
        error = "cannot make a socket";
        return net::invalid_socket;
    }
    vosk::platform::set_socket_option(s, SOL_SOCKET, SO_REUSEADDR, 1);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0) {
        const int bind_error = net::socket_error();
        net::close_socket(s);
        error = vosk::platform::error_address_in_use(bind_error)
                    ? "TCP port " + port_text + " is in use by another program"
                    : "cannot listen on TCP port " + port_text;
        return net::invalid_socket;
    }
    if (!finish_listener(s)) {
        net::close_socket(s);
        error = "cannot listen on TCP port " + port_text;
        return net::invalid_socket;
    }
    return s;
}

template <typename Map>
std::size_t connections_from(const Map& map, const std::string& host) {
    std::size_t count = 0;
    for (const auto& [key, connection] : map) {
        if (!connection.closed && connection.host == host) ++count;
    }
    return count;
}

// Makes room for one more connection of a map: false when every open slot
// is held by connections that have proved themselves. Otherwise, when the
// open slots or the unproven ones are at their bound, the oldest unproven
// connection (the lowest key) is closed for the newcomer.
template <typename Map, typename Unproven>
bool make_room(Map& map, std::size_t open_limit, std::size_t unproven_limit, Unproven unproven) {
    std::size_t open = 0;
    std::size_t waiting = 0;
    typename Map::mapped_type* oldest = nullptr;
    for (auto& [key, c] : map) {
        if (c.closed) continue;
        ++open;
        if (!unproven(c)) continue;
        ++waiting;
        if (oldest == nullptr) oldest = &c;
    }
    // For controls the bounds are 256 open and 128 unproven. With 140 open and 128 unproven the
    // oldest unproven one is closed; with 256 open and all logged in, `oldest` is null and the
    // newcomer is refused.
    if (open < open_limit && waiting < unproven_limit) return true;
    if (oldest == nullptr) return false;
    // The entry stays in the map until `remove_closed`, so the map can briefly hold more entries
    // than the limit. A control connection without a login is in no group, so no `leave_group` is
    // needed.
    oldest->closed = true;
    return true;
}

// Writes as much queued output as the socket takes. A full socket keeps the rest for a later pass;
// any other failure only sets `hung_up` and leaves the cleanup to `remove_closed`.
void send_connection(Connection& c) {
    while (!c.output.empty()) {
        const long sent = vosk::platform::send_bytes(c.socket, c.output.data(), c.output.size());
        if (sent > 0) {
            c.output.erase(c.output.begin(), c.output.begin() + sent);
            continue;
        }
        if (sent < 0 && net::would_block(net::socket_error())) break;
        c.hung_up = true;
        break;
    }
    if (c.output.empty() && c.close_after_flush) c.closed = true;
}

}  // namespace

void Connection::receive(std::size_t limit, SteadyTime now) {
    std::uint8_t block[receive_block];
    for (int round = 0; round < receive_rounds && input.size() < limit; ++round) {
        // The loop condition keeps this above zero. Asking for zero bytes would return 0, which
        // the test below takes for the peer closing.
        const std::size_t wanted = std::min(sizeof(block), limit - input.size());
        const long received = vosk::platform::receive_bytes(socket, block, wanted);
        if (received < 0 && net::would_block(net::socket_error())) return;
        // Zero is the peer's orderly close. Bytes from earlier rounds stay in `input`, and `run`
        // handles them before `remove_closed` acts on the flag.
        if (received <= 0) {
            hung_up = true;
            return;
        }
        input.insert(input.end(), block, block + received);
        last_received_at = now;
        if (static_cast<std::size_t>(received) < wanted) return;
    }
}

void Server::Impl::log(std::string_view text, bool force) const {
    std::string line = "[adhoc-server] ";
    line += text;
    network_log(line, force);
}

void Server::Impl::accept_connections(net::Socket listener, bool relay) {
    for (int i = 0; i < accept_burst; ++i) {
        sockaddr_storage storage{};
        socklen_t length = 0;
        const net::Socket s = vosk::platform::accept_socket(listener, storage, length);
        if (s == net::invalid_socket) return;
        const net::Address address = net::Address::from(storage, length);
        const std::string host = address.host();
        // A host with 63 open control connections may add its 64th, and the next is refused. The
        // test comes before `make_room`, so a refused newcomer does not cost another connection
        // its slot.
        const bool crowded = relay ? connections_from(relays, host) >= max_relay_per_address
                                   : connections_from(controls, host) >= max_control_per_address;
        if (crowded || !net::set_nonblocking(s)) {
            net::close_socket(s);
            continue;
        }
        const bool room =
            relay ? make_room(relays, max_relay_connections, max_unproven_relays,
                              [](const RelayConnection& c) { return c.kind == RelayKind::none; })
                  : make_room(controls, max_control_connections, max_unproven_controls,
                              [](const ControlConnection& c) { return !c.logged_in; });
        if (!room) {
            net::close_socket(s);
            continue;
        }
        vosk::platform::set_no_delay(s);
        vosk::platform::set_keep_alive(s);
        auto fill = [&](Connection& c) {
            c.socket = s;
            c.address = address;
            c.host = host;
            c.accepted_at = now;
            c.last_received_at = now;
        };
        // Both maps draw on this one counter, which starts at 1, so a key is used in one map only
        // and 0 can stand for none, as in `partner`.
        const int key = next_key++;
        if (relay) {
            fill(relays[key]);
        } else {
            fill(controls[key]);
        }
    }
}

std::size_t Server::Impl::relay_read_limit(const RelayConnection& c) const {
    switch (c.kind) {
        // Nothing beyond the init record is read until the kind is known; later bytes then come
        // under that kind's own limit.
        case RelayKind::none: return relay::init_size;
        case RelayKind::datagram:
        case RelayKind::listen: return server_receive_limit;
        case RelayKind::stream_request:
        case RelayKind::accept: {
            if (c.partner == 0) return unpaired_stream_limit;
            const auto partner = relays.find(c.partner);
            // Back pressure: while the partner has more than 524288 bytes waiting to go out, a
            // limit of 0 stops reading from this end, and TCP in turn holds back its sender.
            if (partner == relays.end() || partner->second.output.size() > server_backlog_limit) return 0;
            return server_backlog_limit;
        }
    }
    return 0;
}

void Server::Impl::run() {
    struct Polled {
        bool relay;
        int key;
        bool reading;
    };
    std::vector<pollfd> entries;
    std::vector<Polled> polled;
    // Bytes waiting in unpaired stream ends, by source address.
    std::map<std::string, std::size_t> unpaired_bytes;
    const auto address_room = [&](const RelayConnection& c) {
        const std::size_t used = unpaired_bytes[c.host];
        return used >= unpaired_address_limit ? 0 : unpaired_address_limit - used;
    };
    while (!stop_flag.load()) {
        entries.clear();
        polled.clear();
        unpaired_bytes.clear();
        for (const auto& [key, c] : relays) {
            if (!c.closed && c.unpaired()) unpaired_bytes[c.host] += c.input.size();
        }
        // The listeners take entries 0 and 1, so `polled[i]` describes `entries[i + 2]`. The two
        // lists must be filled in step.
        entries.push_back({control_listener, POLLIN, 0});
        entries.push_back({relay_listener, POLLIN, 0});
        for (const auto& [key, c] : controls) {
            const bool reading = c.input.size() < server_backlog_limit;
            short events = reading ? POLLIN : 0;
            // `send_all` tries in each pass anyway; POLLOUT ends the wait as soon as a full socket
            // has space again.
            if (!c.output.empty()) events |= POLLOUT;
            entries.push_back({c.socket, events, 0});
            polled.push_back({false, key, reading});
        }
        for (const auto& [key, c] : relays) {
            bool reading = c.input.size() < relay_read_limit(c);
            if (c.unpaired()) reading = reading && address_room(c) > 0;
            short events = reading ? POLLIN : 0;
            if (!c.output.empty()) events |= POLLOUT;
            entries.push_back({c.socket, events, 0});
            polled.push_back({true, key, reading});
        }
        const int ready = net::poll_sockets(entries.data(), entries.size(), poll_timeout_ms);
        now = clock();
        if (ready > 0) {
            if ((entries[0].revents & POLLIN) != 0) accept_connections(control_listener, false);
            if ((entries[1].revents & POLLIN) != 0) accept_connections(relay_listener, true);
            for (std::size_t i = 0; i < polled.size(); ++i) {
                const short revents = entries[i + 2].revents;
                Connection* c = nullptr;
                std::size_t limit = server_backlog_limit;
                RelayConnection* unpaired = nullptr;
                if (polled[i].relay) {
                    // `at` finds the key because nothing is erased between filling `polled` and
                    // this loop. Connections accepted just now are not in the list and get their
                    // first read in the next pass.
                    RelayConnection& r = relays.at(polled[i].key);
                    c = &r;
                    limit = relay_read_limit(r);
                    if (r.unpaired()) {
                        // Several ends of one address share its room within a pass.
                        unpaired = &r;
                        // With 250000 bytes already waiting for the address, 12144 are left, so an
                        // end that holds 1000 may grow to 13144 rather than to its own limit of
                        // 16384.
                        limit = std::min(limit, r.input.size() + address_room(r));
                    }
                } else {
                    c = &controls.at(polled[i].key);
                }
                if (c->closed) continue;  // made room for a newcomer in this pass
                // Tested again with the new limit, since an earlier connection in this loop may
                // have used up the room its address had when the poll list was made.
                const bool reading = polled[i].reading && c->input.size() < limit;
                // While reading is allowed, errors and hang-ups go through `receive` too, so that
                // bytes sent before the hang-up are collected first.
                if (reading && (revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
                    const std::size_t before = c->input.size();
                    c->receive(limit, now);
                    if (unpaired != nullptr) unpaired_bytes[unpaired->host] += c->input.size() - before;
                } else if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                    // The poll reports these conditions even when no events were asked for, so
                    // this is where the end of a connection with paused reading is noticed.
                    c->hung_up = true;
                }
            }
        }
        // Controls come before relays, so a login read in this pass is in effect when the relay
        // connections are handled.
        for (auto& [key, c] : controls) {
            if (!c.input.empty() && !c.closed) handle_control_input(c);
        }
        for (auto& [key, c] : relays) {
            if (!c.closed) handle_relay(key, c);
        }
        expire();
        // The first removal marks the partners of ended streams `close_after_flush`, `send_all`
        // then flushes them, and the second removal takes out what finished or failed while
        // sending.
        remove_closed();
        send_all();
        remove_closed();
        if (now - last_publish >= publish_interval) {
            last_publish = now;
            publish();
        }
    }
    close_everything();
}

void Server::Impl::expire() {
    expire_controls();
    expire_relays();
}

void Server::Impl::remove_closed() {
    // Marking and erasing are separate loops because `leave_group` can close further controls
    // through `send_control` while this one is still walking the map.
    for (auto& [key, c] : controls) {
        if (c.hung_up && !c.closed) {
            if (c.logged_in) log_player(c.name + " disconnected");
            c.closed = true;
            leave_group(c);
        }
    }
    for (auto it = controls.begin(); it != controls.end();) {
        if (it->second.closed) {
            net::close_socket(it->second.socket);
            it = controls.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [key, c] : relays) {
        if (c.hung_up) c.closed = true;
        // Both ends are unlinked, so neither keeps the key of an erased entry. The partner stays
        // open until its queued output is sent.
        if (c.closed && c.partner != 0) {
            const auto partner = relays.find(c.partner);
            if (partner != relays.end()) {
                partner->second.close_after_flush = true;
                partner->second.partner = 0;
            }
            c.partner = 0;
        }
    }
    for (auto it = relays.begin(); it != relays.end();) {
        if (it->second.closed) {
            net::close_socket(it->second.socket);
            it = relays.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::Impl::send_all() {
    for (auto& [key, c] : controls) send_connection(c);
    for (auto& [key, c] : relays) send_connection(c);
}

void Server::Impl::publish() {
    // Built without the lock, which is then held only for the move, so a caller of `status` hardly
    // delays the server thread.
    ServerStatus fresh;
    fresh.running = true;
    fresh.port = config.port;
    fresh.relay_port = relay_port;
    fresh.uptime_ms = whole_ms(now - started_at);
    for (const auto& [key, c] : controls) {
        if (!c.logged_in || c.closed) continue;
        fresh.players.push_back({c.name, c.mac, c.host, c.product, c.group, whole_ms(now - c.logged_in_at)});
    }
    fresh.control_connections = controls.size();
    fresh.groups = groups.size();
    fresh.relay_connections = relays.size();
    for (const auto& [key, c] : relays) {
        // Only the requesting end is counted, because the accepting end of the same pair is in
        // this map as well.
        if (c.kind == RelayKind::stream_request && c.partner != 0) ++fresh.streams;
    }
    fresh.packets_relayed = packets_relayed;
    fresh.bytes_relayed = bytes_relayed;
    fresh.datagrams_dropped = datagrams_dropped;
    const std::lock_guard lock(mutex);
    status = std::move(fresh);
}

// Runs on the server thread after its last pass. Queued output is dropped and no group messages
// are sent. `next_key` and `next_player_id` are not reset, so they count on across a restart.
void Server::Impl::close_everything() {
    for (auto& [key, c] : controls) net::close_socket(c.socket);
    for (auto& [key, c] : relays) net::close_socket(c.socket);
    controls.clear();
    relays.clear();
    groups.clear();
    net::close_socket(control_listener);
    net::close_socket(relay_listener);
    control_listener = net::invalid_socket;
    relay_listener = net::invalid_socket;
}

Server::Server(ClockSource clock) : impl_(std::make_unique<Impl>(clock ? std::move(clock) : ClockSource(steady_now))) {}

Server::~Server() { stop(); }

bool Server::start(const ServerConfig& config) {
    stop();
    Impl& s = *impl_;
    std::string error;
    const std::uint16_t relay_port = relay_port_for(config.port);
    net::Socket control = listen_on(config.port, error);
    net::Socket relay = net::invalid_socket;
    if (control != net::invalid_socket) {
        relay = listen_on(relay_port, error);
        // Both ports open or neither does: without the relay port the control listener is given up
        // as well.
        if (relay == net::invalid_socket) {
            net::close_socket(control);
            control = net::invalid_socket;
        }
    }
    if (control == net::invalid_socket) {
        s.log("cannot start: " + error, true);
        const std::lock_guard lock(s.mutex);
        s.status = ServerStatus{};
        s.status.error = error;
        s.status.port = config.port;
        s.status.relay_port = relay_port;
        return false;
    }
    // These fields need no lock: `stop` has joined any earlier thread and the new one does not
    // exist yet.
    s.config = config;
    s.relay_port = relay_port;
    s.control_listener = control;
    s.relay_listener = relay;
    s.started_at = s.clock();
    s.packets_relayed = s.bytes_relayed = s.datagrams_dropped = 0;
    s.last_publish = s.started_at - publish_interval;  // the first pass publishes
    // `stop` leaves the flag set, and a new thread would then end without a single pass.
    s.stop_flag.store(false);
    {
        const std::lock_guard lock(s.mutex);
        s.running = true;
        s.status = ServerStatus{};
        s.status.running = true;
        s.status.port = config.port;
        s.status.relay_port = relay_port;
    }
    s.thread = std::thread([&s] { s.run(); });
    s.log("listening on TCP " + std::to_string(config.port) + " (matchmaking) and " + std::to_string(relay_port) +
              " (relay)",
          true);
    return true;
}

void Server::stop() {
    Impl& s = *impl_;
    // Leaves `status` alone when no thread runs, so the error of a failed start can still be read
    // afterwards.
    if (!s.thread.joinable()) return;
    s.stop_flag.store(true);
    // Joined before taking the lock, because `publish` needs the same mutex and holding it here
    // could deadlock. After the join no late `publish` can overwrite the cleared status.
    s.thread.join();
    const std::lock_guard lock(s.mutex);
    s.running = false;
    s.status = ServerStatus{};
    s.log("stopped; everyone was disconnected", true);
}

// Copies the last snapshot, so uptime and counters can lag behind the live values by about the
// publish interval.
ServerStatus Server::status() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->status;
}

bool Server::running() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->running;
}

}  // namespace zorvik::adhoc
