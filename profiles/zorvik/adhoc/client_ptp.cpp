// Emulated stream sockets: listeners collecting requests, outgoing streams
// with their retries, accepted streams, block framing and flow control.
#include <algorithm>
#include <cstring>

#include "profiles/zorvik/adhoc/client_impl.h"
#include "profiles/zorvik/adhoc/network_log.h"
#include "profiles/zorvik/adhoc/relay.h"

namespace zorvik::adhoc {

namespace {

// Emulates stream sockets over relay links, with one table for listeners, outgoing streams and
// accepted streams. Guest calls change table entries and buffers under the state lock, and
// maintain_streams later opens, retries and removes the links to match. read_stream turns link
// input into connection requests for a listener or into received bytes for a stream. A request
// goes from the listener's pending queue through ptp_accept to a new socket, whose own link is
// opened on the next maintenance pass. The caller of maintain_streams and read_stream must hold
// the state lock.
constexpr std::uint64_t first_retry_ms = 250;
constexpr std::uint64_t longest_retry_ms = 4000;
constexpr auto request_lifetime = std::chrono::milliseconds(4500);
// In microseconds, like the guest's retry interval: the floor of 100 ms keeps a tiny or zero
// interval from causing a reconnect on each pass.
constexpr std::uint64_t shortest_retry_us = 100000;
std::string ptp_text(int handle) { return "ptp " + std::to_string(handle); }

// Requests are appended in order of arrival, so the oldest is in front and the loop can stop at
// the first one still fresh.
void drop_stale_requests(PtpSocket& socket, SteadyTime now) {
    while (!socket.pending.empty() && now - socket.pending.front().arrived > request_lifetime) {
        socket.pending.pop_front();
    }
}

}  // namespace

int Client::ptp_listen(std::uint16_t port, std::uint64_t buffer_size, std::uint64_t backlog) {
    Impl& m = *impl_;
    Impl::Lock lock(m);
    if (port == 0) {
        port = m.ephemeral_port(true);
        if (port == 0) return 0;
    }
    // Only another open listener conflicts; a stream using the same local port does not.
    if (m.port_taken(port, true)) return 0;
    const int handle = m.next_socket_id++;
    PtpSocket& socket = m.ptp[handle];
    socket.kind = 0;
    socket.state = ptp_listening;
    socket.local_port = port;
    socket.buffer_size = bounded_socket_buffer(buffer_size);
    // A backlog of 0 would make read_stream discard every request, so at least one can wait.
    socket.backlog = std::max<std::uint64_t>(backlog, 1);
    m.trace(ptp_text(handle) + " listen port " + std::to_string(port));
    return handle;
}

// Returns at once with the stream in the connecting state; the outcome shows up later in ptp_info.
// A local port named by the guest is not checked against other sockets, and 0 means no handle
// could be given.
int Client::ptp_open(std::uint16_t local_port, const Mac& peer_mac, std::uint16_t peer_port, std::uint64_t buffer_size,
                     std::uint64_t retry_interval_us, std::int32_t retry_count) {
    Impl& m = *impl_;
    Impl::Lock lock(m);
    if (local_port == 0) {
        local_port = m.ephemeral_port(true);
        if (local_port == 0) return 0;
    }
    const int handle = m.next_socket_id++;
    PtpSocket& socket = m.ptp[handle];
    socket.kind = 1;
    socket.state = ptp_connecting;
    socket.local_port = local_port;
    socket.peer_mac = peer_mac;
    socket.peer_port = peer_port;
    socket.buffer_size = bounded_socket_buffer(buffer_size);
    socket.retry_interval_us = retry_interval_us;
    // Counts the retries after the first attempt, so 2 allows three attempts before the stream is
    // refused.
    socket.retries_left = retry_count;
    m.trace(ptp_text(handle) + " open " + std::to_string(local_port) + " -> " + format_mac(peer_mac) + " port " +
            std::to_string(peer_port));
    return handle;
}

// Does not wait: 0 means no request is ready, the handle is not an open listener, or the server
// address is unknown.
int Client::ptp_accept(int listening_handle) {
    Impl& m = *impl_;
    Impl::Lock lock(m);
    const auto it = m.ptp.find(listening_handle);
    if (it == m.ptp.end() || it->second.kind != 0 || it->second.closing || !m.server_address_known) return 0;
    PtpSocket& listener = it->second;
    // Requests also age between maintenance passes, so they are checked again here before one is
    // taken.
    drop_stale_requests(listener, m.now());
    if (listener.pending.empty()) return 0;
    const PendingRequest request = listener.pending.front();
    listener.pending.pop_front();
    const int handle = m.next_socket_id++;
    // Inserting into a std::map leaves references to other entries valid, so listener can still be
    // read below.
    PtpSocket& socket = m.ptp[handle];
    socket.kind = 2;
    socket.state = ptp_established;
    socket.local_port = listener.local_port;
    socket.buffer_size = listener.buffer_size;
    socket.peer_mac = request.mac;
    socket.peer_port = request.port;
    // The stream counts as established already, but ptp_send takes nothing until maintain_streams
    // has seen this flag and opened the link.
    socket.accept_link_needed = true;
    m.forced("accepted a stream from " + format_mac(request.mac));
    return handle;
}

// Returns how many bytes were taken, which may be fewer than offered; 0 means the guest has to try
// again later or the stream is not usable.
std::size_t Client::ptp_send(int handle, const std::uint8_t* data, std::size_t length) {
    Impl& m = *impl_;
    Impl::Lock lock(m);
    const auto it = m.ptp.find(handle);
    if (it == m.ptp.end()) return 0;
    PtpSocket& socket = it->second;
    if (socket.state != ptp_established || socket.link.socket == net::invalid_socket) return 0;
    const std::uint64_t queued = socket.link.output.size();
    // The queue length includes block prefixes. With a buffer of 1000 and 904 bytes queued, 96 of
    // 200 offered bytes are taken; their prefix then lifts the queue just above 1000, and the next
    // call takes nothing until some of it has been sent.
    const std::uint64_t room = queued >= socket.buffer_size ? 0 : socket.buffer_size - queued;
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(room, length));
    if (taken == 0) return 0;
    // The data is cut into blocks of at most max_sent_block, each behind its own 32-bit length.
    // The counters below see one packet per call and only the guest's bytes.
    for (std::size_t done = 0; done < taken;) {
        const std::size_t block = std::min<std::size_t>(taken - done, relay::max_sent_block);
        wire::put32(socket.link.output, static_cast<std::uint32_t>(block));
        socket.link.output.insert(socket.link.output.end(), data + done, data + done + block);
        done += block;
    }
    socket.bytes_sent += taken;
    ++m.packets_out;
    m.bytes_out += taken;
    m.trace("relay > " + ptp_text(handle) + " data " + std::to_string(taken));
    return taken;
}

