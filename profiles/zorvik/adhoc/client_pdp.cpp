// Emulated datagram sockets: one relay link per socket, datagrams queued on
// the link by the guest and parsed into receive queues by the client thread.
#include <algorithm>

#include "profiles/zorvik/adhoc/client_impl.h"
#include "profiles/zorvik/adhoc/relay.h"

namespace zorvik::adhoc {

namespace {

// Gives the guest datagram sockets that are each carried over their own relay link. The guest
// calls take the state lock and touch only the socket table, the receive queue and the link's
// output buffer; pdp_open and pdp_close do no network work themselves. maintain_datagrams later
// opens, retries and removes the links, and read_datagrams cuts their input into datagrams for
// pdp_receive. Both need the state lock held by their caller. The port helpers and
// close_relay_links also serve the stream sockets.
constexpr std::uint64_t first_retry_ms = 250;
// The wait doubles from 250 ms and stays at this ceiling: 250, 500, 1000, 2000, 4000, 4000.
constexpr std::uint64_t longest_retry_ms = 4000;
constexpr auto settled_link = std::chrono::seconds(3);
constexpr std::uint16_t first_ephemeral = 32768;
constexpr std::uint16_t last_ephemeral = 65534;

std::string handle_text(const char* kind, int handle) { return std::string(kind) + " " + std::to_string(handle); }

}  // namespace

// Returns the lowest free port in the range, or 0 when none is left. Sockets marked closing no
// longer hold their port. For streams every kind counts here, which is stricter than port_taken.
std::uint16_t Client::Impl::ephemeral_port(bool stream) const {
    for (std::uint32_t port = first_ephemeral; port <= last_ephemeral; ++port) {
        bool used = false;
        if (stream) {
            for (const auto& [id, s] : ptp) used = used || (!s.closing && s.local_port == port);
        } else {
            for (const auto& [id, s] : pdp) used = used || (!s.closing && s.port == port);
        }
        if (!used) return static_cast<std::uint16_t>(port);
    }
    return 0;
}

// Among streams only a listener blocks a port, because accepted streams share their listener's
// port and may outlive it.
bool Client::Impl::port_taken(std::uint16_t port, bool stream) const {
    if (stream) {
        return std::any_of(ptp.begin(), ptp.end(), [&](const auto& entry) {
            return !entry.second.closing && entry.second.kind == 0 && entry.second.local_port == port;
        });
    }
    return std::any_of(pdp.begin(), pdp.end(),
                       [&](const auto& entry) { return !entry.second.closing && entry.second.port == port; });
}

// Returns 0 on failure; handles start at 1, so 0 is never a valid one. The socket starts without a
// link, and datagrams sent before maintain_datagrams has opened one are dropped.
int Client::pdp_open(std::uint16_t port, std::uint64_t buffer_size) {
    Impl& m = *impl_;
    Impl::Lock lock(m);
    if (port == 0) {
        port = m.ephemeral_port(false);
        if (port == 0) return 0;
    } else if (m.port_taken(port, false)) {
        return 0;
    }
    // Datagram and stream sockets draw from the same counter, so a handle never names one of each.
    const int handle = m.next_socket_id++;
    PdpSocket& socket = m.pdp[handle];
    socket.port = port;
    socket.buffer_size = bounded_socket_buffer(buffer_size);
    m.trace(handle_text("pdp", handle) + " open port " + std::to_string(port));
    return handle;
}

// Returns false only for an unknown or closed handle. A datagram that cannot be sent is counted as
// dropped and still reported as true, because datagram delivery is not guaranteed.
bool Client::pdp_send(int handle, const Mac& mac, std::uint16_t port, const std::uint8_t* data, std::size_t length) {
    Impl& m = *impl_;
    Impl::Lock lock(m);
    const auto it = m.pdp.find(handle);
    if (it == m.pdp.end() || it->second.closing) return false;
    PdpSocket& socket = it->second;
    if (socket.link.socket == net::invalid_socket || !m.group_confirmed) {
        m.trace(handle_text("pdp", handle) + " not linked; datagram to " + format_mac(mac) + " dropped");
        ++m.dropped;
        return true;
    }
    if (length > relay::max_sent_datagram) {
        ++m.dropped;
        return true;
    }
    const std::uint16_t wire_port = relay::to_wire_port(port, m.offset());
    auto send_one = [&](const Mac& to) {
        // The limit is tested before appending, so the queue may pass it by one datagram. A
        // broadcast tests it again for each peer and can therefore reach some peers and not
        // others.
        if (socket.link.output.size() > relay::output_limit) {
            m.trace(handle_text("pdp", handle) + " send queue full; datagram dropped");
            ++m.dropped;
            return;
        }
        ++m.packets_out;
        m.bytes_out += length;
        const Bytes header = relay::pdp_header(to, wire_port, static_cast<std::uint32_t>(length));
        socket.link.output.insert(socket.link.output.end(), header.begin(), header.end());
        // An empty datagram is a header alone, and data is not touched for it.
        if (length > 0) socket.link.output.insert(socket.link.output.end(), data, data + length);
        m.trace("relay > " + handle_text("pdp", handle) + " to " + format_mac(to) + " port " + std::to_string(port) +
                " size " + std::to_string(length));
    };
    // A broadcast becomes one copy per known peer: 100 bytes to 3 peers add 3 to packets_out and
    // 300 to bytes_out. With no peers nothing is queued and the call still succeeds.
    if (mac == broadcast_mac) {
        for (const auto& [peer_mac, entry] : m.peers) send_one(peer_mac);
    } else {
        send_one(mac);
    }
    return true;
}

// A waiting datagram of length zero gives 0, while an empty queue or unknown handle gives no
// value.
std::optional<std::size_t> Client::pdp_peek(int handle) const {
    Impl::Lock lock(*impl_);
    const auto it = impl_->pdp.find(handle);
    if (it == impl_->pdp.end() || it->second.queue.empty()) return std::nullopt;
    return it->second.queue.front().data.size();
}

std::optional<Datagram> Client::pdp_receive(int handle) {
    Impl::Lock lock(*impl_);
    const auto it = impl_->pdp.find(handle);
    if (it == impl_->pdp.end() || it->second.queue.empty()) return std::nullopt;
    Datagram datagram = std::move(it->second.queue.front());
    it->second.queue.pop_front();
    // The size comes from the local datagram, since the queue entry is already gone.
    it->second.queued_bytes -= datagram.data.size();
    return datagram;
}

std::uint64_t Client::pdp_waiting_bytes(int handle) const {
    Impl::Lock lock(*impl_);
    const auto it = impl_->pdp.find(handle);
    return it == impl_->pdp.end() ? 0 : it->second.queued_bytes;
}

void Client::pdp_close(int handle) {
    Impl::Lock lock(*impl_);
    const auto it = impl_->pdp.find(handle);
    if (it == impl_->pdp.end()) return;
    // Only marks the socket. maintain_datagrams resets the link and erases the entry on its next
    // pass, while the port is free for pdp_open at once.
    it->second.closing = true;
    impl_->trace(handle_text("pdp", handle) + " close");
}

void Client::Impl::read_datagrams(int handle, PdpSocket& socket, SteadyTime now) {
    Bytes& input = socket.link.input;
    std::size_t used = 0;
    for (;;) {
        // A header is consumed as soon as it is complete and kept in partial until its body
        // arrives. If it announces 100 bytes and 60 are there, the loop ends and a later call goes
        // on with the body without reading a header again.
        if (!socket.partial) {
            if (input.size() - used < relay::pdp_header_size) break;
            relay::PdpHeader header = relay::read_pdp_header(input.data() + used);
            header.port = relay::from_wire_port(header.port, offset());
            socket.partial = header;
            used += relay::pdp_header_size;
        }
        const relay::PdpHeader header = *socket.partial;
        // After a size out of range the next header can't be located, so the buffered input is
        // discarded and the link is failed for maintain_datagrams to reopen.
        if (header.size > relay::max_datagram) {
            forced("the relay sent an oversized datagram; reconnecting the socket");
            socket.partial.reset();
            input.clear();
            socket.link.fail();
            return;
        }
        if (input.size() - used < header.size) break;
        Datagram datagram{header.mac, header.port,
                          Bytes(input.begin() + static_cast<std::ptrdiff_t>(used),
                                input.begin() + static_cast<std::ptrdiff_t>(used + header.size))};
        used += header.size;
        socket.partial.reset();
        trace("relay < " + handle_text("pdp", handle) + " from " + format_mac(header.mac) + " port " +
              std::to_string(header.port) + " size " + std::to_string(header.size));
        ++packets_in;
        bytes_in += header.size;
        last_heard[header.mac] = now;
        // The bytes have left the input by now, so dropping the datagram keeps the framing intact.
        // With a buffer of 1000 and 900 queued, 100 more fit and 101 do not. A dropped datagram
        // still counts in packets_in.
        if (socket.queued_bytes + header.size > socket.buffer_size) {
            trace(handle_text("pdp", handle) + " buffer full; datagram dropped");
            ++dropped;
        } else {
            socket.queued_bytes += header.size;
            socket.queue.push_back(std::move(datagram));
        }
    }
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(used));
}

