// Hosting and joining rows of the Network tab. They only start and stop the
// in-game server and join addresses through the session control; what they
// show comes from the server's, discovery's and the client's snapshots.
#include "profiles/zorvik/ui/menu/hosting_rows.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "profiles/zorvik/adhoc/discovery.h"
#include "profiles/zorvik/adhoc/local_addresses.h"
#include "profiles/zorvik/adhoc/server.h"
#include "profiles/zorvik/hle/network/session_control.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/menu/menu_screens.h"
#include "profiles/zorvik/ui/menu/network_texts.h"
#include "profiles/zorvik/ui/text_input.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

constexpr std::uint16_t default_port = 27312;

std::string player_hall(const std::optional<std::string>& group) {
    // One form of hall name on every page: "Hall 1" for VXRAQ000.
    return group ? hall_name(*group) : "not in a hall";
}

void copy_address(const std::string& text) {
    // The row under the address list repeats copied_address(), so it is set only once SDL reports
    // success. A failed copy empties it, so an earlier address is not shown as if it had just been
    // copied.
    if (SDL_SetClipboardText(text.c_str())) {
        copied_address() = text;
    } else {
        copied_address().clear();
        std::printf("[adhoc] could not copy the address: %s\n", SDL_GetError());
    }
}

// The status is taken once, so the player count, the port in the addresses and the player rows of
// one frame agree with each other.
void hosted_rows() {
    const adhoc::ServerStatus status = adhoc_host_status();
    info_row("Hosting", players_text(status.players.size()) +
                            " connected. Everyone now enters the game's online gathering hall and picks the same hall.");
    const std::vector<adhoc::LocalAddress> addresses = adhoc::local_addresses();
    if (addresses.empty()) info_row("Your addresses", "No network is connected");
    for (const adhoc::LocalAddress& a : addresses) {
        const std::string shown = hosted_address_text(a.address, status.port);
        // ImGui takes a row's identity from "###" onward, so the row stays the same one when the
        // port or the network's kind or name changes in the text before it.
        const std::string label = shown + "   " + a.kind + " (" + a.name + ")###address " + a.address;
        if (button_row(label.c_str(),
                       help_row("Copies this address. Players on the same network find you under Join; over a VPN "
                                "without broadcast, such as Tailscale, they type your VPN address there."))) {
            copy_address(shown);
        }
    }
    if (!copied_address().empty()) info_row("Copied", copied_address());
    ImGui::PushID("hosted players");
    for (std::size_t i = 0; i < status.players.size(); ++i) {
        const adhoc::ServerPlayer& player = status.players[i];
        // The index sets apart two players who carry the same name, whose rows would otherwise
        // share an identity.
        ImGui::PushID(static_cast<int>(i));
        info_row(label_name(player.name).c_str(), player.address + "   " + player_hall(player.group));
        ImGui::PopID();
    }
    ImGui::PopID();
    // The identity is that of "Host a session###hosting", so ImGui sees one button whose text
    // changes when hosting starts or stops.
    if (button_row("Stop hosting###hosting",
                   help_row("Stops the server. Everyone in the session is disconnected, as when a connection drops."),
                   palette::warning)) {
        adhoc_host_stop();
        copied_address().clear();
    }
}

