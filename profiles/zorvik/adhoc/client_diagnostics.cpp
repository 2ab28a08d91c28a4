// The published diagnostics snapshot and the saved network log.
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/atomic_file.h"
#include "profiles/zorvik/adhoc/client_impl.h"
#include "profiles/zorvik/adhoc/network_log.h"

namespace zorvik::adhoc {

namespace {

// Turns the client's live state into a snapshot and saves that snapshot, together with the network
// log, as a text file. publish reads the fields guarded by the state lock, fills a local
// Diagnostics and moves it into place under diagnostics_mutex. Client::diagnostics copies it out
// under that same mutex, so a reader does not wait for the state lock. save_log takes one such
// copy, formats it with report, appends the log lines and writes the file, so the saved state is
// as old as the last publish call.
const char* stream_kind(std::int32_t kind) {
    switch (kind) {
        case 0: return "PTP listen";
        case 1: return "PTP open";
        default: return "PTP accepted";
    }
}

const char* state_text(ServerState state) {
    switch (state) {
        case ServerState::off: return "off";
        case ServerState::connecting: return "connecting";
        case ServerState::online: return "online";
    }
    // Reached only by a value outside the three cases. The switch has no default, so a compiler
    // that checks enum switches can point out a state added later.
    return "?";
}

// Local time to the second: 21 characters for a four-digit year, well inside the buffer. Two calls
// within one second give the same stamp, which is why save_log also numbers the names.
std::string log_stamp() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[64];
    std::strftime(stamp, sizeof(stamp), "adhoc-%Y%m%d-%H%M%S", &local);
    return stamp;
}

// Copy 1 carries no number, so the names run stamp.log, stamp-2.log, stamp-3.log.
std::string log_file_name(const std::string& stamp, int copy) {
    return copy > 1 ? stamp + "-" + std::to_string(copy) + ".log" : stamp + ".log";
}

std::string report(const Diagnostics& d) {
    std::string out = "Project Vosk ad hoc log\n\n";
    out += "server: " + (d.server.empty() ? std::string("(none)") : d.server) + " -> " +
           (d.server_address.empty() ? std::string("-") : d.server_address) + "\n";
    out += std::string("state: ") + state_text(d.state) + ", failed attempts " + std::to_string(d.failed_attempts) +
           ", reconnects " + std::to_string(d.reconnects) +
           ", last error: " + (d.last_error.empty() ? std::string("-") : d.last_error) + "\n";
    out += "me: " + format_mac(d.mac) + " \"" + escape_control(d.nickname) + "\" " + escape_control(d.product) + "\n";
    if (d.round_trip_ms) out += "round trip: " + std::to_string(*d.round_trip_ms) + " ms\n";
    // A joined group comes first, then the target of a join still under way, then a dash when
    // there is neither.
    out += "group: " +
           (d.group ? escape_control(*d.group) : d.joining ? escape_control(*d.joining) + " (joining)" : std::string("-")) +
           "\n";
    for (const PeerSummary& p : d.peers) {
        out += "peer: " + format_mac(p.mac) + " \"" + escape_control(p.nickname) + "\" in group " +
               std::to_string(p.in_group_ms) + " ms, heard " +
               (p.heard_ms ? std::to_string(*p.heard_ms) + " ms ago" : std::string("never")) + "\n";
    }
    for (const SocketSummary& s : d.sockets) {
        out += "socket " + std::to_string(s.id) + ": " + s.kind + " port " + std::to_string(s.port) + " " + s.state;
        if (s.has_peer) out += " peer " + format_mac(s.peer_mac) + " port " + std::to_string(s.peer_port);
        out += "\n";
    }
    // The blank line at the end separates the report from the log lines that save_log appends.
    out += "traffic: in " + std::to_string(d.packets_in) + " packets / " + std::to_string(d.bytes_in) + " bytes, out " +
           std::to_string(d.packets_out) + " packets / " + std::to_string(d.bytes_out) + " bytes; dropped " +
           std::to_string(d.dropped) + ", timeouts " + std::to_string(d.timeouts) + "\n\n";
    return out;
}

}  // namespace

