// The server's relay side over loopback: init records, datagram routing and
// limits, stream pairing and forwarding, and the links it refuses.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "profiles/zorvik/adhoc/ctl.h"
#include "profiles/zorvik/adhoc/relay.h"
#include "profiles/zorvik/adhoc/server_impl.h"
#include "tests/profiles/zorvik/adhoc/adhoc_test_support.h"

namespace zorvik::adhoc {
namespace {

using namespace testing;
using std::chrono::milliseconds;
using relay::InitType;

const Mac zero_mac{};

Bytes datagram(const Mac& to, std::uint16_t port, const Bytes& payload) {
    return join({relay::pdp_header(to, port, static_cast<std::uint32_t>(payload.size())), payload});
}

Bytes block(const Bytes& data) {
    Bytes out;
    wire::put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// This process's resident memory in bytes.
std::size_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

// Sends copies of `record` while the socket takes them at once; returns the
// bytes taken, the last copy possibly cut short.
std::size_t send_while_taken(int fd, const Bytes& record, std::size_t most) {
    std::size_t total = 0;
    while (total < most) {
        const long sent = ::send(fd, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent <= 0) break;
        total += static_cast<std::size_t>(sent);
        if (static_cast<std::size_t>(sent) < record.size()) break;
    }
    return total;
}

class AdhocServerRelay : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // A logged-in player in a group, from 127.0.0.<source>.
    std::unique_ptr<Player> player(std::uint8_t n, const std::string& name, const std::string& group,
                                   const char* product_code = product, int source = 1) {
        auto p = std::make_unique<Player>(server.port, n, name, source);
        EXPECT_TRUE(p->login(product_code));
        EXPECT_TRUE(p->send(ctl::connect(group)));
        EXPECT_TRUE(eventually([&] { return log_has("] " + name + " joined group " + group); }));
        return p;
    }
    // A relay link opened with its init record; waits for the server's line
    // when one is given.
    std::unique_ptr<ByteClient> link(const Bytes& init, const std::string& line = {}, int source = 1) {
        auto c = std::make_unique<ByteClient>(server.relay_port(), source);
        EXPECT_TRUE(c->send(init));
        if (!line.empty()) {
            EXPECT_TRUE(wait_for_log(line)) << line;
        }
        return c;
    }
    std::unique_ptr<ByteClient> datagram_link(const Player& p, std::uint16_t port, int source = 1) {
        return link(relay::init(InitType::datagram, p.mac, port, zero_mac, 0),
                    "datagram socket " + format_mac(p.mac) + " port " + std::to_string(port), source);
    }
    ServerStatus settled_status() {
        // Two publishes after now, so the status covers everything sent so far.
        std::this_thread::sleep_for(milliseconds(50));
        const std::uint64_t first = server.server.status().uptime_ms;
        eventually([&] { return server.server.status().uptime_ms > first + 250; });
        return server.server.status();
    }
    TestServer server;
};

TEST_F(AdhocServerRelay, DatagramsFollowProductGroupAndPort) {
    auto al = player(1, "Al", "G1"), bo = player(2, "Bo", "G1"), cy = player(3, "Cy", "G1");
    auto dee = player(4, "Dee", "G2"), ulf = player(5, "Ulf", "G1", "ULUS10000");
    auto al5 = datagram_link(*al, 5), al6 = datagram_link(*al, 6);
    auto bo5 = datagram_link(*bo, 5), bo6 = datagram_link(*bo, 6), cy5 = datagram_link(*cy, 5);
    auto dee5 = datagram_link(*dee, 5), ulf5 = datagram_link(*ulf, 5);

    const Bytes hello = bytes_of("hello");
    ASSERT_TRUE(al5->send(datagram(broadcast_mac, 5, hello)));
    // Receivers see the source, never the destination.
    const Bytes from_al5 = join({relay::pdp_header(al->mac, 5, 5), hello});
    EXPECT_TRUE(bo5->read(from_al5.size()) == from_al5);
    EXPECT_TRUE(cy5->read(from_al5.size()) == from_al5);
    for (ByteClient* quiet : {al5.get(), al6.get(), bo6.get(), dee5.get(), ulf5.get()}) EXPECT_TRUE(quiet->quiet());

    // Unicast to a member's other port arrives; to another group's player,
    // or to a socket nobody has, it is dropped and counted.
    ASSERT_TRUE(al5->send(datagram(bo->mac, 6, bytes_of("one"))));
    EXPECT_TRUE(bo6->read(17) == join({relay::pdp_header(al->mac, 5, 3), bytes_of("one")}));
    ASSERT_TRUE(al5->send(datagram(dee->mac, 5, bytes_of("no"))));
    ASSERT_TRUE(al5->send(datagram(ulf->mac, 5, bytes_of("no"))));
    ASSERT_TRUE(al5->send(datagram(mac_n(99), 5, bytes_of("no"))));
    ASSERT_TRUE(al5->send(datagram(al->mac, 5, bytes_of("no"))));
    // The biggest datagram passes whole.
    const Bytes biggest(relay::max_datagram, 0x42);
    ASSERT_TRUE(al5->send(datagram(cy->mac, 5, biggest)));
    EXPECT_TRUE(cy5->read(14 + biggest.size()) == join({relay::pdp_header(al->mac, 5, relay::max_datagram), biggest}));
    EXPECT_TRUE(dee5->quiet());
    EXPECT_TRUE(ulf5->quiet());
    const ServerStatus status = settled_status();
    EXPECT_EQ(status.datagrams_dropped, 4u);
    EXPECT_EQ(status.packets_relayed, 4u);
    EXPECT_EQ(status.bytes_relayed, 10u + 3u + relay::max_datagram);

    // One byte more closes the sender's link.
    ASSERT_TRUE(al5->send(datagram(cy->mac, 5, Bytes(relay::max_datagram + 1, 1))));
    EXPECT_TRUE(al5->closed_by_peer());
    EXPECT_TRUE(log_has("closing datagram socket 02:00:00:00:00:01 port 5: oversized datagram"));
    EXPECT_TRUE(cy5->quiet());
}

TEST_F(AdhocServerRelay, ANewerDatagramLinkReplacesTheOlder) {
    auto al = player(1, "Al", "G1");
    auto first = datagram_link(*al, 5);
    auto other_port = datagram_link(*al, 6);
    auto second = link(relay::init(InitType::datagram, al->mac, 5, zero_mac, 0));
    EXPECT_TRUE(first->closed_by_peer());
    EXPECT_TRUE(other_port->quiet());
    EXPECT_TRUE(second->quiet());
}

// How many lines of the network log hold `text`. The log is the process's
// and keeps its newest lines, so a test compares counts: no more after than
// before.
std::size_t log_count(const std::string& text) {
    std::size_t count = 0;
    for (const std::string& line : network_log_lines()) {
        if (line.find(text) != std::string::npos) ++count;
    }
    return count;
}

TEST_F(AdhocServerRelay, LinksSpeakOnlyForTheirOwnLogin) {
    const std::size_t served_before = log_count("datagram socket 02:00:00:00:00:01 port 5");
    auto al = player(1, "Al", "G1");
    auto bo = player(2, "Bo", "G1");
    auto bo5 = datagram_link(*bo, 5);
    // A link from another address claiming Al's MAC is never served.
    auto spoof = link(relay::init(InitType::datagram, al->mac, 5, zero_mac, 0), {}, 2);
    ASSERT_TRUE(spoof->send(datagram(bo->mac, 5, bytes_of("spoofed"))));
    ASSERT_TRUE(eventually([&] { return server.server.status().relay_connections == 2; }));
    EXPECT_TRUE(bo5->quiet());
    server.clock.advance(milliseconds(5100));
    EXPECT_TRUE(spoof->closed_by_peer());
    EXPECT_TRUE(log_has(
        "[adhoc-server] closing a relay connection from 127.0.0.2: 02:00:00:00:00:01 is not logged in from that address"));
    EXPECT_LE(log_count("datagram socket 02:00:00:00:00:01 port 5"), served_before);
}

TEST_F(AdhocServerRelay, InitRecordsThatNeverComeRightAreClosed) {
    auto al = player(1, "Al", "G1");
    // 23 bytes are not yet a record; the link is closed at the time-out
    // without a line.
    Bytes partial = relay::init(InitType::datagram, al->mac, 5, zero_mac, 0);
    partial.pop_back();
    auto waiting = link(partial);
    auto silent = std::make_unique<ByteClient>(server.relay_port());
    Bytes bad = relay::init(InitType::datagram, al->mac, 5, zero_mac, 0);
    bad[0] = 7;
    auto unknown = link(bad, "[adhoc-server] closing a relay connection from 127.0.0.1: unknown init type");
    EXPECT_TRUE(unknown->closed_by_peer());
    EXPECT_TRUE(waiting->quiet());
    // A whole record for a MAC nobody logged in waits, and the server reads
    // nothing past it while it does: what the link pushes stays in the
    // sockets' buffers.
    auto unclaimed = link(relay::init(InitType::datagram, mac_n(9), 5, zero_mac, 0));
    const int small = 4096;
    ASSERT_EQ(::setsockopt(unclaimed->fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)), 0);
    const Bytes filler(16384, 0x5A);
    std::size_t pushed = 0;
    for (int round = 0, idle = 0; round < 40 && idle < 3; ++round) {
        const std::size_t taken = send_while_taken(unclaimed->fd(), filler, std::size_t{4} << 20);
        pushed += taken;
        idle = taken == 0 ? idle + 1 : 0;
        std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_LT(pushed, std::size_t{512} << 10) << "the server read past the init record";
    const std::size_t lines = network_log_lines().size();
    server.clock.advance(milliseconds(5100));
    EXPECT_TRUE(waiting->closed_by_peer());
    EXPECT_TRUE(silent->closed_by_peer());
    EXPECT_TRUE(unclaimed->closed_by_peer());
    // Only the whole record gets a line.
    EXPECT_EQ(network_log_lines().size(), lines + 1);
    EXPECT_TRUE(log_has("closing a relay connection from 127.0.0.1: 02:00:00:00:00:09 is not logged in"));
}

TEST_F(AdhocServerRelay, StreamsPairAndCarryBlocks) {
    auto al = player(1, "Al", "G1"), bo = player(2, "Bo", "G1"), cy = player(3, "Cy", "G1");
    auto listener = link(relay::init(InitType::listen, bo->mac, 7, zero_mac, 0),
                         "listening socket 02:00:00:00:00:02 port 7");
    auto request = link(relay::init(InitType::stream_request, al->mac, 9, bo->mac, 7),
                        "stream request 02:00:00:00:00:01 port 9 -> 02:00:00:00:00:02 port 7");
    // Bytes sent before the pairing wait at the server.
    const Bytes early = block(bytes_of("early"));
    ASSERT_TRUE(request->send(early));
    EXPECT_TRUE(listener->read(10) == relay::ptp_notice(al->mac, 9));

    // Only the requested peer may take the request.
    auto intruder = link(relay::init(InitType::accept, cy->mac, 7, al->mac, 9),
                         "refusing an accept from 02:00:00:00:00:03 port 7: no such connection is waiting");
    EXPECT_TRUE(intruder->closed_by_peer());

    auto accept = link(relay::init(InitType::accept, bo->mac, 7, al->mac, 9),
                       "stream 02:00:00:00:00:01 port 9 <-> 02:00:00:00:00:02 port 7 established");
    EXPECT_TRUE(request->read(10) == relay::ptp_notice(bo->mac, 7));
    EXPECT_TRUE(accept->read(10 + early.size()) == join({relay::ptp_notice(al->mac, 9), early}));
    const Bytes largest = block(Bytes(relay::max_block, 0x33));
    ASSERT_TRUE(accept->send(largest));
    EXPECT_TRUE(request->read(largest.size()) == largest);
    ASSERT_TRUE(eventually([&] { return server.server.status().streams == 1; }));

    // An oversized block closes its sender; the partner ends after its
    // pending output.
    ASSERT_TRUE(request->send(block(bytes_of("last"))));
    Bytes oversized;
    wire::put32(oversized, relay::max_block + 1);
    ASSERT_TRUE(request->send(oversized));
    EXPECT_TRUE(request->closed_by_peer());
    EXPECT_TRUE(accept->read(8) == block(bytes_of("last")));
    EXPECT_TRUE(accept->closed_by_peer());
    EXPECT_TRUE(log_has("closing a stream of 02:00:00:00:00:01: oversized block"));
    EXPECT_TRUE(listener->quiet());
}

TEST_F(AdhocServerRelay, StreamRequestsWaitFiveSeconds) {
    auto al = player(1, "Al", "G1"), bo = player(2, "Bo", "G1");
    // No listener: closed without a notice after the wait.
    auto lonely = link(relay::init(InitType::stream_request, al->mac, 9, bo->mac, 8));
    // A listener that comes within the wait is told.
    auto late = link(relay::init(InitType::stream_request, al->mac, 10, bo->mac, 7));
    ASSERT_TRUE(eventually([&] { return server.server.status().relay_connections == 2; }));
    server.clock.advance(milliseconds(3000));
    auto listener = link(relay::init(InitType::listen, bo->mac, 7, zero_mac, 0));
    EXPECT_TRUE(listener->read(10) == relay::ptp_notice(al->mac, 10));
    server.clock.advance(milliseconds(2100));
    EXPECT_TRUE(lonely->closed_by_peer());
    EXPECT_TRUE(log_has("stream request 02:00:00:00:00:01 port 9 found no listening socket"));
    EXPECT_TRUE(late->quiet()) << "its wait runs from the notice";
    server.clock.advance(milliseconds(5000));
    EXPECT_TRUE(late->closed_by_peer());
    EXPECT_TRUE(log_has("stream request 02:00:00:00:00:01 port 10 was not accepted"));
    // An accept after the request expired is refused.
    auto accept = link(relay::init(InitType::accept, bo->mac, 7, al->mac, 10),
                       "refusing an accept from 02:00:00:00:00:02 port 7: no such connection is waiting");
    EXPECT_TRUE(accept->closed_by_peer());
}

TEST_F(AdhocServerRelay, UnpairedStreamEndsBufferLittle) {
    // Time stands still, so no request expires while the test fills them.
    server.clock.freeze();
    auto al = player(1, "Al", "G1"), bo = player(2, "Bo", "G1");
    auto listener = link(relay::init(InitType::listen, bo->mac, 7, zero_mac, 0),
                         "listening socket 02:00:00:00:00:02 port 7");
    constexpr int count = 250;
    std::vector<std::unique_ptr<ByteClient>> requests;
    for (int i = 0; i < count; ++i) {
        requests.push_back(link(relay::init(InitType::stream_request, al->mac, static_cast<std::uint16_t>(100 + i),
                                            bo->mac, 7)));
    }
    EXPECT_TRUE(listener->read(10 * count).has_value()) << "every request was offered";
    const std::size_t before = resident_bytes();

    // Each request sends what its socket takes, up to 1 MiB, in rounds that
    // give the server time to read.
    const Bytes record = block(Bytes(relay::max_block / 2, 0x5A));
    const std::size_t each = std::size_t{1} << 20;
    std::vector<std::size_t> sent(count, 0);
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < count; ++i) {
            // A record cut short ends that request's sending.
            if (sent[i] % record.size() != 0 || sent[i] >= each) continue;
            sent[i] += send_while_taken(requests[i]->fd(), record, each - sent[i]);
        }
        std::this_thread::sleep_for(milliseconds(40));
    }
    std::size_t total = 0;
    for (std::size_t n : sent) total += n;
    const std::size_t grown = resident_bytes() - std::min(before, resident_bytes());
    std::printf("250 unpaired stream requests sent %zu MiB; the server grew by %zu KiB\n", total >> 20, grown >> 10);
    EXPECT_GT(total, std::size_t{64} << 20) << "the requests pushed more than the bound";
    EXPECT_LT(grown, std::size_t{64} << 20);

