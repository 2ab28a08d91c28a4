/*
 * Finds hosts on the local network over UDP and makes a local host findable. One background thread
 * owns the sockets: it announces, answers queries, sends queries to typed addresses and records
 * the hosts it hears. The public methods do no network work themselves; they change or copy state
 * under the mutex, and the thread picks changes up at its next pass. A pass copies what it needs
 * under the mutex and then works without it, so network calls and the announcement source do not
 * hold up callers. After shutdown() the thread is not started again.
 */
#include "profiles/zorvik/adhoc/discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/adhoc/local_addresses.h"
#include "profiles/zorvik/adhoc/net.h"
#include "profiles/zorvik/adhoc/relay.h"

namespace zorvik::adhoc {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto heard_lifetime = seconds(5);
// Anyone on the network can announce, with a new instance id each time, so
// the heard hosts are bounded. A host heard within the live span is still
// announcing (every second) and keeps its place; a newcomer takes the place
// of the host heard longest ago only when that one has gone quiet for longer.
constexpr std::size_t heard_capacity = 128;
// Twice the announce interval, so a host that loses a single announcement still keeps its place.
constexpr auto heard_live = seconds(2);
// Has to stay below heard_lifetime, or an entry would be dropped before its address could ever be
// replaced.
constexpr auto keep_first_address = seconds(3);
constexpr auto query_lifetime = seconds(10);
constexpr auto query_interval = seconds(2);
constexpr auto announce_interval = seconds(1);
constexpr auto refresh_interval = seconds(10);
// Also the pace of the thread's loop, and so roughly how long an idle thread takes to notice a
// changed flag or a stop.
constexpr int poll_ms = 100;
// Bounds the work for one socket in a pass, so a flood of datagrams cannot keep the loop from
// announcing or stopping.
constexpr int reads_per_pass = 32;
// One answer per source address and second: a forged query source cannot
// turn the service into an amplifier.
constexpr auto answer_interval = seconds(1);
constexpr std::size_t answer_memory = 1024;

// The low bit is set, so the id is odd and cannot be 0. stop_announcing() adds 2, which keeps it
// odd even when it wraps.
std::uint32_t random_instance_id() {
    std::random_device device;
    return static_cast<std::uint32_t>(device()) | 1u;
}

// The address is in network byte order, as s_addr holds it. Returns invalid_socket if any step
// fails, with the half-made socket closed.
net::Socket open_udp_socket(std::uint32_t address, std::uint16_t port, bool reuse) {
    const net::Socket s = vosk::platform::open_socket(AF_INET, SOCK_DGRAM);
    if (s == net::invalid_socket) return s;
    // SO_REUSEADDR has to be set before bind to have an effect on it. Without SO_BROADCAST the
    // system refuses sends to broadcast addresses. The socket must be non-blocking because
    // receive() reads until nothing is left.
    const bool ok = (!reuse || vosk::platform::set_socket_option(s, SOL_SOCKET, SO_REUSEADDR, 1)) &&
                    vosk::platform::set_socket_option(s, SOL_SOCKET, SO_BROADCAST, 1) &&
                    ::bind(s, net::Address::ipv4_address(address, port).data(), sizeof(sockaddr_in)) == 0 &&
                    net::set_nonblocking(s);
    if (!ok) {
        net::close_socket(s);
        return net::invalid_socket;
    }
    return s;
}

// The result is ignored: UDP promises no delivery anyway, and announcements and queries are
// repeated on their intervals.
void send_datagram(net::Socket s, const Bytes& bytes, std::uint32_t address, std::uint16_t port) {
    const net::Address to = net::Address::ipv4_address(address, port);
    (void)::sendto(s, bytes.data(), bytes.size(), MSG_NOSIGNAL, to.data(), static_cast<socklen_t>(to.length));
}

// Reads like strtoul: leading blanks, then digits up to the first other
// character; no digits give 0. Saturates instead of wrapping.
unsigned long read_decimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\f' || text[i] == '\v')) {
        ++i;
    }
    unsigned long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min<unsigned long>(value * 10 + static_cast<unsigned long>(text[i] - '0'), 1u << 30);
    }
    return value;
}

}  // namespace

// Members down to status are shared and guarded by the mutex, apart from the clock, the thread
// handle and the atomic stop flag. Those below belong to the thread, and the destructor touches
// them only after joining it.
struct Discovery::Impl {
    struct Heard {
        Announcement announcement;
        std::string address;
        SteadyTime last_heard{};
    };

