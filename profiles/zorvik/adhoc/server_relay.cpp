// The relay side of the server: datagram routing, stream pairing and
// forwarding between relay connections.
#include <span>

#include "profiles/zorvik/adhoc/relay.h"
#include "profiles/zorvik/adhoc/server_impl.h"

namespace zorvik::adhoc {

namespace {

std::string socket_text(const Mac& mac, std::uint16_t port) { return format_mac(mac) + " port " + std::to_string(port); }

// Count must not exceed the buffer's size. The callers pass either the init size after checking it
// or the summed length of frames already parsed, and 0 erases nothing.
void take_front(Bytes& bytes, std::size_t count) {
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace

// Reads the init record while the link has no kind, then dispatches in the same call, so bytes
// that arrived behind the record are handled at once. A link that still has no kind afterwards
// keeps its input and is tried again on the next call.
void Server::Impl::handle_relay(int key, RelayConnection& c) {
    const bool was_new = c.kind == RelayKind::none;
    if (was_new) handle_relay_init(c, key);
    if (c.closed || c.kind == RelayKind::none) return;
    if (c.input.empty() && !was_new) return;
    switch (c.kind) {
        case RelayKind::datagram: route_datagrams(c, key); break;
        case RelayKind::listen: c.input.clear(); break;  // a listening link only receives
        case RelayKind::stream_request:
        case RelayKind::accept:
            // Until a partner is set, stream bytes stay in c.input. For a fresh accept this call
            // forwards what the acceptor sent behind its init record, because accept_stream pumps
            // only the requester's side.
            if (c.partner != 0) pump_stream(c);
            break;
        case RelayKind::none: break;
    }
}

void Server::Impl::handle_relay_init(RelayConnection& c, int key) {
    if (c.input.size() < relay::init_size) return;
    const relay::InitRecord record = relay::read_init(c.input.data());
    // The raw value is compared before the cast to the enum, so a number above accept never
    // reaches the switch below.
    if (record.type > static_cast<std::uint32_t>(relay::InitType::accept)) {
        log("closing a relay connection from " + c.host + ": unknown init type", false);
        c.closed = true;
        return;
    }
    // A link speaks for a MAC only when that MAC is logged in over a control
    // connection from the same address; until then the record waits (the
    // link may have raced ahead of its login) and the init time-out ends it.
    const ControlConnection* owner = player_with(record.own_mac);
    if (owner == nullptr || owner->host != c.host) {
        // The record is left in c.input and the kind stays none, so the next call reads the same
        // record again. The MAC is stored only so that expire_relays can name it in its log line.
        c.init_unclaimed = true;
        c.mac = record.own_mac;
        return;
    }
    c.init_unclaimed = false;
    // From here on the input holds only what follows the record, which is where the datagram and
    // block parsers expect their first header.
    take_front(c.input, relay::init_size);
    c.mac = record.own_mac;
    c.port = record.own_port;
    c.peer_mac = record.peer_mac;
    c.peer_port = record.peer_port;
    switch (static_cast<relay::InitType>(record.type)) {
        case relay::InitType::datagram:
            // A new socket takes over its MAC and port. The older link is only marked closed, and
            // since find_relay skips closed links, later lookups reach this one.
            if (RelayConnection* older = find_relay(RelayKind::datagram, c.mac, c.port, key)) older->closed = true;
            c.kind = RelayKind::datagram;
            log("datagram socket " + socket_text(c.mac, c.port), false);
            break;
        case relay::InitType::listen:
            if (RelayConnection* older = find_relay(RelayKind::listen, c.mac, c.port, key)) older->closed = true;
            c.kind = RelayKind::listen;
            log("listening socket " + socket_text(c.mac, c.port), false);
            break;
        case relay::InitType::stream_request:
            c.kind = RelayKind::stream_request;
            offer_stream(c);
            break;
        case relay::InitType::accept:
            c.kind = RelayKind::accept;
            accept_stream(c, key);
            break;
    }
}

// route_datagrams asks this for each frame and receiver, so a logout or a change of group counts
// from the next datagram on, without the link being closed.
bool Server::Impl::may_exchange(const RelayConnection& from, const RelayConnection& to) const {
    // Both ends must still belong to logged-in players on the addresses that
    // opened them, in the same group of the same product.
    const ControlConnection* a = player_with(from.mac);
    const ControlConnection* b = player_with(to.mac);
    if (a == nullptr || b == nullptr || a->host != from.host || b->host != to.host) return false;
    return same_group(from.mac, to.mac);
}

// Walks over the whole frames in the input and erases them together at the end. With frames of 40
// and 60 bytes and 10 bytes of a third, position stops at 100 and the 10 bytes stay for the next
// call.
void Server::Impl::route_datagrams(RelayConnection& c, int key) {
    std::size_t position = 0;
    while (!c.closed) {
        const relay::DatagramFrame frame = relay::next_datagram(std::span(c.input).subspan(position));
        if (frame.status == relay::RecordStatus::oversized) {
            log("closing datagram socket " + socket_text(c.mac, c.port) + ": oversized datagram", false);
            c.closed = true;
            return;
        }
        if (frame.status == relay::RecordStatus::incomplete) break;
        // This points into c.input, so the input must not change before the frame is delivered.
        // Delivery appends only to another link's output.
        const std::uint8_t* payload = c.input.data() + position + relay::pdp_header_size;
        if (frame.header.mac == broadcast_mac) {
            for (auto& [other_key, r] : relays) {
                // A broadcast goes to the other players' datagram links on the same port. Finding
                // no receiver adds nothing to datagrams_dropped, unlike the single-target case
                // below.
                if (other_key == key || r.closed || r.kind != RelayKind::datagram || r.port != frame.header.port ||
                    r.mac == c.mac || !may_exchange(c, r)) {
                    continue;
                }
                deliver_datagram(c, r, payload, frame.header.size);
            }
        } else {
            // The sender's own key is left out, so a datagram sent to its own MAC and port finds
            // no target and counts as dropped.
            RelayConnection* target = find_relay(RelayKind::datagram, frame.header.mac, frame.header.port, key);
            if (target != nullptr && may_exchange(c, *target)) {
                deliver_datagram(c, *target, payload, frame.header.size);
            } else {
                ++datagrams_dropped;
            }
        }
        position += frame.size;
    }
    take_front(c.input, position);
}

void Server::Impl::deliver_datagram(const RelayConnection& from, RelayConnection& to, const std::uint8_t* payload,
                                    std::uint32_t size) {
    // The limit is tested before appending, so a queue may pass it by one datagram. A datagram is
    // dropped whole, which keeps the receiver's framing intact.
    if (to.output.size() > server_backlog_limit) {
        ++datagrams_dropped;
        return;
    }
    // The incoming header named the destination. The receiver needs to know the sender, so a new
    // header is built instead of copying the old one.
    const Bytes header = relay::pdp_header(from.mac, from.port, size);
    to.output.insert(to.output.end(), header.begin(), header.end());
    to.output.insert(to.output.end(), payload, payload + size);
    ++packets_relayed;
    bytes_relayed += size;
}

// Returns the first open match, or null. The pointer leads into relays, so use it at once and
// don't keep it across changes to the map. Key 0 stands for no link, here as in partner and
// request_key.
RelayConnection* Server::Impl::find_relay(RelayKind kind, const Mac& mac, std::uint16_t port, int leave_out) {
    for (auto& [key, r] : relays) {
        if (key != leave_out && r.kind == kind && !r.closed && r.mac == mac && r.port == port) return &r;
    }
    return nullptr;
}

// Queues one notice for the listener. Calling it again is harmless: notified stops a second
// notice, and while no listener exists nothing changes, so expire_relays can keep retrying.
void Server::Impl::offer_stream(RelayConnection& c) {
    if (c.notified) return;
    RelayConnection* listener = find_relay(RelayKind::listen, c.peer_mac, c.peer_port, 0);
    if (listener == nullptr) return;
    const Bytes notice = relay::ptp_notice(c.mac, c.port);
    listener->output.insert(listener->output.end(), notice.begin(), notice.end());
    c.notified = true;
    c.notified_at = now;
    log("stream request " + socket_text(c.mac, c.port) + " -> " + socket_text(c.peer_mac, c.peer_port), false);
}

void Server::Impl::accept_stream(RelayConnection& a, int key) {
    // The crosswise match, with both MACs bound to their logins' addresses,
    // means only the peer a request named can take it.
    int request_key = 0;
    for (auto& [other_key, r] : relays) {
        // For example, a request from MAC A port 5 to MAC B port 9 matches only an accept whose
        // own end is B port 9 and whose peer is A port 5. The partner test keeps a request from
        // being taken twice.
        if (other_key != key && !r.closed && r.kind == RelayKind::stream_request && r.partner == 0 &&
            r.mac == a.peer_mac && r.port == a.peer_port && r.peer_mac == a.mac && r.peer_port == a.port) {
            request_key = other_key;
            break;
        }
    }
    if (request_key == 0) {
        log("refusing an accept from " + socket_text(a.mac, a.port) + ": no such connection is waiting", false);
        a.closed = true;
        return;
    }
    RelayConnection& r = relays.at(request_key);
    // Partners are stored as keys, not pointers, so pump_stream can look the other end up each
    // time and notice that it has gone.
    r.partner = key;
    a.partner = request_key;
    // Both notices must be queued before any block is pumped, so that each end reads its notice
    // ahead of the stream data.
    const Bytes to_requester = relay::ptp_notice(a.mac, a.port);
    r.output.insert(r.output.end(), to_requester.begin(), to_requester.end());
    const Bytes to_acceptor = relay::ptp_notice(r.mac, r.port);
    a.output.insert(a.output.end(), to_acceptor.begin(), to_acceptor.end());
    log("stream " + socket_text(r.mac, r.port) + " <-> " + socket_text(a.mac, a.port) + " established", false);
    // Forwards the blocks the requester sent while it was still waiting.
    pump_stream(r);
}

void Server::Impl::pump_stream(RelayConnection& c) {
    const auto partner = relays.find(c.partner);
    if (partner == relays.end() || partner->second.closed) return;
    RelayConnection& p = partner->second;
    std::size_t position = 0;
    // Holds the sender back instead of dropping data: once the partner's queue is over the limit,
    // the remaining blocks stay in c.input for a later call. The queue can pass the limit by one
    // block.
    while (p.output.size() <= server_backlog_limit) {
        const relay::BlockFrame frame = relay::next_block(std::span(c.input).subspan(position));
        if (frame.status == relay::RecordStatus::oversized) {
            log("closing a stream of " + format_mac(c.mac) + ": oversized block", false);
            c.closed = true;
            return;
        }
        if (frame.status == relay::RecordStatus::incomplete) break;
        p.output.insert(p.output.end(), c.input.begin() + static_cast<std::ptrdiff_t>(position),
                        c.input.begin() + static_cast<std::ptrdiff_t>(position + frame.size));
        ++packets_relayed;
        bytes_relayed += frame.length;
        position += frame.size;
    }
    take_front(c.input, position);
}

void Server::Impl::expire_relays() {
    for (auto& [key, c] : relays) {
        if (c.closed) continue;
        if (c.kind == RelayKind::none) {
            // Covers both a link whose init record never became complete and one whose MAC was
            // never claimed. Only the second is logged.
            if (now - c.accepted_at > relay_init_timeout) {
                if (c.init_unclaimed) {
                    log("closing a relay connection from " + c.host + ": " + format_mac(c.mac) +
                            " is not logged in from that address",
                        false);
                }
                c.closed = true;
            }
        } else if (c.kind == RelayKind::stream_request && c.partner == 0) {
            // Retried before the age is checked, so a listener that has appeared since the last
            // pass still gets the request, even when the request was about to expire.
            offer_stream(c);
            // The notice restarts the wait. With a time-out of T, a request first offered at 0.8 T
            // lasts until 1.8 T, which gives the listener the full time to accept.
            const SteadyTime base = c.notified ? c.notified_at : c.accepted_at;
            if (now - base > stream_timeout) {
                log("stream request " + socket_text(c.mac, c.port) +
                        (c.notified ? " was not accepted" : " found no listening socket"),
                    false);
                c.closed = true;
            }
        }
    }
}

}  // namespace zorvik::adhoc
