/*
 * Runs the client's network thread and the calls that start, stop and query it. Callers change
 * shared state under state_mutex and return; the thread picks the changes up on its next pass,
 * polls the sockets with the mutex released, then takes it again to handle what arrived. Resolving
 * the server name also happens unlocked, and a generation counter discards answers that belong to
 * an earlier start(). Log lines collect in pending_log while the mutex is held and are written
 * once it is free.
 */
#include "profiles/zorvik/adhoc/client.h"

#include <algorithm>

#include "profiles/zorvik/adhoc/client_impl.h"
#include "profiles/zorvik/adhoc/network_log.h"
#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik::adhoc {

namespace {

// Output queued by another thread during the poll waits for the next pass, so this also bounds the
// usual sending delay.
constexpr int poll_timeout_ms = 2;
constexpr auto publish_interval = std::chrono::milliseconds(250);

}  // namespace

// The const_cast lets const queries such as server_state() lock the mutex and drain pending_log
// too.
Client::Impl::Lock::Lock(const Impl& impl) : impl_(const_cast<Impl&>(impl)), lock_(impl_.state_mutex) {}

// The lines are swapped out while the mutex is still held and written after it is released, so
// slow logging does not hold up the other threads.
Client::Impl::Lock::~Lock() {
    std::vector<std::pair<std::string, bool>> lines;
    lines.swap(impl_.pending_log);
    lock_.unlock();
    for (const auto& [text, force] : lines) network_log(text, force);
}

// Like trace(), this appends to pending_log and so needs the state lock held. The flag reaches
// network_log as its force argument.
void Client::Impl::forced(std::string message) { pending_log.emplace_back("[adhoc] " + std::move(message), true); }

void Client::Impl::trace(std::string message) {
    pending_log.emplace_back("[adhoc-net] " + std::move(message), false);
}

// Empty functions in the options are replaced by the defaults. The thread starts in the body, when
// the members that run() uses are already constructed.
Client::Impl::Impl(ClientOptions options)
    : clock(options.clock ? std::move(options.clock) : ClockSource(steady_now)),
      port_offset(options.port_offset ? std::move(options.port_offset)
                                      : std::function<std::uint32_t()>(
                                            [] { return settings::current().port_offset; })),
      resolve(options.resolve ? std::move(options.resolve) : net::resolve_server) {
    thread = std::thread([this] { run(); });
}

Client::Impl::~Impl() {
    // A thread cannot join itself, so if this runs on the client thread it is detached instead.
    // Destroying a std::thread that is still joinable would end the process.
    stop.store(true);
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    if (thread.joinable()) thread.detach();
}

Client& Client::get() {
    // Never destroyed: shutdown() ends the thread at exit, and callers on
    // other threads may still reach the client while statics are torn down.
    static Client* const client = new Client(ClientOptions{});
    return *client;
}