// Works in any state, so bytes that arrived before a stream ended can still be read. Taking bytes
// out also lets maintain_streams lift the input pause.
std::size_t Client::ptp_receive(int handle, std::uint8_t* destination, std::size_t capacity) {
    Impl::Lock lock(*impl_);
    const auto it = impl_->ptp.find(handle);
    if (it == impl_->ptp.end()) return 0;
    Bytes& received = it->second.received;
    const std::size_t count = std::min(capacity, received.size());
    if (count == 0) return 0;
    std::memcpy(destination, received.data(), count);
    received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}

void Client::ptp_close(int handle) {
    Impl::Lock lock(*impl_);
    const auto it = impl_->ptp.find(handle);
    if (it == impl_->ptp.end()) return;
    // The entry lives on until maintain_streams erases it, but ptp_exists and ptp_handles leave it
    // out from now on.
    it->second.closing = true;
    impl_->trace(ptp_text(handle) + " close");
}

bool Client::ptp_exists(int handle) const {
    Impl::Lock lock(*impl_);
    const auto it = impl_->ptp.find(handle);
    return it != impl_->ptp.end() && !it->second.closing;
}

std::vector<int> Client::ptp_handles() const {
    Impl::Lock lock(*impl_);
    std::vector<int> out;
    for (const auto& [handle, socket] : impl_->ptp) {
        if (!socket.closing) out.push_back(handle);
    }
    return out;
}

