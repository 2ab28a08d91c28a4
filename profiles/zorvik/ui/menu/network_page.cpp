// The Network tab: hosting and joining, ad hoc play and its server, chat,
// the halls on the server and the live state of the client, the in-game
// server and discovery. It has no network logic of its own: it reads the
// snapshots those publish and calls the session control, none of which
// waits for the network.
#include <imgui.h>

#include <cstdio>
#include <iostream>

#include "platform/text_helpers.h"
#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/adhoc/discovery.h"
#include "profiles/zorvik/adhoc/server.h"
#include "profiles/zorvik/adhoc/status_page.h"
#include "profiles/zorvik/adhoc/wire.h"
#include "profiles/zorvik/hle/network/session_control.h"
#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/layer.h"
#include "profiles/zorvik/ui/menu/hosting_rows.h"
#include "profiles/zorvik/ui/menu/menu_pages.h"
#include "profiles/zorvik/ui/menu/menu_screens.h"
#include "profiles/zorvik/ui/menu/network_overlay.h"
#include "profiles/zorvik/ui/menu/network_page.h"
#include "profiles/zorvik/ui/menu/network_texts.h"
#include "profiles/zorvik/ui/text_input.h"
#include "profiles/zorvik/ui/widgets.h"

namespace zorvik::ui {

namespace {

// Used here only in the discovery text; changing it changes the number shown.
constexpr std::uint16_t discovery_port = 27314;

// Printable ASCII from ! to ~, without the space, so a blank cannot get into the server name.
bool server_character(std::uint32_t c) { return c >= 0x21 && c <= 0x7E; }

std::string& menu_chat_line() { return menu_screens().network.chat_line; }

// Common end of every edit of the ad hoc settings on this page: the change is marked for the
// settings, then handed to the session control.
void apply() {
    settings::mark_changed();
    adhoc_apply_settings(false);
}

void ad_hoc_rows(const adhoc::Diagnostics& d) {
    settings::Settings& s = settings::current();
    section("Ad hoc play");
    if (toggle_row("Ad hoc play", s.adhoc,
                   setting_options("network.adhoc",
                                   "Multiplayer with other players. Off, the game says the wireless switch is off. "
                                   "Turning it off in a gathering hall leaves it."))) {
        // The row only reports the press; the value is flipped here, and the row shows the new one
        // from the next frame.
        s.adhoc = !s.adhoc;
        apply();
    }
    if (text_row("server", "Server", s.server, 100, true, server_character,
                 setting_options("network.server",
                                 "The session or PSP ad hoc server the game goes on line with: host name or address, "
                                 "host:port if it is not on 27312. Joining fills it in; for a public server, type its "
                                 "name. Applies the next time the game goes on line."))) {
        apply();
    }
    std::string& chat = menu_chat_line();
    // The text lives in the screens' state, so a half-typed line survives leaving the tab.
    // Confirming an empty line sends nothing.
    if (text_row("chat", "Chat", chat, 63, false, printable_ascii,
                 help_row("Sends the line to the players in your hall. Their lines show at the bottom left of the "
                          "game.")) &&
        !chat.empty()) {
        adhoc::Client::get().send_chat(chat);
        // Puts the player's own line into the local history, under the nickname from the client's
        // snapshot or "Me" when that is empty. The text is cleared only after both uses.
        add_chat_line(d.nickname.empty() ? "Me" : d.nickname, chat);
        chat.clear();
    }
    if (text_row("nickname", "Nickname", s.nickname, 32, true, printable_ascii,
                 setting_options("network.nickname",
                                 "The name other players and the server see. Empty: the hunter name. Applies the next "
                                 "time the game goes on line."))) {
        apply();
    }
}

void hall_rows(const adhoc::Diagnostics& d) {
    const settings::Settings& s = settings::current();
    // The section is for somebody else's server: it is left out while hosting, with no server set
    // or with ad hoc play off.
    if (adhoc_hosting() || s.server.empty() || !s.adhoc) return;
    section("Halls on the server");
    const adhoc::ServerHalls halls = adhoc::server_halls(halls_host(s.server), "VXRAQ");
    // The order of the tests matters: an empty list means that nobody is there only once an answer
    // is ready and carries no error.
    if (!halls.ready) {
        info_row("Halls", "Asking the server...");
    } else if (!halls.error.empty()) {
        info_row("Halls", "Not available: " + halls.error);
    } else if (halls.halls.empty()) {
        info_row("Halls", "Nobody is in a hall right now");
    } else {
        for (std::size_t i = 0; i < halls.halls.size(); ++i) {
            const adhoc::HallInfo& hall = halls.halls[i];
            // The index keeps rows apart for Dear ImGui when two halls have the same label.
            ImGui::PushID(static_cast<int>(i));
            info_row(label_name(hall_label(hall.name, d)).c_str(), hall_value(hall.user_count, hall.users));
            ImGui::PopID();
        }
    }
}

void status_rows(const adhoc::Diagnostics& d) {
    section("Status");
    info_row("Connection", connection_text(d));
    if (adhoc_hosting()) {
        const adhoc::ServerStatus st = adhoc_host_status();
        info_row("Server", "TCP " + std::to_string(st.port) + " and " + std::to_string(st.relay_port) + ", up " +
                               duration_text(st.uptime_ms) + ", " + players_text(st.players.size()) + ", " +
                               std::to_string(st.groups) + " halls, " + std::to_string(st.relay_connections) +
                               " relay connections, " + std::to_string(st.streams) + " streams");
        info_row("Relayed", std::to_string(st.packets_relayed) + " packets (" + bytes_text(st.bytes_relayed) + "), " +
                                std::to_string(st.datagrams_dropped) + " datagrams dropped");
    }
    adhoc::Discovery& discovery = adhoc::Discovery::get();
    const adhoc::DiscoveryStatus ds = discovery.status();
    const std::vector<adhoc::FoundHost> hosts = discovery.hosts();
    // The announcement is built only while announcing; otherwise the name is empty and the text
    // does not use it.
    info_row("Discovery", discovery_text(ds, hosts.size(), ds.announcing ? hosted_announcement().name : ""));
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const adhoc::FoundHost& h = hosts[i];
        ImGui::PushID(static_cast<int>(i));
        // A negative age is shown as zero, so a host never appears to be heard in the future.
        info_row(("Host " + label_name(h.name)).c_str(), h.join_address() + ", " + players_text(h.players) + ", " + h.product +
                                                 ", heard " + duration_text(h.age_ms > 0 ? h.age_ms : 0) + " ago");
        ImGui::PopID();
    }
    if (!d.server_address.empty()) info_row("Server address", d.server_address);
    // Comes from the settings rather than the snapshot, so it shows while the client is off; the
    // nickname beside it is the client's.
    const std::string& mac = settings::current().mac;
    info_row("You", (mac.empty() ? std::string("address made up on first use") : mac) +
                        (d.nickname.empty() ? std::string() : "   " + d.nickname));
    info_row("Group", group_text(d));
    // The peers and the sockets both count from 0, as the hosts above do. A named scope around
    // each list keeps peer 0, socket 0 and host 0 from sharing an identifier.
    ImGui::PushID("peers");
    for (std::size_t i = 0; i < d.peers.size(); ++i) {
        const adhoc::PeerSummary& p = d.peers[i];
        ImGui::PushID(static_cast<int>(i));
        const std::string label = p.nickname.empty() ? std::string("Player") : label_name(p.nickname);
        info_row(label.c_str(), peer_value(p));
        ImGui::PopID();
    }
    ImGui::PopID();
    ImGui::PushID("sockets");
    for (std::size_t i = 0; i < d.sockets.size(); ++i) {
        const adhoc::SocketSummary& k = d.sockets[i];
        ImGui::PushID(static_cast<int>(i));
        info_row((k.kind + " " + std::to_string(k.port)).c_str(), socket_value(k));
        ImGui::PopID();
    }
    ImGui::PopID();
    // Without open sockets the row would read "0 of 0 up", so it is left out.
    if (d.open_sockets != 0) {
        info_row("Relay links", std::to_string(d.linked_sockets) + " of " + std::to_string(d.open_sockets) + " up");
    }
    info_row("Per second", traffic_text(d.packets_in_per_s, d.packets_out_per_s, d.bytes_in_per_s, d.bytes_out_per_s));
    info_row("Since start", traffic_text(d.packets_in, d.packets_out, d.bytes_in, d.bytes_out));
    info_row("Problems", std::to_string(d.dropped) + " datagrams dropped, " + std::to_string(d.timeouts) +
                             " calls timed out, " + std::to_string(d.reconnects) + " reconnections");
}

// Writes the client's log to the data folder and keeps the outcome, a path or a failure text, for
// the page to show in later frames.
void save_network_log() {
    std::filesystem::path folder;
    try {
        folder = install::user_data_directory() / "logs";
    } catch (...) {
        // Without a data directory the log goes to a logs folder relative to the working
        // directory, so a failed lookup does not prevent saving.
        folder = "logs";
    }
    const std::string path = adhoc::Client::get().save_log(folder.string());
    std::string& message = network_log_message();
    // An empty path is how the client reports that nothing was written; the message then names the
    // folder tried.
    message = !path.empty() ? path : "Could not write to " + path_to_utf8(folder);
    std::cout << "[adhoc] network log: " << message << '\n' << std::flush;
}

void troubleshooting_rows(const adhoc::Diagnostics& d) {
    section("Troubleshooting");
    // A reference to the value the overlay itself uses, so the flip takes effect directly. It is
    // not one of the settings, and so apply is not called.
    bool& overlay = network_overlay_shown();
    if (toggle_row("Network overlay", overlay,
                   help_row("A small panel over the game with the connection, the group and the traffic."))) {
        overlay = !overlay;
    }
    // The state is asked of the client each time and not copied here, so the row also shows
    // tracing that was switched on elsewhere.
    if (toggle_row("Log every call and packet", adhoc::Client::tracing(),
                   help_row("The same as ZORVIK_TRACE_ADHOC=1: every ad hoc call and packet header goes to the console "
                            "and to the network log. Busy; for finding a problem."))) {
        adhoc::Client::set_tracing(!adhoc::Client::tracing());
    }
    if (button_row("Save network log",
                   help_row("Writes the recent network log and this page's state to a file in the data folder's logs "
                            "folder, to send with a problem report."))) {
        save_network_log();
    }
    if (!network_log_message().empty()) info_row("Saved", network_log_message());
    RowOptions reconnect = help_row(
        "Drop the server connection and connect again at once. The group is joined again; a quest in progress may "
        "end, as when a connection drops.");
    // With the client off there is no connection to drop, so the button is disabled.
    reconnect.disabled = d.state == adhoc::ServerState::off;
    if (button_row("Reconnect now", reconnect)) adhoc::Client::get().reconnect_now();
    RowOptions leave =
        help_row("Leave the group as if the other players were lost. The game shows its own disconnection message.");
    // Stays available while joining, so that a join in progress can be given up before there is a
    // group.
    leave.disabled = !d.group && !d.joining;
    if (button_row("Disconnect", leave, palette::warning)) adhoc::Client::get().disconnect_now();
    ImGui::Dummy({0, Layer::get().font_size() * 0.5f});
    if (button_row("Restore network defaults", help_row("Ad hoc play off and no server. Your address stays."))) {
        restore_network_defaults();
    }
}

}  // namespace

