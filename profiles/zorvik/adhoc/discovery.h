#pragma once

// The process's finder of ad hoc servers on the local network. One thread
// announces the server this process hosts (while asked to), listens for
// other hosts' announcements, keeps those heard in the last five seconds and
// asks typed server addresses whether a server answers there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "profiles/zorvik/adhoc/announcement.h"
#include "profiles/zorvik/adhoc/clock.h"

namespace zorvik::adhoc {

struct FoundHost {
    std::string name;  // control bytes escaped: it came from the network
    std::string product;
    std::uint16_t port = 0;
    std::uint16_t relay_port = 0;
    std::uint32_t players = 0;
    std::uint32_t instance_id = 0;
    std::string address;
    std::int64_t age_ms = 0;

    // The text to store as the server address.
    std::string join_address() const;
};

struct DiscoveryStatus {
    bool announcing = false;
    std::string announce_note;
    std::uint64_t announcements_sent = 0;
    std::uint64_t queries_answered = 0;
    bool listening = false;
    std::string listen_note;
    std::uint64_t announcements_heard = 0;
    std::uint64_t hosts_heard = 0;
};

using AnnouncementSource = std::function<Announcement()>;

class Discovery {
public:
    // The process's service, created (with its thread) on the first call and
    // never destroyed.
    static Discovery& get();
    // A service of its own, on the given clock (tests and benchmarks); its
    // destructor stops the thread.
    explicit Discovery(ClockSource clock);
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    void start_announcing(std::uint16_t port, AnnouncementSource source);
    void stop_announcing();
    void start_listening();
    void query(const std::vector<std::string>& addresses);
    std::vector<FoundHost> hosts() const;
    DiscoveryStatus status() const;
    // Stops the thread for good; must not be called from the source.
    void shutdown();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvik::adhoc