// An unknown handle gives a default StreamInfo, so callers that need to tell the difference should
// ask ptp_exists.
StreamInfo Client::ptp_info(int handle) const {
    Impl::Lock lock(*impl_);
    const auto it = impl_->ptp.find(handle);
    if (it == impl_->ptp.end()) return {};
    const PtpSocket& s = it->second;
    StreamInfo info;
    info.state = s.state;
    info.local_port = s.local_port;
    info.peer_mac = s.peer_mac;
    info.peer_port = s.peer_port;
    // For a listener this counts requests, for other streams bytes.
    info.waiting = s.kind == 0 ? s.pending.size() : s.received.size();
    info.send_queued = s.link.output.size();
    // Leaves out one 4-byte block prefix: 104 queued bytes give 100. With 4 or fewer, or with no
    // connected link, the result is 0.
    info.unsent = s.link.connected && s.link.output.size() >= 5 ? s.link.output.size() - 4 : 0;
    info.buffer_size = s.buffer_size;
    info.bytes_sent = s.bytes_sent;
    info.bytes_received = s.bytes_received;
    return info;
}

// A listener's input is a run of fixed-size notices. Any other stream gets one notice first and
// length-prefixed blocks after it. Incomplete items stay in the input for the next call.
void Client::Impl::read_stream(int handle, PtpSocket& socket, SteadyTime now) {
    Bytes& input = socket.link.input;
    std::size_t used = 0;
    if (socket.kind == 0) {
        while (input.size() - used >= relay::notice_size) {
            const relay::Notice notice = relay::read_notice(input.data() + used);
            used += relay::notice_size;
            const std::uint16_t port = relay::from_wire_port(notice.port, offset());
            trace("relay < " + ptp_text(handle) + " connection request from " + format_mac(notice.mac) + " port " +
                  std::to_string(port));
            // A request beyond the backlog is consumed without being queued, so the following
            // notices still line up.
            if (socket.pending.size() < socket.backlog) socket.pending.push_back({notice.mac, port, now});
        }
        input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(used));
        return;
    }
    if (!socket.notice_received) {
        if (input.size() < relay::notice_size) return;
        socket.notice_received = true;
        const relay::Notice notice = relay::read_notice(input.data());
        used = relay::notice_size;
        trace("relay < " + ptp_text(handle) + " established with " + format_mac(notice.mac) + " port " +
              std::to_string(notice.port));
        // Only an outgoing stream is waiting for this; an accepted one was established from the
        // start and merely has its notice removed.
        if (socket.state == ptp_connecting) {
            socket.state = ptp_established;
            forced("stream to " + format_mac(socket.peer_mac) + " established");
        }
    }
    while (input.size() - used >= relay::block_prefix_size) {
        const relay::BlockFrame frame =
            relay::next_block(std::span<const std::uint8_t>(input.data() + used, input.size() - used));
        // The position of the next block is unknown after a bad length, so the input is discarded
        // and the link failed. maintain_streams then ends the stream.
        if (frame.status == relay::RecordStatus::oversized) {
            forced("the relay sent an oversized stream block; closing the stream");
            input.clear();
            socket.link.fail();
            return;
        }
        if (frame.status == relay::RecordStatus::incomplete) break;
        const auto begin = input.begin() + static_cast<std::ptrdiff_t>(used + relay::block_prefix_size);
        // Nothing is dropped when the buffer is full, since a stream must not lose bytes. A whole
        // block may carry received past buffer_size, and input_paused then holds back more.
        socket.received.insert(socket.received.end(), begin, begin + frame.length);
        socket.bytes_received += frame.length;
        ++packets_in;
        bytes_in += frame.length;
        last_heard[socket.peer_mac] = now;
        trace("relay < " + ptp_text(handle) + " data " + std::to_string(frame.length));
        // frame.length covers the payload, while frame.size moves past the whole block.
        used += frame.size;
    }
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(used));
}