    explicit Impl(ClockSource clock_source) : clock(std::move(clock_source)) {
        // Started in the body, not in the initializer list, because run() uses members declared
        // after the thread, which are not yet initialized while the list is at that point.
        thread = std::thread([this] { run(); });
    }
    ~Impl() {
        stop.store(true);
        // The join comes before the sockets are closed, since the thread may still be polling or
        // reading them.
        if (thread.joinable()) thread.join();
        if (announce_socket != net::invalid_socket) net::close_socket(announce_socket);
        if (listen_socket != net::invalid_socket) net::close_socket(listen_socket);
    }

    net::WinsockSession winsock;
    // Called from the thread and, without the mutex, from query() and hosts(), so a clock handed
    // in has to bear calls from several threads at once.
    ClockSource clock;
    mutable std::mutex mutex;
    std::thread thread;
    std::atomic<bool> stop{false};
    bool shut = false;
    bool announcing = false;
    std::uint16_t hosting_port = 0;
    AnnouncementSource source;
    std::uint32_t instance_id = random_instance_id();
    bool listening = false;
    // Typed addresses and the time each one expires.
    std::map<std::string, SteadyTime> typed;
    // Keyed by instance id, so a host heard through several interfaces or addresses is one entry.
    std::map<std::uint32_t, Heard> heard;
    DiscoveryStatus status;

    // The thread's own.
    net::Socket announce_socket = net::invalid_socket;
    std::uint16_t announce_socket_port = 0;
    net::Socket listen_socket = net::invalid_socket;
    std::vector<LocalInterface> interfaces;
    std::vector<std::uint32_t> joined;
    std::optional<SteadyTime> last_refresh, last_announce, last_queries;
    std::map<std::uint32_t, SteadyTime> answered;

    void run();
    void update_sockets(bool announce, std::uint16_t port, bool listen);
    void refresh_interfaces(SteadyTime now);
    void announce(const Bytes& bytes);
    void receive(net::Socket s, bool answer, const Bytes& announcement, SteadyTime now);
    bool may_answer(std::uint32_t source, SteadyTime now);
    bool forget_quietest_host(SteadyTime now);  // under the mutex
};

// Splits an optional port off the text and looks up the host. "host:5000" gives port 5000, while
// "host", "host:" and "host:70000" give the default port. Text with more than one colon, such as
// an IPv6 literal, is taken whole as the host. Only an IPv4 result is returned, in network byte
// order.
static std::optional<std::uint32_t> resolve_typed_address(const std::string& text, std::uint16_t& port) {
    port = default_control_port;
    std::string host = text;
    if (std::count(text.begin(), text.end(), ':') == 1) {
        const std::size_t colon = text.find(':');
        host = text.substr(0, colon);
        const unsigned long value = read_decimal(std::string_view(text).substr(colon + 1));
        if (value >= 1 && value <= 65535) port = static_cast<std::uint16_t>(value);
    }
    if (host.empty()) return std::nullopt;
    const auto found = vosk::platform::resolve_addresses(host, "0", SOCK_DGRAM);
    for (const auto& r : found) {
        if (r.storage.ss_family == AF_INET) return reinterpret_cast<const sockaddr_in*>(&r.storage)->sin_addr.s_addr;
    }
    return std::nullopt;
}

