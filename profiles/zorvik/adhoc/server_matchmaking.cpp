// The control side of the server: logins, groups, scans and chat.
#include <span>
#include <string>

#include "profiles/zorvik/adhoc/ctl.h"
#include "profiles/zorvik/adhoc/server_impl.h"

namespace zorvik::adhoc {

namespace {

// The counter goes back to 1 on reaching this value, so ids run from 1 to 0xFFFFFE and 0 is never
// given out.
constexpr std::uint32_t player_id_wrap = 0xFFFFFF;

}  // namespace

// Works through the frames in `input`, which may hold several or only part of one, and removes the
// finished ones with one erase at the end. `packet` points into `input`, so the methods called
// here must not change that buffer.
void Server::Impl::handle_control_input(ControlConnection& c) {
    std::size_t position = 0;
    while (position < c.input.size() && !c.closed) {
        const ctl::Frame frame = ctl::next_frame(std::span(c.input).subspan(position), true);
        // Before a login only ping and login may arrive.
        if (frame.status == ctl::FrameStatus::unknown_opcode || (!c.logged_in && frame.opcode > 1)) {
            log_player("closing a connection from " + c.host + ": unexpected opcode " + std::to_string(frame.opcode));
            c.closed = true;
            leave_group(c);
            break;
        }
        // A wrong opcode has already closed the connection above, without waiting for the rest of
        // its frame. A partial frame stays at the front of `input` until more bytes arrive.
        if (frame.status == ctl::FrameStatus::incomplete) break;
        const std::uint8_t* packet = c.input.data() + position;
        switch (frame.opcode) {
            case 1:
                // A second login on the same connection is skipped, and its name, MAC and product
                // stay as they were.
                if (!c.logged_in && !handle_login(c, packet)) {
                    c.closed = true;
                    leave_group(c);
                }
                break;
            case 2: join_group(c, ctl::read_group(packet)); break;
            case 3: leave_group(c); break;
            case 4: send_scan_results(c); break;
            case 7: relay_chat(c, packet); break;
            default: break;  // ping: its arrival already counted as activity
        }
        position += frame.size;
    }
    if (!c.closed) c.input.erase(c.input.begin(), c.input.begin() + static_cast<std::ptrdiff_t>(position));
}

// All refusals come before the first change, so a refused login leaves the other players
// untouched. On false the caller closes this connection.
bool Server::Impl::handle_login(ControlConnection& c, const std::uint8_t* packet) {
    const ctl::LoginMessage login = ctl::read_login(packet);
    if (!ctl::valid_login_mac(login.mac) || !ctl::valid_product_code(login.product)) {
        log_player("refused a login from " + c.host + ": bad address or product code");
        return false;
    }
    // A MAC is a player's identity to its group and to the relay: only the
    // same machine may take it over (a reconnect), never another address.
    for (const auto& [key, other] : controls) {
        if (&other != &c && other.logged_in && !other.closed && other.mac == login.mac && other.host != c.host) {
            log_player("refused a login from " + c.host + ": " + format_mac(login.mac) +
                       " is logged in from another address");
            return false;
        }
    }
    // The older connection of the same MAC gives its place to this one.
    std::size_t players_here = 0;
    for (const auto& [key, other] : controls) {
        // The same MAC is left out because its older connection is about to be replaced, so a
        // player can reconnect to a full address. With 15 others this login is the 16th; with 16
        // others it is refused.
        if (&other != &c && other.logged_in && !other.closed && other.host == c.host && other.mac != login.mac) {
            ++players_here;
        }
    }
    if (players_here >= max_players_per_address) {
        log_player("refused a login from " + c.host + ": " + std::to_string(players_here) +
                   " players are logged in from that address");
        return false;
    }
    for (auto& [key, other] : controls) {
        if (&other != &c && other.logged_in && !other.closed && other.mac == login.mac) {
            log_player(other.name + " logged in again; closing the older connection");
            other.closed = true;
            leave_group(other);
        }
    }
    c.logged_in = true;
    c.mac = login.mac;
    c.name = login.nickname.empty() ? format_mac(login.mac) : login.nickname;
    c.product = login.product;
    c.player_id = make_player_id();
    c.logged_in_at = now;
    log_player(c.name + " (" + format_mac(c.mac) + ", " + c.product + ") logged in from " + c.host);
    return true;
}

std::uint32_t Server::Impl::make_player_id() {
    // Ids come from the counter alone: an id made from the player's IPv4
    // address would hand that address to every member of its groups.
    auto in_use = [this](std::uint32_t id) {
        for (const auto& [key, c] : controls) {
            // Closed connections count until they are removed. The one now logging in is already
            // marked `logged_in`, but its id is still 0 and matches no candidate.
            if (c.logged_in && c.player_id == id) return true;
        }
        return false;
    };
    std::uint32_t id = 0;
    do {
        id = next_player_id++;
        if (next_player_id >= player_id_wrap) next_player_id = 1;
    } while (in_use(id));
    return id;
}

// Product P1 and group room give P1, a newline and room, so equal names under different products
// are separate groups.
std::string Server::Impl::group_key(std::string_view product, std::string_view name) {
    std::string key(product);
    key += '\n';
    key += name;
    return key;
}

std::vector<int> Server::Impl::group_members(const std::string& product, const std::string& name,
                                             int leave_out) const {
    std::vector<int> members;
    for (const auto& [key, c] : controls) {
        if (key != leave_out && c.logged_in && !c.closed && c.group == name && c.product == product) {
            members.push_back(key);
        }
    }
    return members;
}

namespace {

int key_of(const std::map<int, ControlConnection>& controls, const ControlConnection& c) {
    for (const auto& [key, other] : controls) {
        if (&other == &c) return key;
    }
    // Keys start at 1, so 0 matches no connection.
    return 0;
}

}  // namespace

void Server::Impl::join_group(ControlConnection& c, const std::string& name) {
    leave_group(c);
    if (c.closed) return;
    const std::string key = group_key(c.product, name);
    auto group = groups.find(key);
    if (group == groups.end()) group = groups.emplace(key, c.mac).first;
    // Copied out of the map, because the entry is erased if dropping a member empties the group;
    // the same value is then put back below.
    const Mac bssid = group->second;
    for (const int member_key : group_members(c.product, name, key_of(controls, c))) {
        ControlConnection& m = controls.at(member_key);
        if (m.closed) continue;  // dropped by a backlog while this join went on
        send_control(m, ctl::peer_joined(c.name, c.mac, c.player_id));
        send_control(c, ctl::peer_joined(m.name, m.mac, m.player_id));
    }
    if (c.closed) return;
    c.group = name;
    // The group may have emptied and gone while members were dropped.
    groups.emplace(key, bssid);
    send_control(c, ctl::joined(bssid));
    log_player(c.name + " joined group " + name);
}

void Server::Impl::leave_group(ControlConnection& c) {
    if (!c.group) return;
    const std::string name = *c.group;
    // Reset before sending, so a nested call for the same connection returns at once.
    c.group.reset();
    // A list made up front, since a send may drop a member and run `leave_group` for it in turn.
    // `send_control` ignores members closed meanwhile, and their entries are still in the map.
    const std::vector<int> members = group_members(c.product, name, key_of(controls, c));
    for (const int member_key : members) send_control(controls.at(member_key), ctl::peer_left(c.player_id));
    if (group_members(c.product, name, 0).empty()) groups.erase(group_key(c.product, name));
    log_player(c.name + " left group " + name);
}

void Server::Impl::send_scan_results(ControlConnection& c) {
    // The newline belongs to the prefix, so product P1 does not match the groups of P12.
    const std::string prefix = c.product + '\n';
    for (const auto& [key, bssid] : groups) {
        if (key.compare(0, prefix.size(), prefix) != 0) continue;
        send_control(c, ctl::scan_result(key.substr(prefix.size()), bssid));
    }
    send_control(c, ctl::opcode_only(ctl::Opcode::scan_end));
}

void Server::Impl::relay_chat(ControlConnection& c, const std::uint8_t* packet) {
    if (!c.group) return;
    const std::string text = ctl::read_chat_text(packet);
    const Bytes message = ctl::chat_message(text, c.name);
    for (const int member_key : group_members(c.product, *c.group, key_of(controls, c))) {
        send_control(controls.at(member_key), message);
    }
}

// Only queues the bytes; `send_all` sends them later. A client with more than 524288 bytes waiting
// is dropped, so `c` may be closed on return and callers that go on using it must check.
void Server::Impl::send_control(ControlConnection& c, const Bytes& bytes) {
    if (c.closed) return;
    c.output.insert(c.output.end(), bytes.begin(), bytes.end());
    if (c.output.size() > server_backlog_limit) {
        log_player(c.name + " is not reading; disconnecting");
        if (!c.closed) {
            // Set before `leave_group`, whose messages come back through this method; the flag is
            // what ends that recursion.
            c.closed = true;
            leave_group(c);
        }
    }
}

const ControlConnection* Server::Impl::player_with(const Mac& mac) const {
    const ControlConnection* found = nullptr;
    for (const auto& [key, c] : controls) {
        // A login closes the older connection of its MAC, so at most one open player matches.
        if (c.logged_in && !c.closed && c.mac == mac) found = &c;
    }
    return found;
}

bool Server::Impl::same_group(const Mac& a, const Mac& b) const {
    const ControlConnection* first = player_with(a);
    const ControlConnection* second = player_with(b);
    // Two players outside any group would compare equal below, so a missing group is ruled out
    // first.
    if (first == nullptr || second == nullptr || !first->group) return false;
    return first->group == second->group && first->product == second->product;
}

void Server::Impl::expire_controls() {
    for (auto& [key, c] : controls) {
        if (c.closed) continue;
        // Any received bytes, a ping included, renew a player's 30 seconds. The 5 seconds before a
        // login run from the accept, so sending bytes slowly does not extend them.
        if (c.logged_in && now - c.last_received_at > idle_timeout) {
            log_player(c.name + " timed out");
            c.closed = true;
            leave_group(c);
        } else if (!c.logged_in && now - c.accepted_at > login_timeout) {
            c.closed = true;
        }
    }
}

}  // namespace zorvik::adhoc