void Client::Impl::maintain_datagrams(SteadyTime now) {
    for (auto it = pdp.begin(); it != pdp.end();) {
        const int handle = it->first;
        PdpSocket& socket = it->second;
        if (socket.closing) {
            socket.link.reset();
            it = pdp.erase(it);
            continue;
        }
        if (socket.link.failed) {
            socket.link.failed = false;
            // Complete datagrams that arrived before the link closed are still delivered. This
            // read can fail the link again on an oversized header, hence the second clearing of
            // the flag.
            read_datagrams(handle, socket, now);
            socket.link.failed = false;
            socket.link.reset();
            // The rest of a half-received datagram will not come over the new link, whose first
            // bytes must be read as a header.
            socket.partial.reset();
            socket.retry_delay_ms = socket.retry_delay_ms == 0 ? first_retry_ms
                                                               : std::min(socket.retry_delay_ms * 2, longest_retry_ms);
            socket.next_attempt = now + std::chrono::milliseconds(socket.retry_delay_ms);
            trace(handle_text("pdp", handle) + " relay link closed; retry in " + std::to_string(socket.retry_delay_ms) +
                  " ms");
        }
        if (socket.link.socket == net::invalid_socket && group_confirmed && server_address_known &&
            now >= socket.next_attempt) {
            const std::string own = format_mac(identity.mac);
            open_relay_link(socket.link,
                            relay::init(relay::InitType::datagram, identity.mac,
                                        relay::to_wire_port(socket.port, offset()), Mac{}, 0),
                            "pdp " + own + " port " + std::to_string(socket.port), now);
        }
        // The delay returns to zero only after the link has lasted more than 3 s with no unread
        // input. A link that connects and soon drops keeps doubling its wait.
        if (socket.link.connected && socket.link.input.empty() && now - socket.link.started_at > settled_link) {
            socket.retry_delay_ms = 0;
        }
        ++it;
    }
}

// Datagrams already queued for the guest stay readable. With streams false only the datagram links
// are closed.
void Client::Impl::close_relay_links(bool streams) {
    for (auto& [handle, socket] : pdp) {
        socket.link.reset();
        socket.partial.reset();
    }
    if (!streams) return;
    for (auto& [handle, socket] : ptp) {
        // A listener keeps its listening state, so maintain_streams can link it again; its waiting
        // requests are discarded.
        if (socket.kind == 0) {
            socket.link.reset();
            socket.pending.clear();
            continue;
        }
        // Other streams are not reopened: an established one ends as disconnected, a connecting
        // one as refused. Received bytes stay available to ptp_receive.
        if (socket.link.socket != net::invalid_socket) socket.link.reset();
        if (socket.state == ptp_established) {
            socket.state = ptp_disconnected;
            trace("stream " + std::to_string(handle) + " lost with the group");
        } else if (socket.state == ptp_connecting) {
            socket.state = ptp_refused;
        }
    }
}

}  // namespace zorvik::adhoc