void Discovery::Impl::run() {
    while (!stop.load()) {
        const SteadyTime now = clock();
        bool announce_now = false;
        bool listen_now = false;
        std::uint16_t port = 0;
        AnnouncementSource copied;
        std::vector<std::string> texts;
        {
            std::lock_guard lock(mutex);
            announce_now = announcing;
            listen_now = listening;
            port = hosting_port;
            copied = source;
            // Expired addresses are dropped here, so queries to one stop about 10 seconds after
            // the last query() that named it.
            for (auto it = typed.begin(); it != typed.end();) {
                if (now <= it->second) {
                    texts.push_back(it->first);
                    ++it;
                } else {
                    it = typed.erase(it);
                }
            }
            std::erase_if(heard, [&](const auto& entry) { return now - entry.second.last_heard > heard_lifetime; });
            status.announcing = announce_now;
            status.hosts_heard = heard.size();
        }
        // Sockets come before the interface refresh: a newly opened listen socket clears
        // last_refresh, so its multicast groups are joined in this same pass.
        update_sockets(announce_now, port, listen_now);
        if ((announce_now || listen_now) && (!last_refresh || now - *last_refresh >= refresh_interval)) {
            refresh_interfaces(now);
        }
        // Encoded on every pass, not just when an announcement is due, because receive() sends the
        // same bytes as the answer to a query. They stay empty while nothing is announced, and
        // then no query is answered.
        Bytes bytes;
        if (announce_now && copied && announce_socket != net::invalid_socket) {
            // Called without the mutex, so the source may take locks of its own or call back into
            // this class. Since it is a copy, it can still run once shortly after
            // stop_announcing() returns, and what it refers to has to live that long.
            Announcement a = copied();
            {
                std::lock_guard lock(mutex);
                // Read under the mutex because stop_announcing() changes it from another thread.
                a.instance_id = instance_id;
            }
            a.port = port;
            a.relay_port = relay_port_for(port);
            bytes = encode_announcement(a);
            if (!last_announce || now - *last_announce >= announce_interval) {
                last_announce = now;
                announce(bytes);
            }
        }
        if (listen_socket != net::invalid_socket && !texts.empty() &&
            (!last_queries || now - *last_queries >= query_interval)) {
            last_queries = now;
            for (const std::string& text : texts) {
                std::uint16_t query_port = 0;
                const auto address = resolve_typed_address(text, query_port);
                // Sent from the listen socket because a host answers to the port a query came
                // from, which brings the answer back to where announcements are read.
                if (address) send_datagram(listen_socket, discovery_query(), *address, query_port);
            }
        }
        pollfd entries[2];
        std::size_t count = 0;
        if (announce_socket != net::invalid_socket) entries[count++] = {announce_socket, POLLIN, 0};
        if (listen_socket != net::invalid_socket) entries[count++] = {listen_socket, POLLIN, 0};
        if (count == 0) {
            // With no socket there is nothing to poll, and without this sleep the loop would spin.
            std::this_thread::sleep_for(milliseconds(poll_ms));
            continue;
        }
        if (net::poll_sockets(entries, count, poll_ms) <= 0) continue;
        // Read again because the poll may have waited, and the ages of heard hosts count from this
        // time.
        const SteadyTime received = clock();
        for (std::size_t i = 0; i < count; ++i) {
            if ((entries[i].revents & POLLIN) == 0) continue;
            const bool is_announce = entries[i].fd == announce_socket;
            receive(entries[i].fd, is_announce, is_announce ? bytes : Bytes{}, received);
        }
    }
}

// Brings the sockets in line with the flags. A socket that could not be opened is tried again on
// the next pass. The listen socket, once open, stays open until Impl is destroyed.
void Discovery::Impl::update_sockets(bool announce_now, std::uint16_t port, bool listen_now) {
    if (announce_socket != net::invalid_socket && (!announce_now || port != announce_socket_port)) {
        net::close_socket(announce_socket);
        announce_socket = net::invalid_socket;
    }
    if (announce_now && announce_socket == net::invalid_socket) {
        std::string note;
        // No address reuse here, so that a port already in use makes the bind fail and the
        // fallback below takes over.
        announce_socket = open_udp_socket(INADDR_ANY, port, false);
        if (announce_socket == net::invalid_socket) {
            // Port 0 lets the system choose a free port. Announcements still go out from there,
            // but queries sent to the hosting port do not reach this socket.
            announce_socket = open_udp_socket(INADDR_ANY, 0, false);
            note = "UDP " + std::to_string(port) + " is taken; typed addresses cannot be checked";
        }
        if (announce_socket != net::invalid_socket) {
            // Holds the port asked for, not the one bound. After a fallback it therefore still
            // equals the hosting port, and the socket is not closed and reopened on every pass.
            announce_socket_port = port;
            // The default of 1 would keep multicast on the local network; 4 lets multicast routers
            // pass it on a few hops.
            net::set_option(announce_socket, IPPROTO_IP, IP_MULTICAST_TTL, 4);
        } else {
            note = "cannot make a UDP socket";
        }
        std::lock_guard lock(mutex);
        status.announce_note = note;
    }
    if (listen_now && listen_socket == net::invalid_socket) {
        listen_socket = open_udp_socket(INADDR_ANY, discovery_port, true);
        if (listen_socket != net::invalid_socket) {
            // Group memberships belong to a socket, so a new one has to join again on every
            // interface.
            joined.clear();
            last_refresh.reset();
        }
        std::lock_guard lock(mutex);
        status.listening = listen_socket != net::invalid_socket;
        status.listen_note = status.listening ? "" : "cannot listen on UDP " + std::to_string(discovery_port);
    }
}

