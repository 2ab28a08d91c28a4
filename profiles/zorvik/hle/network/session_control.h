#pragma once

// Session control for the menus, pacing and the exit path: which server the
// client uses, the in-game server announced on the local network, joining a
// session by address, and the shut-down of all of it at exit.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "profiles/zorvik/adhoc/announcement.h"
#include "profiles/zorvik/adhoc/server.h"

namespace zorvik {

struct HostSession {
    std::mutex mutex;  // held while the server starts or stops and the error is read
    adhoc::Server server;
    std::string error;                // of the last failed adhoc_host_start
    std::atomic<std::uint16_t> port{0};  // hosted TCP port; 0 when not hosting
};

// The process's session, created on first use and never destroyed.
HostSession& host_session();

void adhoc_apply_settings(bool force);
bool adhoc_session_active();
bool adhoc_host_start();
void adhoc_host_stop();
adhoc::ServerStatus adhoc_host_status();
std::string adhoc_host_error();
bool adhoc_hosting();
void adhoc_join(const std::string& address);
void adhoc_shutdown();

// The announcement of the in-game server; runs on the discovery thread.
adhoc::Announcement hosted_announcement();
// Publishes the player's name for hosted_announcement; the emulation thread
// calls it whenever the nickname settings may have changed.
void adhoc_publish_player_name();

}  // namespace zorvik
