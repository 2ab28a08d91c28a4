// The ad hoc server under load on loopback: 100 players spread over
// 127.0.0.1 to 127.0.0.25 in ten groups, each with a datagram link, and
// twenty paired streams. Every iteration each player sends one datagram to
// the next member of its group and every stream carries one block each way;
// the iteration ends when everything has arrived. Reports datagrams per
// second, p50/p99 delivery latency, anything lost, and the server process's
// peak memory. The server runs in a child process so its memory is its own.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "profiles/zorvik/adhoc/ctl.h"
#include "profiles/zorvik/adhoc/relay.h"
#include "profiles/zorvik/adhoc/server.h"

namespace {

using namespace zorvik::adhoc;
using Clock = std::chrono::steady_clock;

// Sets up a full session in stages and then times rounds of traffic through it. A forked child
// runs the server; the parent logs the players in over control connections, opens their relay
// links and pairs the streams, reading the exact reply size where a stage depends on the server
// having acted. In the timed loop a sender thread writes to the sockets while the main thread
// polls the same sockets for what comes back. The expected byte counts in the receivers belong to
// the main thread and decide when a round is over.
constexpr int players = 100;
constexpr int group_size = 10;
constexpr int stream_pairs = 20;
constexpr std::size_t datagram_payload = 256;
constexpr std::size_t block_payload = 4096;
constexpr auto iteration_limit = std::chrono::seconds(10);

// Binds to 127.0.0.source before connecting, so the server sees players from different addresses;
// source 25 becomes 127.0.0.25. The local port stays zero, which lets the system choose one. The
// caller owns the returned descriptor, and -1 means the connect failed.
int connect_from(int source, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F000000u | static_cast<std::uint32_t>(source));
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A stream socket may take only part of the data, so the loop continues from the first unsent
// byte. MSG_NOSIGNAL turns a closed peer into a false return; without it the SIGPIPE would end the
// whole benchmark process.
bool send_all(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const long sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// Discards what it reads, since callers need only the arrival and the size. Each recv is capped at
// the remaining count, which leaves the bytes of a following message in the socket. The
// five-second limit applies to each wait, not to the whole read.
bool read_exact(int fd, std::size_t count) {
    std::uint8_t buffer[4096];
    while (count > 0) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 5000) <= 0) return false;
        const long got = ::recv(fd, buffer, std::min(sizeof(buffer), count), 0);
        if (got <= 0) return false;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

// Player 0 ends in 01 and player 99 in 64 hexadecimal, so each player has a distinct address that
// can be rebuilt from its index alone.
Mac mac_of(int player) { return Mac{0x02, 0x42, 0x00, 0x00, static_cast<std::uint8_t>(player >> 8), static_cast<std::uint8_t>(player + 1)}; }

// A receiving socket with what it still expects this iteration.
struct Receiver {
    int fd = -1;
    // Holds the start of a datagram message whose rest has not arrived; stream receivers leave it
    // empty.
    Bytes pending;
    std::size_t expected = 0;  // bytes still to come this iteration
};

// Sender and receiver threads both read this steady clock in one process, so their stamps can be
// subtracted directly.
std::int64_t stamp() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// VmHWM is the kernel's peak resident size in kB. The process must still be running when this is
// called, because the line is gone once it has exited and the result is then -1.
long peak_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Owns the child process and the write end of its control pipe. The pid stays -1 until a child has
// reported a working server, and the destructor relies on that.
struct ServerProcess {
    pid_t pid = -1;
    std::uint16_t port = 0;
    int control_pipe = -1;

    bool start() {
        std::mt19937 random(std::random_device{}());
        for (int attempt = 0; attempt < 20 && pid < 0; ++attempt) {
            const auto candidate = static_cast<std::uint16_t>(20000 + 2 * (random() % 15000));
            int ready[2], control[2];
            if (::pipe(ready) != 0 || ::pipe(control) != 0) return false;
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(ready[0]);
                ::close(control[1]);
                // Created after the fork, so the memory it allocates counts for the child and not
                // for the benchmark.
                Server server;
                const char ok = server.start({candidate, false}) ? 1 : 0;
                (void)!::write(ready[1], &ok, 1);
                char byte = 0;
                // Returns zero bytes once every write end is closed, which also happens if the
                // parent dies. The child has to close its own copy of that end first, or this read
                // would never finish.
                if (ok) (void)!::read(control[0], &byte, 1);  // until the parent closes
                // Stopped explicitly because _exit runs no destructors; it also skips the exit
                // handlers and buffered output that the fork copied from the parent.
                server.stop();
                ::_exit(0);
            }
            ::close(ready[1]);
            ::close(control[0]);
            char ok = 0;
            // A child that dies before reporting closes the pipe, so the read returns 0 and the
            // attempt counts as failed instead of hanging.
            const bool started = ::read(ready[0], &ok, 1) == 1 && ok == 1;
            ::close(ready[0]);
            if (started) {
                pid = child;
                port = candidate;
                control_pipe = control[1];
            } else {
                ::close(control[1]);
                ::waitpid(child, nullptr, 0);
            }
        }
        return pid > 0;
    }
    ~ServerProcess() {
        // Without a child there is nothing to reap, and waitpid with -1 would wait for any other
        // child. Otherwise the pipe is closed before the wait, since the child exits only after
        // that; the other order would block forever.
        if (pid <= 0) return;
        ::close(control_pipe);
        ::waitpid(pid, nullptr, 0);
    }
};