void Discovery::Impl::refresh_interfaces(SteadyTime now) {
    last_refresh = now;
    interfaces = local_interfaces();
    // The interface list is needed for announcing too, so it is refreshed even when there is no
    // socket to join groups with.
    if (listen_socket == net::invalid_socket) return;
    for (const LocalInterface& i : interfaces) {
        if (!i.multicast || std::find(joined.begin(), joined.end(), i.ipv4) != joined.end()) continue;
        ip_mreq request{};
        request.imr_multiaddr.s_addr = htonl(discovery_group);
        request.imr_interface.s_addr = i.ipv4;
        if (::setsockopt(listen_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0) {
            // Recorded only on success, so a failed join is tried again at the next refresh.
            joined.push_back(i.ipv4);
        }
    }
}

void Discovery::Impl::announce(const Bytes& bytes) {
    // Remembers the broadcast addresses already used, so two interfaces on one subnet do not send
    // the same datagram twice.
    std::vector<std::uint32_t> sent{INADDR_BROADCAST};
    send_datagram(announce_socket, bytes, INADDR_BROADCAST, discovery_port);
    for (const LocalInterface& i : interfaces) {
        if (i.broadcast != 0 && std::find(sent.begin(), sent.end(), i.broadcast) == sent.end()) {
            sent.push_back(i.broadcast);
            send_datagram(announce_socket, bytes, i.broadcast, discovery_port);
        }
        if (i.multicast) {
            in_addr out{};
            // Multicast leaves through one interface at a time, so the outgoing one is chosen
            // before each send.
            out.s_addr = i.ipv4;
            (void)::setsockopt(announce_socket, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
            send_datagram(announce_socket, bytes, htonl(discovery_group), discovery_port);
        }
    }
    std::lock_guard lock(mutex);
    ++status.announcements_sent;
    // Replaces an empty note or an earlier interface count, but leaves the warning about a taken
    // port standing.
    if (status.announce_note.empty() || status.announce_note.rfind("on ", 0) == 0) {
        const std::size_t n = interfaces.size();
        status.announce_note = "on " + std::to_string(n) + " interface" + (n == 1 ? "" : "s");
    }
}

// Limits answers by address, whatever the port. A refusal does not restart the interval: of
// queries at 0, 0.4 and 1.1 seconds, the first and third are answered. When 1024 sources were all
// answered within the last second, everyone is refused until some of them age out.
bool Discovery::Impl::may_answer(std::uint32_t from, SteadyTime now) {
    if (answered.size() >= answer_memory) {
        std::erase_if(answered, [&](const auto& entry) { return now - entry.second >= answer_interval; });
        if (answered.size() >= answer_memory) return false;
    }
    const auto it = answered.find(from);
    if (it != answered.end() && now - it->second < answer_interval) return false;
    answered[from] = now;
    return true;
}

// Makes room in a full map. If the quietest host was last heard 1.5 seconds ago nothing is removed
// and the newcomer is turned away; at 2.4 seconds that host is erased. An empty map gives false.
bool Discovery::Impl::forget_quietest_host(SteadyTime now) {
    auto quietest = heard.begin();
    for (auto it = heard.begin(); it != heard.end(); ++it) {
        if (it->second.last_heard < quietest->second.last_heard) quietest = it;
    }
    if (quietest == heard.end() || now - quietest->second.last_heard <= heard_live) return false;
    heard.erase(quietest);
    return true;
}

void Discovery::Impl::receive(net::Socket s, bool answer, const Bytes& announcement, SteadyTime now) {
    for (int read = 0; read < reads_per_pass; ++read) {
        std::uint8_t buffer[discovery_receive_size];
        sockaddr_storage from{};
        socklen_t from_length = sizeof from;
        const long got = ::recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
        // Nothing left to read, an error or an empty datagram ends this round; whatever remains is
        // read on a later pass.
        if (got <= 0) return;
        const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(got));
        const net::Address sender = net::Address::from(from, from_length);
        const DatagramKind kind = classify_datagram(bytes);
        if (kind == DatagramKind::query) {
            // Only the announce socket answers, and only while there is an announcement to send.
            if (!answer || announcement.empty() || sender.family() != AF_INET) continue;
            if (!may_answer(sender.ipv4(), now)) continue;
            (void)::sendto(s, announcement.data(), announcement.size(), MSG_NOSIGNAL, sender.data(),
                           static_cast<socklen_t>(sender.length));
            std::lock_guard lock(mutex);
            ++status.queries_answered;
            continue;
        }
        if (kind != DatagramKind::announcement) continue;
        const Announcement a = decode_announcement(bytes);
        std::string line;
        {
            std::lock_guard lock(mutex);
            ++status.announcements_heard;
            // Our own broadcasts come back to the listen socket. They are counted as heard but not
            // listed.
            if (announcing && a.instance_id == instance_id) continue;
            auto it = heard.find(a.instance_id);
            const bool added = it == heard.end();
            if (added) {
                if (heard.size() >= heard_capacity && !forget_quietest_host(now)) continue;
                it = heard.try_emplace(a.instance_id).first;
            }
            Heard& entry = it->second;
            // A host with several addresses is heard from each of them. The first is kept while
            // announcements keep coming, so the address shown does not flip; after more than 3
            // seconds of silence the next sender's address is taken.
            if (added || now - entry.last_heard > keep_first_address) entry.address = sender.host();
            entry.announcement = a;
            entry.last_heard = now;
            if (added) line = "[adhoc-discovery] heard host \"" + escape_control(a.name) + "\" at " + entry.address;
        }
        // Logged after the mutex is released, and only for a new entry, so repeated announcements
        // do not fill the log.
        if (!line.empty()) Client::log(line, false);
    }
}

// The port is left out when it is the default, which resolve_typed_address() assumes for text
// without one.
std::string FoundHost::join_address() const {
    if (port == default_control_port || port == 0) return address;
    return address + ":" + std::to_string(port);
}

Discovery& Discovery::get() {
    // Never deleted, so its destructor does not run at exit; stopping the thread takes a call to
    // shutdown().
    static Discovery* instance = new Discovery(steady_now);
    return *instance;
}

Discovery::Discovery(ClockSource clock) : impl_(std::make_unique<Impl>(std::move(clock))) {}
Discovery::~Discovery() { shutdown(); }

// May be called again while announcing: the new source replaces the old one, and a new port makes
// the thread reopen its socket.
void Discovery::start_announcing(std::uint16_t port, AnnouncementSource source) {
    std::lock_guard lock(impl_->mutex);
    impl_->announcing = true;
    impl_->hosting_port = port;
    impl_->source = std::move(source);
    impl_->status.announcements_sent = 0;
    impl_->status.queries_answered = 0;
}

void Discovery::stop_announcing() {
    std::lock_guard lock(impl_->mutex);
    impl_->announcing = false;
    impl_->source = nullptr;
    // A new id makes the next hosting a new host to listeners, even those that still hold the old
    // entry.
    impl_->instance_id += 2;
}

void Discovery::start_listening() {
    std::lock_guard lock(impl_->mutex);
    impl_->listening = true;
}

void Discovery::query(const std::vector<std::string>& addresses) {
    const SteadyTime until = impl_->clock() + query_lifetime;
    std::lock_guard lock(impl_->mutex);
    impl_->listening = true;
    for (const std::string& text : addresses) {
        // Asking again for the same text extends its time instead of adding a second entry.
        if (!text.empty()) impl_->typed[text] = until;
    }
}

std::vector<FoundHost> Discovery::hosts() const {
    const SteadyTime now = impl_->clock();
    std::vector<FoundHost> result;
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& [id, entry] : impl_->heard) {
            // receive() lets our own id through while announcing is off, so an entry for it may
            // already be there when hosting starts.
            if (impl_->announcing && id == impl_->instance_id) continue;
            const Announcement& a = entry.announcement;
            FoundHost host;
            host.name = escape_control(a.name);
            host.product = escape_control(a.product);
            host.port = a.port;
            host.relay_port = a.relay_port;
            host.players = a.players;
            host.instance_id = a.instance_id;
            host.address = entry.address;
            host.age_ms = std::chrono::duration_cast<milliseconds>(now - entry.last_heard).count();
            result.push_back(std::move(host));
        }
    }
    // Equal names stay in the map's order of instance ids, so the list does not shuffle between
    // calls.
    std::stable_sort(result.begin(), result.end(), [](const FoundHost& a, const FoundHost& b) { return a.name < b.name; });
    return result;
}

DiscoveryStatus Discovery::status() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->status;
}

void Discovery::shutdown() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->announcing = false;
        impl_->source = nullptr;
        impl_->listening = false;
        // Lets just one caller join the thread; a later call returns without waiting.
        if (impl_->shut) return;
        impl_->shut = true;
    }
    impl_->stop.store(true);
    // Joined without the mutex, which the thread takes during its pass; holding it here would
    // deadlock.
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace zorvik::adhoc
