// The client's side of the control channel: connect, login, keep-alive,
// loss and reconnect, groups held through short losses, scans and chat.
#include <algorithm>

#include "profiles/zorvik/adhoc/client_impl.h"
#include "profiles/zorvik/adhoc/ctl.h"

namespace zorvik::adhoc {

namespace {

constexpr auto join_timeout = std::chrono::seconds(15);
constexpr auto scan_timeout = std::chrono::seconds(15);
// While this runs, joined stays true, so a short connection loss is not reported to the game.
constexpr auto group_grace = std::chrono::seconds(10);
// Also how long a login must hold before it counts as settled when the server stays silent.
constexpr auto ping_interval = std::chrono::seconds(2);

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string connect_text(const std::string& name) { return "connect " + quoted(name); }

}  // namespace

// The result arrives as an event: failed at once when offline, joined at once when already in that
// group, otherwise whichever maintain_ctl or handle_ctl_packet queues later. Without a login
// nothing is sent here; on_logged_in sends the request from join_target.
void Client::join(const std::string& name) {
    Impl& m = *impl_;
    Impl::Lock lock(m);
    const SteadyTime now = m.now();
    if (!m.active || m.identity.server.empty()) {
        m.events.push_back(CtlEvent::failed);
        return;
    }
    if (m.joined) {
        if (m.join_target == name) {
            m.events.push_back(CtlEvent::joined);
            return;
        }
        // The old group must be left before the connect request for the new one is queued.
        if (m.logged_in) m.send_ctl(ctl::opcode_only(ctl::Opcode::disconnect), "disconnect");
    }
    m.joined = false;
    m.clear_group_state();
    m.close_relay_links(true);
    m.join_target = name;
    m.join_started = now;
    m.group_lost_at.reset();
    if (m.logged_in) m.send_ctl(ctl::connect(name), connect_text(name));
}

// Unlike disconnect_now(), this queues no event, since the caller asked to leave. The disconnect
// message goes first because it depends on join_target still being set.
void Client::leave() {
    Impl& m = *impl_;
    Impl::Lock lock(m);
    if (m.logged_in && m.join_target) m.send_ctl(ctl::opcode_only(ctl::Opcode::disconnect), "disconnect");
    if (m.join_target) {
        m.forced("left group " + *m.join_target);
        m.join_target.reset();
    }
    m.join_started.reset();
    m.group_lost_at.reset();
    m.joined = false;
    m.clear_group_state();
    m.close_relay_links(true);
}

void Client::scan() {
    Impl& m = *impl_;
    Impl::Lock lock(m);
    if (!m.active || m.identity.server.empty()) {
        m.events.push_back(CtlEvent::failed);
        return;
    }
    m.scan_wanted = true;
    m.scan_started = m.now();
    // Results gather in pending_scan, so scan_results() keeps returning the previous list until
    // the new one is complete.
    m.pending_scan.clear();
    if (m.logged_in) {
        m.send_ctl(ctl::opcode_only(ctl::Opcode::scan), "scan");
        m.scan_sent = true;
    } else {
        // on_logged_in sends the request after the next login. The 15 seconds of scan_timeout
        // already count from now, connected or not.
        m.scan_sent = false;
    }
}

std::vector<GroupInfo> Client::scan_results() const {
    Impl::Lock lock(*impl_);
    return impl_->scan_results;
}

std::vector<Peer> Client::peers() const {
    Impl::Lock lock(*impl_);
    std::vector<Peer> out;
    // Entries can arrive before the join is confirmed; they stay hidden until then.
    if (!impl_->joined) return out;
    for (const auto& [mac, entry] : impl_->peers) out.push_back({entry.mac, entry.nickname, entry.seen_ms});
    return out;
}

std::optional<GroupInfo> Client::group() const {
    Impl::Lock lock(*impl_);
    const Impl& m = *impl_;
    if (!m.joined) return std::nullopt;
    if (m.group) return m.group;
    // After a reconnect, on_logged_in clears group while joined still holds. Until the server
    // answers, the name comes from join_target and the address is all zeros.
    if (m.join_target) return GroupInfo{*m.join_target, Mac{}};
    return std::nullopt;
}

bool Client::in_group() const {
    Impl::Lock lock(*impl_);
    return impl_->joined;
}

void Client::disconnect_now() {
    Impl& m = *impl_;
    Impl::Lock lock(m);
    if (!m.joined && !m.join_target) return;
    m.forced("disconnecting from the group, as asked");
    if (m.logged_in) m.send_ctl(ctl::opcode_only(ctl::Opcode::disconnect), "disconnect");
    // Queues group_lost if the group was joined, so the game sees the same event as after a real
    // loss.
    m.lose_group_for_good();
}

// Queues the message for run() to flush and drops it when there is no socket. The caller holds the
// state lock.
void Client::Impl::send_ctl(const Bytes& message, const std::string& text) {
    if (ctl.socket == net::invalid_socket) return;
    ctl.output.insert(ctl.output.end(), message.begin(), message.end());
    trace("ctl > " + text);
}

// Called once per pass of run() with the state lock held. The order matters: requests and timeouts
// are settled first, then a failed link, then the live connection, and a new connection is opened
// last.
void Client::Impl::maintain_ctl(SteadyTime now) {
    std::vector<std::string> lines;
    {
        std::lock_guard chat_lock(chat_mutex);
        lines.swap(chat_out);
    }
    // The queue was emptied above in any case, so chat written outside a confirmed group is
    // dropped rather than sent later.
    if (logged_in && group_confirmed) {
        for (const std::string& line : lines) {
            if (ctl.socket == net::invalid_socket) break;
            // Cut to 63 bytes so the 64-byte field always ends in a zero.
            const Bytes message = ctl::chat_message(std::string_view(line).substr(0, ctl::chat_width - 1), "");
            // Sends the opcode byte and the 64-byte text field, 65 bytes in all, and leaves off
            // the rest of the built message.
            ctl.output.insert(ctl.output.end(), message.begin(), message.begin() + 1 + ctl::chat_width);
            trace("ctl > chat");
        }
    }
    // Must stand before the active test, because stop() clears active and still relies on this to
    // close the socket.
    if (drop_ctl) {
        drop_ctl = false;
        ctl.reset();
    }
    if (!active || identity.server.empty()) return;
    if (reconnect_requested) {
        reconnect_requested = false;
        if (ctl.socket != net::invalid_socket) {
            forced("reconnecting now, as asked");
            on_ctl_lost("reconnect requested", now);
        }
        // on_ctl_lost has just set a wait, so it is cleared after that call. With addresses empty,
        // the next pass of run() resolves the name again.
        backoff_ms = 0;
        next_attempt = now;
        addresses.clear();
    }
    // Also runs out while offline, so a join asked for without a connection fails after 15 seconds
    // too. Clearing join_target makes handle_ctl_packet ignore an answer that comes late.
    if (join_started && !joined && now - *join_started > join_timeout) {
        forced("could not join group " + join_target.value_or("?") + ": the server did not answer");
        events.push_back(CtlEvent::failed);
        if (logged_in && join_target) send_ctl(ctl::opcode_only(ctl::Opcode::disconnect), "disconnect");
        join_target.reset();
        join_started.reset();
        clear_group_state();
    }
    if (scan_wanted && scan_started && now - *scan_started > scan_timeout) {
        forced("scan failed: the server did not answer");
        events.push_back(CtlEvent::failed);
        scan_wanted = false;
        scan_sent = false;
        scan_started.reset();
    }
    if (group_lost_at && now - *group_lost_at > group_grace) lose_group_for_good();

    if (ctl.failed) {
        ctl.failed = false;
        // Packets received before the link failed still count. They are handled before the failure
        // is counted, as they may settle the login and reset failed_attempts.
        if (!ctl.input.empty()) handle_ctl_input(now);
        ++failed_attempts;
        // Moves to the next address and wraps around: with three addresses, index 2 is followed by
        // 0.
        address_index = addresses.empty() ? 0 : (address_index + 1) % addresses.size();
        on_ctl_lost(logged_in ? "closed" : "could not connect", now);
        if (failed_attempts == 1 || failed_attempts % 10 == 0) {
            forced("cannot reach the ad hoc server " + identity.server + " (attempt " +
                   std::to_string(failed_attempts) + ")");
        }
        return;
    }
    if (ctl.socket != net::invalid_socket) {
        // The login counts as done once it is queued, without waiting for a reply; login_settled
        // records whether it has held.
        if (ctl.connected && !logged_in) {
            send_ctl(ctl::login(identity.mac, identity.nickname, identity.product),
                     "login " + format_mac(identity.mac) + " " + quoted(identity.nickname) + " " + identity.product);
            on_logged_in(now);
        }
        if (!logged_in) return;
        // The wait is reset here rather than at login. A server that accepts connections and drops
        // them straight away therefore meets growing pauses instead of a rapid loop.
        if (!login_settled && logged_in_since && now - *logged_in_since >= ping_interval) {
            login_settled = true;
            backoff_ms = 0;
            failed_attempts = 0;
        }
        if (now - last_ping >= ping_interval) {
            last_ping = now;
            const Bytes ping = ctl::opcode_only(ctl::Opcode::ping);
            // Appended directly instead of through send_ctl, which would add a trace line every
            // two seconds.
            ctl.output.insert(ctl.output.end(), ping.begin(), ping.end());
        }
        if (scan_wanted && !scan_sent) {
            pending_scan.clear();
            send_ctl(ctl::opcode_only(ctl::Opcode::scan), "scan");
            scan_sent = true;
        }
        return;
    }
    if (!resolving && now >= next_attempt && !addresses.empty()) {
        const net::Address& address = addresses[address_index % addresses.size()];
        trace("connecting to " + address.describe());
        if (ctl.connect(address, now)) {
            // relay_address() builds on this, so relay links go to the same host as the control
            // connection.
            server_address = address;
            server_address_known = true;
        }
    }
}

void Client::Impl::on_logged_in(SteadyTime now) {
    logged_in = true;
    logged_in_since = now;
    login_settled = false;
    last_ping = now;
    forced("logged in to " + (server_address_known ? server_address.describe() : std::string("?")) + " as " +
           quoted(identity.nickname) + " " + format_mac(identity.mac));
    // Covers both a join asked for while offline and a group held through a loss. joined is left
    // alone, so in the second case the game sees no break.
    if (join_target) {
        clear_group_state();
        send_ctl(ctl::connect(*join_target), connect_text(*join_target));
    }
    if (scan_wanted) {
        pending_scan.clear();
        send_ctl(ctl::opcode_only(ctl::Opcode::scan), "scan");
        scan_sent = true;
    }
}

// Every path here ends with the control link reset and a new wait set. The log line tests
// logged_in and the socket, so it must come before both are cleared.
void Client::Impl::on_ctl_lost(const std::string& reason, SteadyTime now) {
    last_error = reason;
    logged_in_since.reset();
    if (logged_in) ++reconnects;
    if (logged_in || ctl.socket != net::invalid_socket) forced("lost the server connection: " + reason);
    ctl.reset();
    logged_in = false;
    scan_sent = false;
    const std::uint64_t wait = set_backoff(now);
    trace("reconnecting in " + std::to_string(wait) + " ms");
    // The grace period starts at the first loss. If the connection drops again 6 seconds later,
    // before the group is rejoined, 4 seconds remain rather than a fresh 10.
    if ((group_confirmed || joined) && !group_lost_at) group_lost_at = now;
    group_confirmed = false;
    close_relay_links(true);
}

// Handles the complete frames and keeps a partial one for later. If 10 bytes hold a frame of 7 and
// the start of another, used ends at 7 and 3 bytes stay.
void Client::Impl::handle_ctl_input(SteadyTime now) {
    std::size_t used = 0;
    while (used < ctl.input.size()) {
        const std::span<const std::uint8_t> rest(ctl.input.data() + used, ctl.input.size() - used);
        const ctl::Frame frame = ctl::next_frame(rest, false);
        if (frame.status == ctl::FrameStatus::incomplete) break;
        // The length of an unknown frame cannot be told, so the next frame cannot be found and the
        // connection is given up. The early return also skips the erase below, which would run
        // past the cleared input.
        if (frame.status == ctl::FrameStatus::unknown_opcode) {
            forced("the server sent an unknown adhocctl opcode " + std::to_string(frame.opcode) + "; reconnecting");
            ctl.input.clear();
            on_ctl_lost("protocol error", now);
            return;
        }
        handle_ctl_packet(frame.opcode, rest.data(), now);
        used += frame.size;
    }
    if (used > 0 && logged_in && !login_settled) {
        // The server answered: the login holds.
        login_settled = true;
        backoff_ms = 0;
        failed_attempts = 0;
    }
    ctl.input.erase(ctl.input.begin(), ctl.input.begin() + static_cast<std::ptrdiff_t>(used));
}

// Expects a whole frame at bytes, as next_frame has established, and the state lock held.
void Client::Impl::handle_ctl_packet(std::uint8_t opcode, const std::uint8_t* bytes, SteadyTime now) {
    switch (opcode) {
        case 2: {
            const ctl::PeerMessage peer = ctl::read_peer(bytes);
            trace("ctl < connect peer " + format_mac(peer.mac) + " " + quoted(peer.nickname) + " id " +
                  std::to_string(peer.id));
            // The server may list this client among the peers; it must not appear as its own peer.
            if (peer.mac == identity.mac) return;
            if (!peers.contains(peer.mac)) forced("peer joined: " + peer.nickname);
            // A peer announced again gets its new id and time, without a second log line.
            peers[peer.mac] = PeerEntry{peer.mac, peer.nickname, steady_ms(now), peer.id};
            return;
        }
        case 3: {
            const std::uint32_t id = ctl::read_peer_left(bytes);
            trace("ctl < disconnect peer id " + std::to_string(id));
            // Peers are keyed by address but the packet carries an id, hence the search. An id
            // that is not found changes nothing.
            for (auto it = peers.begin(); it != peers.end(); ++it) {
                if (it->second.id == id) {
                    forced("peer left: " + it->second.nickname);
                    peers.erase(it);
                    break;
                }
            }
            return;
        }
        case 4: {
            const ctl::ScanResultMessage result = ctl::read_scan_result(bytes);
            trace("ctl < scan result " + quoted(result.group) + " host " + format_mac(result.bssid));
            pending_scan.push_back({result.group, result.bssid});
            return;
        }
        case 5:
            trace("ctl < scan complete, " + std::to_string(pending_scan.size()) + " groups");
            // The finished list replaces the old one in one step. It is stored even if the scan
            // has timed out, but then no event is queued.
            scan_results = std::exchange(pending_scan, {});
            if (scan_wanted) events.push_back(CtlEvent::scan_complete);
            scan_wanted = false;
            scan_sent = false;
            scan_started.reset();
            return;
        case 6: {
            const Mac bssid = ctl::read_joined(bytes);
            trace("ctl < connect bssid " + format_mac(bssid));
            // No target means the join was given up by leave() or a timeout, so the late answer is
            // ignored.
            if (!join_target) return;
            group_confirmed = true;
            group = GroupInfo{*join_target, bssid};
            join_started.reset();
            if (group_lost_at) {
                forced("rejoined group " + *join_target + " after reconnecting");
                group_lost_at.reset();
            }
            // After a reconnect the game still counts itself as joined, so a second joined event
            // is not queued.
            if (joined) return;
            forced("joined group " + *join_target);
            joined = true;
            events.push_back(CtlEvent::joined);
            return;
        }
        case 7: {
            const ctl::ChatMessage chat = ctl::read_chat_message(bytes);
            trace("ctl < chat from " + chat.sender);
            // The state lock is already held here, which fixes the order: state lock first, then
            // chat_mutex.
            std::lock_guard chat_lock(chat_mutex);
            chat_in.push_back({chat.sender, chat.text});
            return;
        }
        default:
            return;
    }
}

void Client::Impl::lose_group_for_good() {
    forced("the group is lost; reporting a disconnect to the game");
    join_target.reset();
    join_started.reset();
    group_lost_at.reset();
    // A join still pending has nothing to lose, so it ends without this event. The test must come
    // before joined is cleared.
    if (joined) events.push_back(CtlEvent::group_lost);
    joined = false;
    clear_group_state();
    close_relay_links(true);
}

// Forgets what the server said about the group but leaves joined and join_target to the caller.
// That split lets on_logged_in refresh the peers of a group the game still holds.
void Client::Impl::clear_group_state() {
    group_confirmed = false;
    group.reset();
    peers.clear();
}

}  // namespace zorvik::adhoc