// One pass over the table with three cases: an outgoing stream still connecting, any other
// non-listening stream, and a listener. Closed sockets are removed first.
void Client::Impl::maintain_streams(SteadyTime now) {
    const Mac own = identity.mac;
    const std::uint32_t port_offset_now = offset();
    for (auto it = ptp.begin(); it != ptp.end();) {
        const int handle = it->first;
        PtpSocket& s = it->second;
        if (s.closing) {
            s.link.reset();
            it = ptp.erase(it);
            continue;
        }
        const auto wire = [&](std::uint16_t port) { return relay::to_wire_port(port, port_offset_now); };
        // Reads what is left in the input before the reset, so final bytes are not lost. That read
        // can turn a connecting stream into an established one, so callers look at the state again
        // afterwards.
        auto end_link = [&] {
            s.link.failed = false;
            read_stream(handle, s, now);
            s.link.failed = false;
            s.link.reset();
        };
        if (s.kind == 1 && s.state == ptp_connecting) {
            if (s.link.failed) {
                end_link();
                // The peer accepted and the link closed before this pass. The connection did
                // happen, so it ends as disconnected and uses up no retry.
                if (s.state == ptp_established) {
                    forced("stream to " + format_mac(s.peer_mac) + " closed");
                    s.state = ptp_disconnected;
                } else if (s.retries_left > 0) {
                    --s.retries_left;
                    // An interval of 20000 us is raised to 100000, one of 500000 is kept.
                    s.next_attempt = now + std::chrono::microseconds(std::max(s.retry_interval_us, shortest_retry_us));
                    trace(ptp_text(handle) + " not accepted; retrying");
                } else {
                    trace(ptp_text(handle) + " refused");
                    s.state = ptp_refused;
                }
            }
            if (s.state == ptp_connecting && s.link.socket == net::invalid_socket && group_confirmed &&
                server_address_known && now >= s.next_attempt) {
                // Each attempt has to wait for its own notice before its input is read as blocks.
                s.notice_received = false;
                open_relay_link(s.link,
                                relay::init(relay::InitType::stream_request, own, wire(s.local_port), s.peer_mac,
                                            wire(s.peer_port)),
                                "ptp connect " + std::to_string(s.local_port) + " -> " + format_mac(s.peer_mac) +
                                    " port " + std::to_string(s.peer_port),
                                now);
            }
        } else if (s.kind != 0) {
            if (s.accept_link_needed) {
                // The accept link gets a single attempt. If no socket comes of it, the stream is
                // disconnected below and not tried again.
                s.accept_link_needed = false;
                if (server_address_known) {
                    open_relay_link(s.link,
                                    relay::init(relay::InitType::accept, own, wire(s.local_port), s.peer_mac,
                                                wire(s.peer_port)),
                                    "ptp accept " + std::to_string(s.local_port) + " <- " + format_mac(s.peer_mac) +
                                        " port " + std::to_string(s.peer_port),
                                    now);
                }
                if (s.link.socket == net::invalid_socket) s.state = ptp_disconnected;
            }
            if (s.link.failed) {
                end_link();
                if (s.state == ptp_established) {
                    forced("stream to " + format_mac(s.peer_mac) + " closed");
                    s.state = ptp_disconnected;
                }
            }
        } else {
            // A listener stays listening while its link is down. Requests found in the last read
            // join the pending queue, and the wait before the next link doubles from 250 ms up to
            // 4 s.
            if (s.link.failed) {
                end_link();
                s.retry_delay_ms =
                    s.retry_delay_ms == 0 ? first_retry_ms : std::min(s.retry_delay_ms * 2, longest_retry_ms);
                s.next_attempt = now + std::chrono::milliseconds(s.retry_delay_ms);
                trace(ptp_text(handle) + " listen link closed; retry in " + std::to_string(s.retry_delay_ms) + " ms");
            }
            if (s.link.socket == net::invalid_socket && group_confirmed && server_address_known &&
                now >= s.next_attempt) {
                open_relay_link(s.link, relay::init(relay::InitType::listen, own, wire(s.local_port), Mac{}, 0),
                                "ptp listen port " + std::to_string(s.local_port), now);
            }
            // Without this, old requests would still count towards the backlog and the waiting
            // number when the guest rarely calls ptp_accept.
            drop_stale_requests(s, now);
        }
        if (s.link.socket != net::invalid_socket) {
            // Worked out anew on each pass: with a buffer of 1000, input pauses at 1000 unread
            // bytes and resumes on the pass after the guest has read at least one below that. A
            // listener is never paused here.
            s.link.input_paused = s.kind != 0 && s.received.size() >= s.buffer_size;
        }
        ++it;
    }
}

}  // namespace zorvik::adhoc