void BM_AdhocServerLoad(benchmark::State& state) {
    ServerProcess server;
    if (!server.start()) {
        state.SkipWithError("cannot start the server");
        return;
    }
    const std::uint16_t relay_port = relay_port_for(server.port);
    std::vector<int> controls(players), datagram_links(players);
    for (int p = 0; p < players; ++p) {
        const int source = 1 + p % 25;
        controls[p] = connect_from(source, server.port);
        const std::string group = "G" + std::to_string(p / group_size);
        if (controls[p] < 0 || !send_all(controls[p], ctl::login(mac_of(p), "P" + std::to_string(p), "TQRZ04172")) ||
            !send_all(controls[p], ctl::connect(group))) {
            state.SkipWithError("cannot log in");
            return;
        }
    }
    // Every member hears of the others and then of its own join.
    for (int p = 0; p < players; ++p) {
        // The total is the same for the first member, who hears of nine later ones, and for the
        // last, who hears of nine earlier ones. Reading it from every player ensures that all
        // groups are complete before a relay link opens.
        const std::size_t peers = group_size - 1;
        if (!read_exact(controls[p], peers * ctl::server_packet_size(2) + ctl::server_packet_size(6))) {
            state.SkipWithError("joins did not complete");
            return;
        }
    }
    for (int p = 0; p < players; ++p) {
        datagram_links[p] = connect_from(1 + p % 25, relay_port);
        send_all(datagram_links[p], relay::init(relay::InitType::datagram, mac_of(p), 5, Mac{}, 0));
    }
    // Stream pairs: player 2k+1 listens, player 2k requests, both in one group.
    std::vector<int> requests(stream_pairs), accepts(stream_pairs), listeners(stream_pairs);
    for (int k = 0; k < stream_pairs; ++k) {
        // Pairs are neighbours such as 8 and 9 or 10 and 11. They stay within one group because
        // the group size is even.
        const int acceptor = 2 * k + 1;
        listeners[k] = connect_from(1 + acceptor % 25, relay_port);
        send_all(listeners[k], relay::init(relay::InitType::listen, mac_of(acceptor), 7, Mac{}, 0));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // listeners first
    for (int k = 0; k < stream_pairs; ++k) {
        const int requester = 2 * k, acceptor = 2 * k + 1;
        requests[k] = connect_from(1 + requester % 25, relay_port);
        send_all(requests[k], relay::init(relay::InitType::stream_request, mac_of(requester), 9, mac_of(acceptor), 7));
        if (!read_exact(listeners[k], relay::notice_size)) {
            state.SkipWithError("no stream notice");
            return;
        }
        accepts[k] = connect_from(1 + acceptor % 25, relay_port);
        // Mirrors the request: the acceptor names its own port 7 and the requester's port 9. It is
        // sent only after the listener's notice, which shows that the request has reached the
        // relay.
        send_all(accepts[k], relay::init(relay::InitType::accept, mac_of(acceptor), 7, mac_of(requester), 9));
        // Both notices are consumed here, so the timed loop finds only block bytes on these
        // sockets.
        if (!read_exact(requests[k], relay::notice_size) || !read_exact(accepts[k], relay::notice_size)) {
            state.SkipWithError("stream not established");
            return;
        }
    }

    // The order is fixed: indices 0 to 99 are the datagram links by player, then pair k has its
    // requester at 100 + 2k and its acceptor at 101 + 2k. The byte counts and the split between
    // datagrams and streams below depend on it.
    std::vector<Receiver> receivers;
    for (int p = 0; p < players; ++p) receivers.push_back({datagram_links[p], {}, 0});
    for (int k = 0; k < stream_pairs; ++k) {
        receivers.push_back({requests[k], {}, 0});
        receivers.push_back({accepts[k], {}, 0});
    }
    std::vector<std::int64_t> latencies;
    std::int64_t datagrams = 0, lost = 0, stream_bytes = 0;
    Bytes payload(datagram_payload, 0x5A);
    Bytes block;
    // The block begins with its payload length. The resize keeps those four bytes and fills the
    // rest, giving 4100 bytes in each direction.
    wire::put32(block, block_payload);
    block.resize(4 + block_payload, 0x6B);

    for (auto _ : state) {
        // Expected bytes are known before anything is sent; a second thread
        // sends while this one receives, so latency is the relay's alone.
        for (Receiver& r : receivers) r.expected = 0;
        for (int p = 0; p < players; ++p) {
            const int base = p - p % group_size;
            // Each group forms a ring: player 34 sends to 35, and player 39 wraps round to 30.
            // Every player therefore expects exactly one message.
            receivers[static_cast<std::size_t>(base + (p - base + 1) % group_size)].expected +=
                relay::pdp_header_size + datagram_payload;
        }
        for (int k = 0; k < stream_pairs; ++k) {
            receivers[players + 2 * k].expected += block.size();
            receivers[players + 2 * k + 1].expected += block.size();
        }
        std::thread sender([&] {
            Bytes body = payload;
            for (int p = 0; p < players; ++p) {
                const int base = p - p % group_size;
                const int to = base + (p - base + 1) % group_size;
                const std::int64_t now = stamp();
                // The send time travels in the first eight payload bytes, so the receiver needs no
                // table of sent messages.
                std::memcpy(body.data(), &now, sizeof(now));
                Bytes message = relay::pdp_header(mac_of(to), 5, datagram_payload);
                message.insert(message.end(), body.begin(), body.end());
                send_all(datagram_links[p], message);
            }
            for (int k = 0; k < stream_pairs; ++k) {
                send_all(requests[k], block);
                send_all(accepts[k], block);
            }
        });
        const auto give_up = Clock::now() + iteration_limit;
        std::vector<pollfd> entries;
        for (;;) {
            entries.clear();
            std::vector<std::size_t> which;
            for (std::size_t i = 0; i < receivers.size(); ++i) {
                // Finished sockets are left out of the poll set, and an empty set ends the round.
                if (receivers[i].expected > 0) {
                    entries.push_back({receivers[i].fd, POLLIN, 0});
                    which.push_back(i);
                }
            }
            if (entries.empty() || Clock::now() > give_up) break;
            if (::poll(entries.data(), entries.size(), 100) <= 0) continue;
            for (std::size_t e = 0; e < entries.size(); ++e) {
                if ((entries[e].revents & POLLIN) == 0) continue;
                Receiver& r = receivers[which[e]];
                std::uint8_t buffer[16384];
                // The cap at the expected count keeps the subtraction below from wrapping past
                // zero.
                const long got = ::recv(r.fd, buffer, std::min(sizeof(buffer), r.expected), 0);
                if (got <= 0) {
                    r.expected = 0;
                    continue;
                }
                r.expected -= static_cast<std::size_t>(got);
                if (which[e] >= static_cast<std::size_t>(players)) {
                    stream_bytes += got;
                    continue;
                }
                r.pending.insert(r.pending.end(), buffer, buffer + got);
                // TCP keeps no message borders, so a message is measured only when its header and
                // all 256 payload bytes are there.
                while (r.pending.size() >= relay::pdp_header_size + datagram_payload) {
                    std::int64_t sent_at = 0;
                    std::memcpy(&sent_at, r.pending.data() + relay::pdp_header_size, sizeof(sent_at));
                    latencies.push_back(stamp() - sent_at);
                    ++datagrams;
                    r.pending.erase(r.pending.begin(), r.pending.begin() + relay::pdp_header_size + datagram_payload);
                }
            }
        }
        // Joined within the iteration, so no sender from one round can still be writing in the
        // next.
        sender.join();
        for (Receiver& r : receivers) {
            // Counts receivers and not datagrams: one missing byte and a whole missing message
            // both add one.
            if (r.expected > 0) ++lost;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double q) {
        // With 30,000 samples the 0.99 quantile truncates 29699.01 to index 29699; the division
        // turns nanoseconds into microseconds.
        return latencies.empty() ? 0.0
                                 : static_cast<double>(latencies[static_cast<std::size_t>(q * (latencies.size() - 1))]) / 1000.0;
    };
    state.counters["datagrams_per_s"] = benchmark::Counter(static_cast<double>(datagrams), benchmark::Counter::kIsRate);
    state.counters["stream_bytes_per_s"] = benchmark::Counter(static_cast<double>(stream_bytes), benchmark::Counter::kIsRate);
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
    state.counters["lost_receivers"] = static_cast<double>(lost);
    // Read while the child still runs, since the server's destructor ends it only when this
    // function returns.
    state.counters["server_peak_kb"] = static_cast<double>(peak_kb(server.pid));
    for (int fd : controls) ::close(fd);
    for (int fd : datagram_links) ::close(fd);
    for (int k = 0; k < stream_pairs; ++k) {
        ::close(requests[k]);
        ::close(accepts[k]);
        ::close(listeners[k]);
    }
}

// Bounded: a fixed number of rounds, each ending within ten seconds.
BENCHMARK(BM_AdhocServerLoad)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