std::string& network_log_message() { return menu_screens().network.log_message; }

// Cuts the port off a server setting: "name:27312" gives "name", and "[x:y]:27312" gives "x:y".
std::string halls_host(const std::string& server) {
    // A bracketed address is the address inside the brackets, as the client
    // reads it; the status page is asked on that address.
    if (!server.empty() && server.front() == '[') {
        const std::size_t close = server.find(']');
        // Without a closing bracket everything after the opening one is taken.
        return close == std::string::npos ? server.substr(1) : server.substr(1, close - 1);
    }
    // With no colon, find returns npos and the whole text is kept.
    return server.substr(0, server.find(':'));
}

// The time is optional: a peer that is known but has sent nothing yet reads "not heard yet" rather
// than zero.
std::string peer_value(const adhoc::PeerSummary& peer) {
    return adhoc::format_mac(peer.mac) + "   " +
           (peer.heard_ms ? "heard " + duration_text(*peer.heard_ms) + " ago" : std::string("not heard yet"));
}

std::string socket_value(const adhoc::SocketSummary& socket) {
    std::string value = socket.state;
    // The peer's address and port are added only when the socket has one; otherwise the state
    // stands alone.
    if (socket.has_peer) value += "   " + adhoc::format_mac(socket.peer_mac) + " port " + std::to_string(socket.peer_port);
    return value;
}