    // The address has used its room, so the ends with bytes waiting are not
    // polled for them: the server waits out its poll instead of spinning.
    const std::uint64_t reads_before = server.clock.reads();
    std::this_thread::sleep_for(milliseconds(300));
    const std::uint64_t passes = server.clock.reads() - reads_before;
    EXPECT_LT(passes, 150u) << "the server spins on ends it may not read";

    // Nothing was lost: once paired, a request forwards every whole block
    // it sent while waiting, in order.
    auto accept = link(relay::init(InitType::accept, bo->mac, 7, al->mac, 100));
    const std::size_t whole = sent[0] / record.size();
    ASSERT_GT(whole, 0u);
    const auto got = accept->read(10 + whole * record.size(), 20000);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(std::equal(got->begin(), got->begin() + 10, relay::ptp_notice(al->mac, 100).begin()));
    for (std::size_t i = 0; i < whole; ++i) {
        ASSERT_TRUE(std::equal(record.begin(), record.end(), got->begin() + 10 + i * record.size())) << i;
    }
}

TEST_F(AdhocServerRelay, SilentLinksGiveTheirSlotToANewcomerOldestFirst) {
    // Both ends of every link live in this process.
    const std::size_t silent = max_unproven_relays;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t wanted = 2 * silent + 256;
    if (files.rlim_cur < wanted) {
        files.rlim_cur = std::min(files.rlim_max, wanted);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < wanted) GTEST_SKIP() << "needs " << wanted << " open files";
    server.clock.freeze();
    auto al = player(1, "Al", "G1");
    auto al5 = datagram_link(*al, 5);
    // Two addresses hold the bound of links without an init record between
    // them, each within its own cap.
    std::vector<std::unique_ptr<ByteClient>> crowd;
    for (std::size_t i = 0; i < silent; ++i) {
        if (i % 32 == 31) std::this_thread::sleep_for(milliseconds(25));  // about the server's accept rate
        crowd.push_back(std::make_unique<ByteClient>(server.relay_port(), i < silent / 2 ? 2 : 3));
    }
    ASSERT_TRUE(server.status_shows([&](const ServerStatus& st) { return st.relay_connections == silent + 1; }));
    // A newcomer from a fourth address takes the oldest one's slot and is
    // served; nobody else is closed.
    auto bo = player(2, "Bo", "G1", product, 4);
    auto bo5 = datagram_link(*bo, 5, 4);
    EXPECT_TRUE(crowd.front()->closed_by_peer(3000));
    for (std::size_t i = 1; i < crowd.size(); ++i) ASSERT_TRUE(crowd[i]->quiet(0)) << i;
    ASSERT_TRUE(al5->send(datagram(bo->mac, 5, bytes_of("hi"))));
    EXPECT_TRUE(bo5->read(16) == join({relay::pdp_header(al->mac, 5, 2), bytes_of("hi")}));
}

}  // namespace
}  // namespace zorvik::adhoc