// Each join row only fills join_now, and the one adhoc_join() call comes at the end, so a frame
// makes at most one join. Discovery is queried with the recent addresses before its hosts are
// read.
void join_section() {
    adhoc::Discovery& discovery = adhoc::Discovery::get();
    settings::Settings& s = settings::current();
    discovery.start_listening();
    discovery.query(s.recent);
    const std::vector<adhoc::FoundHost> hosts = discovery.hosts();
    const std::vector<JoinRow> rows = join_rows(hosts, s.recent, adhoc_hosting(), s.adhoc, s.server);
    // A session announced on the network is joined only after a yes: anyone
    // on the network can announce one.
    std::optional<std::uint32_t>& pending = join_to_confirm();
    // A question whose session is no longer heard is dropped, or it would stand open again as soon
    // as that session came back. The test of `heard` matters because recent rows carry instance id
    // 0, which could equal a pending id.
    if (pending && std::none_of(rows.begin(), rows.end(), [&](const JoinRow& r) {
            return r.heard && r.instance_id == *pending;
        })) {
        pending.reset();
    }
    std::string join_now;
    bool heard = false;
    for (const JoinRow& row : rows) {
        if (!row.heard) continue;
        heard = true;
        if (button_row(row.label.c_str(),
                       help_row("A session hosted on this network. Joining it takes you out of any other; then enter "
                                "the game's online gathering hall."))) {
            // Replaces a question open on another row. The test below then holds at once, so the
            // yes and cancel rows appear in this same frame.
            pending = row.instance_id;
        }
        if (pending == row.instance_id) {
            const std::string yes = "Yes, join " + row.name + " at " + row.address + "###confirm found";
            if (button_row(yes.c_str(), help_row("Joins this session; its server then carries your ad hoc play."))) {
                join_now = row.address;
                // Runs after the address is kept in join_now; the question is answered and its
                // rows are gone in the next frame.
                pending.reset();
            }
            if (button_row("Cancel###cancel found", help_row("Keeps you where you are."))) pending.reset();
        }
    }
    if (!heard) info_row("On this network", "Looking for hosted sessions\u2026");
    std::string& typed = typed_address();
    if (text_row("join_address", "Address", typed, 100, true, address_character,
                 help_row("The host's address, for a VPN without broadcast such as Tailscale: the host's screen lists "
                          "it. Confirming it joins.")) &&
        !typed.empty()) {
        // The address is copied out before the field is emptied. Confirming an empty field joins
        // nothing.
        join_now = typed;
        typed.clear();
    }
    // A second pass over the same rows, so the recent addresses stand below the Address row and
    // the heard sessions above it.
    for (const JoinRow& row : rows) {
        if (!row.heard && button_row(row.label.c_str(), help_row("A session you joined before."))) {
            join_now = row.address;
        }
    }
    if (!join_now.empty()) adhoc_join(join_now);
}

}  // namespace

// These three references lead into the state menu_screens() holds, so a typed address or an open
// question does not depend on one Menu object.
std::string& copied_address() { return menu_screens().network.copied_address; }

std::string& typed_address() { return menu_screens().network.typed_address; }

std::optional<std::uint32_t>& join_to_confirm() { return menu_screens().network.join_to_confirm; }

std::string hosted_address_text(const std::string& address, std::uint16_t port) {
    // With port 27312 the address "pc" stays "pc"; with 27313 it becomes "pc:27313".
    return port == default_port ? address : address + ":" + std::to_string(port);
}

bool address_character(std::uint32_t c) {
    // Works on code points, so letters outside ASCII are refused, as are spaces, slashes and
    // underscores.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':' || c == '[' || c == ']';
}

std::vector<JoinRow> join_rows(const std::vector<adhoc::FoundHost>& hosts, const std::vector<std::string>& recent,
                               bool hosting, bool adhoc_on, const std::string& server) {
    // Compares the text exactly: "pc" and "pc:27312" count as two addresses. While hosting it is
    // false for every row, whatever the server setting holds.
    const auto joined = [&](const std::string& address) { return !hosting && adhoc_on && server == address; };
    std::vector<JoinRow> rows;
    for (const adhoc::FoundHost& host : hosts) {
        JoinRow row;
        row.address = host.join_address();
        row.heard = true;
        row.instance_id = host.instance_id;
        row.name = label_name(host.name);
        // The instance id is the row's identity, so the row keeps the focus while its player count
        // changes or "Join" turns into "Joined". Instance 7 ends in "###found 7".
        row.label = std::string(joined(row.address) ? "Joined " : "Join ") + row.name + "   " + row.address + ", " +
                    players_text(host.players) + "###found " + std::to_string(host.instance_id);
        rows.push_back(std::move(row));
    }
    for (const std::string& address : recent) {
        // Again an exact match of text, so a recent address written differently from the heard one
        // keeps its own row.
        if (std::any_of(hosts.begin(), hosts.end(), [&](const adhoc::FoundHost& h) { return h.join_address() == address; })) {
            continue;
        }
        JoinRow row;
        row.address = address;
        // With no instance id to go by, the address itself is the identity; the list must not hold
        // the same address twice.
        row.label = std::string(joined(address) ? "Joined " : "Join ") + label_name(address) + "   recent###recent " + address;
        rows.push_back(std::move(row));
    }
    return rows;
}

void hosting_rows() {
    section("Play together");
    if (adhoc_hosting()) {
        hosted_rows();
    } else {
        if (button_row("Host a session###hosting",
                       help_row("Runs a server in this game for the others to join: no other program, and no port "
                                "forwarding on a local network or a VPN. Then everyone enters the game's online "
                                "gathering hall."))) {
            (void)adhoc_host_start();
        }
        // Asked for after the button, whose result is ignored: a failed start is reported through
        // this text.
        const std::string error = adhoc_host_error();
        if (!error.empty()) info_row("Cannot host", error);
    }
    // Shown while hosting too, so a host can still see and join other sessions.
    section("Join a session");
    join_section();
}

}  // namespace zorvik::ui