// The caller must hold the state lock; the only mutex taken here is diagnostics_mutex. The rates
// are averages over the time since the previous call.
void Client::Impl::publish(SteadyTime now) {
    Diagnostics d;
    d.active = active;
    d.server = identity.server;
    d.nickname = identity.nickname;
    d.mac = identity.mac;
    d.product = identity.product;
    d.failed_attempts = failed_attempts;
    d.reconnects = reconnects;
    d.last_error = last_error;
    // An inactive client or an empty server name gives off, even if logged_in is still set.
    d.state = !active || identity.server.empty() ? ServerState::off
              : logged_in                        ? ServerState::online
                                                 : ServerState::connecting;
    // Without a connected control link the address stays empty and report prints a dash.
    if (server_address_known && ctl.connected) d.server_address = server_address.describe();
    if (logged_in_since) d.online_ms = ms_between(*logged_in_since, now);
    d.round_trip_ms = ctl_rtt_ms();
    if (join_target) {
        if (joined) {
            d.group = join_target;
        } else {
            d.joining = join_target;
        }
    }
    if (group_lost_at) d.group_lost_ms = ms_between(*group_lost_at, now);
    const std::uint64_t now_ms = steady_ms(now);
    for (const auto& [mac, entry] : peers) {
        // Both times are unsigned, so the test keeps a seen_ms ahead of now from wrapping to a
        // huge age: seen 1200 and now 1000 give 0, seen 1000 and now 1200 give 200.
        PeerSummary p{mac, entry.nickname, now_ms > entry.seen_ms ? now_ms - entry.seen_ms : 0, std::nullopt};
        if (const auto heard = last_heard.find(mac); heard != last_heard.end()) {
            p.heard_ms = ms_between(heard->second, now);
        }
        d.peers.push_back(std::move(p));
    }
    for (const auto& [handle, s] : pdp) {
        // A closed socket stays in the map until the next maintenance pass erases it; until then
        // it is left out of both the list and the counts.
        if (s.closing) continue;
        SocketSummary summary;
        summary.kind = "PDP";
        summary.id = static_cast<std::uint32_t>(handle);
        summary.port = s.port;
        summary.linked = s.link.connected;
        // Links are opened only once the group is confirmed, so before that the socket is waiting
        // for the group and not for the relay.
        summary.state = summary.linked ? "linked" : group_confirmed ? "linking" : "waiting for a group";
        ++d.open_sockets;
        if (summary.linked) ++d.linked_sockets;
        d.sockets.push_back(std::move(summary));
    }
    for (const auto& [handle, s] : ptp) {
        if (s.closing) continue;
        SocketSummary summary;
        summary.kind = stream_kind(s.kind);
        summary.id = static_cast<std::uint32_t>(handle);
        summary.port = s.local_port;
        summary.linked = s.link.connected;
        if (s.kind != 0) {
            summary.has_peer = true;
            summary.peer_mac = s.peer_mac;
            summary.peer_port = s.peer_port;
        }
        switch (s.state) {
            case ptp_listening:
                summary.state = summary.linked ? "listening" : "linking";
                if (!s.pending.empty()) summary.state += ", " + std::to_string(s.pending.size()) + " waiting";
                break;
            case ptp_connecting: summary.state = "connecting"; break;
            case ptp_established: summary.state = "established"; break;
            case ptp_refused: summary.state = "refused"; break;
            default: summary.state = "disconnected"; break;
        }
        // Refused and disconnected streams keep their line in the list until they are closed, but
        // do not count as open.
        if (s.state == ptp_listening || s.state == ptp_connecting || s.state == ptp_established) {
            ++d.open_sockets;
            if (summary.linked) ++d.linked_sockets;
        }
        d.sockets.push_back(std::move(summary));
    }
    d.packets_in = packets_in;
    d.packets_out = packets_out;
    d.bytes_in = bytes_in;
    d.bytes_out = bytes_out;
    d.dropped = dropped;
    d.timeouts = timeouts;
    // The first call has no earlier sample, and a clock that has not moved would divide by zero;
    // in both cases no rates are set.
    if (last_publish != SteadyTime{} && now > last_publish) {
        const double seconds = std::chrono::duration<double>(now - last_publish).count();
        const auto rate = [&](std::uint64_t value, std::uint64_t previous) {
            // Adding 0.5 before the cast rounds to nearest: 11 packets in 3 s give 3.67 and become
            // 4, while 10 give 3.33 and become 3.
            return static_cast<std::uint64_t>(static_cast<double>(value - previous) / seconds + 0.5);
        };
        d.packets_in_per_s = rate(packets_in, previous_packets_in);
        d.packets_out_per_s = rate(packets_out, previous_packets_out);
        d.bytes_in_per_s = rate(bytes_in, previous_bytes_in);
        d.bytes_out_per_s = rate(bytes_out, previous_bytes_out);
    }
    // These samples are stored even when no rate was computed, and only after the rates have used
    // the old ones.
    last_publish = now;
    previous_packets_in = packets_in;
    previous_packets_out = packets_out;
    previous_bytes_in = bytes_in;
    previous_bytes_out = bytes_out;
    // The snapshot is finished before the lock is taken, so readers wait only for one move.
    std::lock_guard lock(diagnostics_mutex);
    diagnostics = std::move(d);
}

Diagnostics Client::diagnostics() const {
    std::lock_guard lock(impl_->diagnostics_mutex);
    return impl_->diagnostics;
}

std::string Client::save_log(const std::string& folder) const {
    // The copy is complete and the mutex released before any disk work starts.
    const Diagnostics snapshot = diagnostics();
    const std::vector<std::string> lines = network_log_lines();
    const std::filesystem::path dir(folder);
    // The error_code overload does not throw. The code is not examined here; the result of the
    // write below decides what the caller gets.
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const std::string stamp = log_stamp();
    std::filesystem::path path = dir / log_file_name(stamp, 1);
    // Up to -99; when even that exists it is overwritten.
    for (int copy = 2; copy <= 99 && std::filesystem::exists(path, error); ++copy) {
        // Each pass tests the last candidate and moves on if it exists. With stamp.log present and
        // stamp-2.log free, the first pass picks -2 and the second stops there.
        path = dir / log_file_name(stamp, copy);
    }
    std::string text = report(snapshot);
    for (const std::string& line : lines) text += line + "\n";
    // An empty string tells the caller that nothing was saved; otherwise the path used is
    // returned.
    if (!vosk::platform::write_file_atomic(path, text)) return {};
    return path.string();
}

}  // namespace zorvik::adhoc