Client::Client(ClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Client::~Client() { shutdown(); }

void Client::start(const Identity& identity) {
    Impl& m = *impl_;
    Impl::Lock lock(m);
    // Starting again with the same identity keeps the present connection and group.
    if (m.active && identity == m.identity) return;
    const SteadyTime now = m.now();
    m.logged_in = false;
    // Closing the control socket is left to maintain_ctl on the client thread, which may be
    // polling that socket at this moment without the lock.
    m.drop_ctl = true;
    m.identity = identity;
    m.active = true;
    // A name lookup still running for the previous identity sees the changed number and drops its
    // result.
    ++m.generation;
    m.addresses.clear();
    m.server_address_known = false;
    m.backoff_ms = 0;
    m.next_attempt = now;
    m.failed_attempts = 0;
    // The event depends on the old value of joined, so it is queued before the flag is cleared.
    if (m.joined) m.events.push_back(CtlEvent::group_lost);
    m.joined = false;
    m.join_target.reset();
    m.join_started.reset();
    m.group_lost_at.reset();
    m.clear_group_state();
    m.close_relay_links(true);
    if (identity.server.empty()) {
        m.forced("no ad hoc server is configured; ad hoc play is offline");
    } else {
        m.forced("using ad hoc server " + identity.server);
    }
}

// The caller holds the state lock. Events not yet taken are discarded, so a stopped client reports
// nothing more from the old session.
void Client::Impl::stop_locked() {
    if (!active) return;
    logged_in = false;
    drop_ctl = true;
    active = false;
    join_target.reset();
    join_started.reset();
    group_lost_at.reset();
    joined = false;
    scan_wanted = false;
    clear_group_state();
    // Entries are marked rather than erased, because run() keeps pointers to their links while it
    // polls unlocked.
    for (auto& [id, socket] : pdp) socket.closing = true;
    for (auto& [id, socket] : ptp) socket.closing = true;
    events.clear();
    trace("stopped");
}

void Client::stop() {
    Impl::Lock lock(*impl_);
    impl_->stop_locked();
}

void Client::shutdown() {
    try {
        stop();
        impl_->stop.exchange(true);
        // The wait lasts until run() next tests the stop flag, which can take as long as a name
        // lookup in progress. A second call finds the thread no longer joinable and skips the
        // join.
        if (impl_->thread.joinable() && impl_->thread.get_id() != std::this_thread::get_id()) impl_->thread.join();
    } catch (...) {
        // Called at exit: nothing is left to report to.
    }
}

void Client::reconnect_now() {
    Impl::Lock lock(*impl_);
    impl_->reconnect_requested = true;
}

void Client::note_timeout() {
    Impl::Lock lock(*impl_);
    ++impl_->timeouts;
}

ServerState Client::server_state() const {
    Impl::Lock lock(*impl_);
    if (!impl_->active || impl_->identity.server.empty()) return ServerState::off;
    return impl_->logged_in ? ServerState::online : ServerState::connecting;
}

std::vector<CtlEvent> Client::take_events() {
    Impl::Lock lock(*impl_);
    // Hands the queue over and leaves it empty, so an event is delivered once.
    return std::exchange(impl_->events, {});
}

void Client::send_chat(const std::string& text) {
    if (text.empty()) return;
    // Chat has its own mutex. The client thread takes it while holding the state lock, so code
    // holding chat_mutex must not ask for the state lock.
    std::lock_guard lock(impl_->chat_mutex);
    impl_->chat_out.push_back(text);
}

std::vector<Client::ChatLine> Client::take_chat() {
    std::lock_guard lock(impl_->chat_mutex);
    return std::exchange(impl_->chat_in, {});
}

void Client::log(const std::string& text, bool force) { network_log(text, force); }
bool Client::tracing() { return adhoc::tracing(); }
void Client::set_tracing(bool on) { adhoc::set_tracing(on); }

// From 0 the wait becomes backoff_min_ms, then doubles with each call up to backoff_max_ms.
std::uint64_t Client::Impl::set_backoff(SteadyTime now) {
    backoff_ms = backoff_ms == 0 ? backoff_min_ms : std::min(backoff_ms * 2, backoff_max_ms);
    next_attempt = now + std::chrono::milliseconds(backoff_ms);
    return backoff_ms;
}

net::Address Client::Impl::relay_address() const { return server_address.with_port(relay_port); }

void Client::Impl::open_relay_link(Link& link, Bytes init_record, const std::string& text, SteadyTime now) {
    if (!link.connect(relay_address(), now)) return;
    // The init record replaces the link's output, so it goes out ahead of any data queued later.
    link.output = std::move(init_record);
    trace("relay > init " + text);
}

void Client::Impl::run() {
    struct Polled {
        Link* link;
        net::Socket socket;
    };
    // The vectors live outside the loop so their storage is reused from pass to pass. They stay
    // parallel: entries[i] and polled[i] describe the same link.
    std::vector<net::PollEntry> entries;
    std::vector<Polled> polled;
    for (;;) {
        if (stop.load()) {
            Lock lock(*this);
            ctl.reset();
            for (auto& [id, socket] : pdp) socket.link.reset();
            for (auto& [id, socket] : ptp) socket.link.reset();
            return;
        }
        bool resolution_due = false;
        std::string server_text;
        std::uint64_t resolution_generation = 0;
        entries.clear();
        polled.clear();
        {
            Lock lock(*this);
            const SteadyTime now = clock();
            // Setting resolving under the lock claims the lookup, and maintain_ctl does not
            // connect while it is set.
            if (active && !identity.server.empty() && addresses.empty() && !resolving && now >= next_attempt) {
                resolving = true;
                resolution_due = true;
                server_text = identity.server;
                resolution_generation = generation;
            }
            maintain_ctl(now);
            maintain_datagrams(now);
            maintain_streams(now);
            auto add = [&](Link& link) {
                if (link.socket == net::invalid_socket) return;
                link.flush(now);
                // flush() can close the socket, so it is tested again before being polled.
                if (link.socket == net::invalid_socket) return;
                entries.push_back({link.socket, link.poll_interest(), 0});
                polled.push_back({&link, link.socket});
            };
            add(ctl);
            for (auto& [id, socket] : pdp) add(socket.link);
            for (auto& [id, socket] : ptp) add(socket.link);
        }
        if (resolution_due) {
            const ServerAddress address = parse_server_address(server_text);
            {
                Lock lock(*this);
                relay_port = relay_port_for(address.port);
                trace("resolving " + address.host);
            }
            // The lookup may block for long, so it runs without the lock.
            std::vector<net::Address> found = resolve(address.host, address.port);
            Lock lock(*this);
            resolving = false;
            // If start() ran meanwhile the result is dropped, and a later pass resolves the new
            // server.
            if (generation == resolution_generation) {
                if (found.empty()) {
                    ++failed_attempts;
                    // Logs failures 1, 10, 20 and so on, so a long outage does not fill the log.
                    if (failed_attempts == 1 || failed_attempts % 10 == 0) {
                        forced("cannot resolve the ad hoc server " + address.host);
                    }
                    set_backoff(clock());
                } else {
                    addresses = std::move(found);
                    address_index = 0;
                }
            }
            continue;
        }
        const int ready = net::poll_sockets(entries.data(), entries.size(), poll_timeout_ms);
        Lock lock(*this);
        const SteadyTime now = clock();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Another thread may have closed or replaced the socket during the poll; its events
            // would then belong to the old one.
            if (polled[i].link->socket != polled[i].socket) continue;
            // Links are pumped even after a timeout or a failed poll, but then without events, as
            // revents would mean nothing.
            polled[i].link->pump(ready > 0 ? entries[i].revents : 0, now);
        }
        if (!ctl.input.empty()) handle_ctl_input(now);
        for (auto& [id, socket] : pdp) {
            if (!socket.link.input.empty()) read_datagrams(id, socket, now);
        }
        for (auto& [id, socket] : ptp) {
            if (!socket.link.input.empty()) read_stream(id, socket, now);
        }
        // A default last_publish marks the first pass, which publishes at once.
        if (last_publish == SteadyTime{} || now - last_publish >= publish_interval) publish(now);
    }
}

}  // namespace zorvik::adhoc
