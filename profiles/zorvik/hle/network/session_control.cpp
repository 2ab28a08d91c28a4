/*
 * Starts, stops and announces the in-game ad hoc server, and points the client at the right
 * session when hosting or the settings change. A start or stop changes the server, its
 * announcements and the port together under the session mutex, then reapplies the client settings
 * once the lock is released. Joining an address ends hosting first. The discovery thread calls
 * back for each announcement and reads a name published earlier, so callers must publish it again
 * after a change.
 */
#include "profiles/zorvik/hle/network/session_control.h"

#include <algorithm>

#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/adhoc/discovery.h"
#include "profiles/zorvik/hle/network/net_identity.h"
#include "profiles/zorvik/hle/network/net_module.h"
#include "profiles/zorvik/hle/network/net_state.h"
#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik {
namespace {

constexpr const char* disc_id = "TQRZ04172";
// Joining keeps this many addresses, newest first.
constexpr std::size_t recent_kept = 5;

// The player's name as the emulation thread last published it: the
// discovery thread never reads the settings record itself.
struct PublishedName {
    std::mutex mutex;
    std::string name;
};

PublishedName& published_name() {
    // Allocated and not deleted, so the discovery thread can still lock it while statics are being
    // destroyed at exit.
    static PublishedName* name = new PublishedName;
    return *name;
}

// An overridden setting must not be replaced by the menus; the callers test this before they write
// a key.
bool forced(const char* key) { return settings::overridden_by(key) != nullptr; }

}  // namespace

HostSession& host_session() {
    static HostSession* session = [] {
        auto* created = new HostSession;
        // Reads the port without taking the session mutex, and gives 0 whenever the server is not
        // running.
        adhoc_hosted_port_source() = [created] { return created->server.running() ? created->port.load() : 0; };
        return created;
    }();
    return *session;
}

void adhoc_publish_player_name() {
    // Built before the lock is taken, so the discovery thread waits for no more than a move.
    std::string name = adhoc_player_name();
    PublishedName& published = published_name();
    std::lock_guard lock(published.mutex);
    published.name = std::move(name);
}

adhoc::Announcement hosted_announcement() {
    adhoc::Announcement a;
    {
        PublishedName& published = published_name();
        std::lock_guard lock(published.mutex);
        a.name = published.name;
    }
    a.product = disc_id;
    // Does not take the session mutex, which adhoc_host_stop holds while it stops the
    // announcements.
    a.players = static_cast<std::uint32_t>(host_session().server.status().players.size());
    return a;
}

void adhoc_apply_settings(bool force) {
    adhoc_publish_player_name();
    if (!net_state().ctl_init) return;
    // Without force, a client that is already on, with ad hoc enabled and an address set, is left
    // undisturbed.
    if (force || !settings::current().adhoc || adhoc_server_address().empty() ||
        adhoc::Client::get().server_state() == adhoc::ServerState::off) {
        adhoc_start_client();
    }
}

bool adhoc_session_active() {
    if (adhoc_hosting()) return true;
    adhoc::Client& client = adhoc::Client::get();
    if (client.in_group()) return true;
    const adhoc::Diagnostics diagnostics = client.diagnostics();
    // A join in progress or a group just lost still counts as a session.
    return diagnostics.joining.has_value() || diagnostics.group_lost_ms.has_value();
}

bool adhoc_host_start() {
    HostSession& session = host_session();
    adhoc_publish_player_name();
    std::uint16_t port = 0;
    {
        std::lock_guard lock(session.mutex);
        if (session.server.running()) return true;
        adhoc::ServerConfig config;
        config.port = static_cast<std::uint16_t>(settings::current().host_port);
        config.log_to_console = false;
        if (!session.server.start(config)) {
            session.error = session.server.status().error;
            return false;
        }
        session.error.clear();
        port = config.port;
        session.port = port;
        // Announced after the server has started, so a failed start is not advertised.
        adhoc::Discovery::get().start_announcing(port, hosted_announcement);
    }
    if (!settings::current().adhoc && !forced("network.adhoc")) {
        settings::current().adhoc = true;
        settings::save_in_background();
    }
    adhoc::Client::log("[adhoc] hosting a session", true);
    // Forced, because a running client would otherwise keep the server it had before hosting
    // began.
    adhoc_apply_settings(true);
    return true;
}

void adhoc_host_stop() {
    HostSession& session = host_session();
    {
        std::lock_guard lock(session.mutex);
        if (!session.server.running()) return;
        // Announcements end before the server does, so no player is invited to a stopped one.
        adhoc::Discovery::get().stop_announcing();
        session.server.stop();
        session.port = 0;
    }
    adhoc::Client::log("[adhoc] stopped hosting", true);
    adhoc_apply_settings(true);
}

adhoc::ServerStatus adhoc_host_status() { return host_session().server.status(); }

std::string adhoc_host_error() {
    HostSession& session = host_session();
    std::lock_guard lock(session.mutex);
    return session.error;
}

bool adhoc_hosting() { return host_session().server.running(); }

void adhoc_join(const std::string& address) {
    if (address.empty()) return;
    HostSession& session = host_session();
    {
        std::lock_guard lock(session.mutex);
        if (session.server.running()) {
            adhoc::Discovery::get().stop_announcing();
            session.server.stop();
            session.port = 0;
        }
    }
    settings::Settings& s = settings::current();
    if (!forced("network.server")) s.server = address;
    if (!forced("network.adhoc")) s.adhoc = true;
    // Erasing first moves a known address to the front instead of listing it twice: joining C with
    // A, B, C, D, E gives C, A, B, D, E, while joining F gives F, A, B, C, D.
    std::erase(s.recent, address);
    s.recent.insert(s.recent.begin(), address);
    if (s.recent.size() > recent_kept) s.recent.resize(recent_kept);
    settings::save_in_background();
    adhoc::Client::log("[adhoc] joining the session at " + address, true);
    adhoc_apply_settings(true);
}

void adhoc_shutdown() {
    HostSession& session = host_session();
    {
        std::lock_guard lock(session.mutex);
        // Discovery goes first because its callback reads the server's status; the client follows
        // once the lock is released.
        adhoc::Discovery::get().shutdown();
        session.server.stop();
        session.port = 0;
    }
    adhoc::Client::get().shutdown();
}

}  // namespace zorvik