std::string hall_label(const std::string& group, const adhoc::Diagnostics& d) {
    // Compares the raw group name and not the displayed hall name, so the mark follows the group
    // itself. The optional is tested before it is read, so outside a group no hall is marked.
    return hall_name(group) + (d.group && *d.group == group ? " (yours)" : "");
}

std::string hall_value(std::uint64_t players, const std::vector<std::string>& names) {
    std::string text = players_text(players);
    // Four players fill a hall. With 4 players and the names A and B, the count is followed by ",
    // full:  A, B"; the count and the names are separate inputs and need not agree.
    if (players >= 4) text += ", full";
    if (!names.empty()) {
        text += ":  ";
        for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    }
    return text;
}

// Two independent parts: listening or the reason for not listening, then the announcing part if
// there is one. Two hosts heard while announcing X, with 5 sent and 1 answered, gives "Listening
// on UDP 27314, 2 hosts heard; announcing X, 5 sent, 1 queries answered".
std::string discovery_text(const adhoc::DiscoveryStatus& status, std::size_t hosts_heard, const std::string& announced) {
    std::string text;
    if (status.listening) {
        text = "Listening on UDP " + std::to_string(discovery_port) + ", " + std::to_string(hosts_heard) + " hosts heard";
    } else {
        text = status.listen_note.empty() ? "Not listening" : status.listen_note;
    }
    if (status.announcing) {
        text += "; announcing " + announced + ", " + std::to_string(status.announcements_sent) + " sent, " +
                std::to_string(status.queries_answered) + " queries answered";
    }
    return text;
}

void restore_network_defaults() {
    settings::Settings& s = settings::current();
    const settings::Settings& d = settings::defaults();
    // A setting that is overridden keeps its current value; each of the three is tested on its
    // own, so the others are still restored.
    if (!settings::overridden_by("network.adhoc")) s.adhoc = d.adhoc;
    if (!settings::overridden_by("network.server")) s.server = d.server;
    if (!settings::overridden_by("network.nickname")) s.nickname = d.nickname;
    // Once, after all three, so the session control never sees a half-restored set. The player's
    // address is not touched.
    apply();
}

void network_page(Menu&) {
    // One snapshot serves all the sections that need it, so they agree with each other within a
    // frame. It is taken before the rows run, so what a button changes in the client shows from
    // the next frame on.
    const adhoc::Diagnostics d = adhoc::Client::get().diagnostics();
    hosting_rows();
    ad_hoc_rows(d);
    hall_rows(d);
    status_rows(d);
    troubleshooting_rows(d);
}

}  // namespace zorvik::ui
