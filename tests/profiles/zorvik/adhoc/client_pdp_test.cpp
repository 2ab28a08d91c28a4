// Client datagram sockets: through the real server (broadcast fan-out, the
// size limit) and through a scripted relay (split records, ports, buffer
// limits, the relink back-off), plus port choice without any server.
#include <gtest/gtest.h>

#include "profiles/zorvik/adhoc/relay.h"
#include "tests/profiles/zorvik/adhoc/client_test_support.h"

namespace zorvik::adhoc {
namespace {

using namespace testing;
using std::chrono::milliseconds;

// Starts a client and asks for the group straight away, without waiting for the login, so the
// client has to carry the request through it. The result is true once the joined event turns up,
// and false if it does not in time.
bool joined(TestClient& c, std::uint16_t port, std::uint8_t n, const std::string& name, const std::string& group) {
    c.client.start(identity_for(port, n, name));
    c.client.join(group);
    return eventually([&] {
        for (CtlEvent e : c.client.take_events()) {
            if (e == CtlEvent::joined) return true;
        }
        return false;
    });
}

// Counts the linked sockets of the whole client and wants an exact match, so pass the total number
// expected, not the number just opened.
bool linked(const Client& c, std::size_t sockets) {
    return eventually([&] { return c.diagnostics().linked_sockets == sockets; });
}

TEST(AdhocClientPdp, BroadcastFansOutToEveryPeerAndTooLargeIsDropped) {
    TestServer server;
    ASSERT_TRUE(server.start());
    TestClient a, b, c, d;
    ASSERT_TRUE(joined(a, server.port, 11, "a", "fan"));
    ASSERT_TRUE(joined(b, server.port, 12, "b", "fan"));
    ASSERT_TRUE(joined(c, server.port, 13, "c", "fan"));
    ASSERT_TRUE(joined(d, server.port, 14, "d", "fan"));
    // The broadcast goes out once per peer the sender knows, so the sender must have seen all
    // three before it sends.
    ASSERT_TRUE(eventually([&] { return a.client.peers().size() == 3; }));
    const int ha = a.client.pdp_open(0, 65536);
    std::vector<std::pair<TestClient*, int>> receivers;
    for (TestClient* r : {&b, &c, &d}) receivers.emplace_back(r, r->client.pdp_open(600, 65536));
    for (TestClient* t : {&a, &b, &c, &d}) ASSERT_TRUE(linked(t->client, 1));

    const Bytes hi = bytes_of("hi");
    ASSERT_TRUE(a.client.pdp_send(ha, broadcast_mac, 600, hi.data(), hi.size()));
    for (const auto& receiver : receivers) {
        TestClient* r = receiver.first;
        const int h = receiver.second;
        std::optional<Datagram> got;
        // A successful receive takes the datagram out of the queue, so the polling lambda has to
        // store it at that moment; a second call would find nothing.
        ASSERT_TRUE(eventually([&] { return (got = r->client.pdp_receive(h)).has_value(); }));
        EXPECT_EQ(got->mac, mac_n(11));
        EXPECT_EQ(got->port, 32768);  // the sender's ephemeral port, back in guest numbers
        EXPECT_EQ(got->data, hi);
    }
    // One pdp_send to the broadcast address counts as three packets, one for each peer.
    ASSERT_TRUE(eventually([&] { return a.client.diagnostics().packets_out == 3; }));

    // One byte above the size that still gets through. The send itself returns true all the same;
    // the loss shows only in the dropped counter.
    const Bytes big(10241, 0x5A);
    ASSERT_TRUE(a.client.pdp_send(ha, mac_n(12), 600, big.data(), big.size()));
    ASSERT_TRUE(a.client.pdp_send(ha, mac_n(12), 600, big.data(), 10240));
    const int hb = receivers[0].second;
    ASSERT_TRUE(eventually([&] { return b.client.pdp_peek(hb).has_value(); }));
    // Both datagrams went to the same socket, the larger one first. Finding 10240 at the front and
    // nothing behind it shows that the 10241 bytes were not delivered.
    EXPECT_EQ(*b.client.pdp_peek(hb), 10240u);
    ASSERT_TRUE(b.client.pdp_receive(hb).has_value());
    EXPECT_FALSE(b.client.pdp_receive(hb).has_value());
    EXPECT_EQ(b.client.pdp_waiting_bytes(hb), 0u);
    ASSERT_TRUE(eventually([&] { return a.client.diagnostics().dropped == 1; }));
    // Three copies of the broadcast plus the datagram of 10240 bytes; the dropped one is not
    // counted as sent.
    EXPECT_EQ(a.client.diagnostics().packets_out, 4u);
}

// No server is started here: ports and handles are given out by the client alone, and 0 means that
// the open failed.
TEST(AdhocClientPdp, PortChoiceAndReuse) {
    TestClient t;
    Client& c = t.client;
    const int first = c.pdp_open(0, 100);
    ASSERT_GT(first, 0);
    EXPECT_EQ(c.pdp_open(32768, 100), 0);  // the ephemeral socket holds it
    const int second = c.pdp_open(0, 100);
    EXPECT_EQ(c.pdp_open(32769, 100), 0);
    // The two refused opens in between used up no handle, so the numbers go on without a gap.
    EXPECT_EQ(c.pdp_open(0, 100), second + 1);  // 32770
    EXPECT_EQ(c.pdp_open(32770, 100), 0);
    c.pdp_close(first);  // a closing socket's port counts as free
    const int again = c.pdp_open(0, 100);
    EXPECT_EQ(again, second + 2);  // handles are never reused
    // Refused because the open above took 32768 again: the lowest free ephemeral port is chosen,
    // not the one after the last.
    EXPECT_EQ(c.pdp_open(32768, 100), 0);

    const int five = c.pdp_open(5, 100);
    ASSERT_GT(five, 0);
    EXPECT_EQ(c.pdp_open(5, 100), 0);
    c.pdp_close(five);
    // The port can be opened again at once, but under a new handle; the old handle stays unusable
    // for sending, as the next check shows.
    EXPECT_GT(c.pdp_open(5, 100), 0);
    EXPECT_FALSE(c.pdp_send(five, mac_n(2), 5, nullptr, 0));  // closing
    EXPECT_FALSE(c.pdp_send(999, mac_n(2), 5, nullptr, 0));   // unknown
}

TEST(AdhocClientPdp, ReadsSplitRecordsConvertsPortsAndBoundsTheQueue) {
    ScriptedSession s;
    ASSERT_TRUE(s.log_in(21, "pat"));
    ASSERT_TRUE(s.join("pdpgrp"));
    const int h = s.client.pdp_open(60000, 8);
    auto relay_link = s.server.accept_relay();
    ASSERT_TRUE(relay_link);
    const auto init = relay_link->read(relay::init_size);
    ASSERT_TRUE(init.has_value());
    // The sum 70000 does not fit into 16 bits and wraps: 70000 - 65536 = 4464. The peer fields are
    // zero because a datagram socket has no fixed peer.
    EXPECT_EQ(*init, relay::init(relay::InitType::datagram, mac_n(21), 4464, Mac{}, 0));  // 60000 + 10000

    // A send to guest port 60000 carries wire port 4464.
    const Bytes out = bytes_of("abc");
    ASSERT_TRUE(eventually([&] { return s.client.diagnostics().linked_sockets == 1; }));
    ASSERT_TRUE(s.client.pdp_send(h, mac_n(22), 60000, out.data(), out.size()));
    EXPECT_EQ(relay_link->read(relay::pdp_header_size + 3), join({relay::pdp_header(mac_n(22), 4464, 3), out}));

    // Header in one write, payload in a later one: one datagram.
    ASSERT_TRUE(relay_link->send(relay::pdp_header(mac_n(22), 4464, 5)));
    // Real time passes here so that the client can read the lone header. The peek then shows that
    // a header without its payload is not offered as a datagram.
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_FALSE(s.client.pdp_peek(h).has_value());
    ASSERT_TRUE(relay_link->send(bytes_of("hello")));
    std::optional<Datagram> got;
    ASSERT_TRUE(eventually([&] { return (got = s.client.pdp_receive(h)).has_value(); }));
    // The way back wraps as well: wire port 4464 minus 10000 gives guest port 60000.
    EXPECT_EQ(got->port, 60000);
    EXPECT_EQ(got->data, bytes_of("hello"));

    // Buffer of 8: 5 fits, the next 5 does not, 3 more still does.
    ASSERT_TRUE(relay_link->send(join({relay::pdp_header(mac_n(22), 4464, 5), bytes_of("11111"),
                                       relay::pdp_header(mac_n(22), 4464, 5), bytes_of("22222"),
                                       relay::pdp_header(mac_n(22), 4464, 3), bytes_of("333")})));
    // 5 + 5 = 10 would exceed 8, so the second is dropped, while 5 + 3 = 8 fits exactly. The total
    // reaches 8 only after the third has arrived, so the receives below need no waiting.
    ASSERT_TRUE(eventually([&] { return s.client.pdp_waiting_bytes(h) == 8; }));
    EXPECT_EQ(s.client.pdp_receive(h)->data, bytes_of("11111"));
    EXPECT_EQ(s.client.pdp_receive(h)->data, bytes_of("333"));

    // An oversized header drops the link; it is opened again after 250 ms.
    ASSERT_TRUE(relay_link->send(relay::pdp_header(mac_n(22), 4464, 20481)));
    ASSERT_TRUE(wait_for_log("[adhoc] the relay sent an oversized datagram; reconnecting the socket"));
    ASSERT_TRUE(relay_link->closed_by_peer());
    ASSERT_TRUE(wait_for_log("pdp " + std::to_string(h) + " relay link closed; retry in 250 ms"));
    // Advance only after the retry line was logged. Otherwise the clock could move before the
    // delay starts, and the retry would be due another 250 ms later.
    s.test.clock.advance(milliseconds(250));
    EXPECT_TRUE(s.server.accept_relay());
}

TEST(AdhocClientPdp, AHugeBufferSizeIsCapped) {
    // The guest asks for a terabyte; the queue takes what the server's
    // backlog per link can hold, 524288 bytes, and not a byte more.
    ScriptedSession s;
    ASSERT_TRUE(s.log_in(23, "pam"));
    ASSERT_TRUE(s.join("pdpcap"));
    const int h = s.client.pdp_open(60001, std::uint64_t{1} << 40);
    auto relay_link = s.server.accept_relay();
    ASSERT_TRUE(relay_link);
    ASSERT_TRUE(relay_link->read(relay::init_size).has_value());
    const auto datagram = [&](std::size_t size) {
        return join({relay::pdp_header(mac_n(24), 4465, static_cast<std::uint32_t>(size)), Bytes(size, 0x61)});
    };
    Bytes burst;
    for (int i = 0; i < 25; ++i) burst = join({burst, datagram(relay::max_datagram)});
    // The remainder fills the queue to exactly output_limit after the 25 full datagrams. The
    // single byte behind it is the one that must be dropped.
    burst = join({burst, datagram(relay::output_limit - 25 * relay::max_datagram), datagram(1)});
    ASSERT_TRUE(relay_link->send(burst));
    // The dropped byte is the last record of the burst, so once it is counted everything before it
    // has been queued and the total can be checked directly.
    ASSERT_TRUE(eventually([&] { return s.client.diagnostics().dropped == 1; }));
    EXPECT_EQ(s.client.pdp_waiting_bytes(h), relay::output_limit) << "exactly full is allowed";
    // With room again, one byte fits once more.
    ASSERT_TRUE(s.client.pdp_receive(h).has_value());
    ASSERT_TRUE(relay_link->send(datagram(1)));
    ASSERT_TRUE(eventually([&] { return s.client.pdp_waiting_bytes(h) == relay::output_limit - relay::max_datagram + 1; }));
}

TEST(AdhocClientPdp, RelinkBacksOffFrom250To4000) {
    ScriptedSession s;
    ASSERT_TRUE(s.log_in(23, "quinn"));
    ASSERT_TRUE(s.join("relinkgrp"));
    // Each step checks the retry 40 ms before and at its due time, so no real
    // time may pass on the client's clock.
    s.test.clock.freeze();
    const int h = s.client.pdp_open(700, 100);
    const std::string prefix = "pdp " + std::to_string(h) + " relay link closed; retry in ";
    auto link = s.server.accept_relay();
    ASSERT_TRUE(link);
    // The delay doubles up to 4000 and stays there, hence the last value twice. Every link gets as
    // far as its init record and the delay still grows, so merely connecting again does not reset
    // it.
    for (int delay : {250, 500, 1000, 2000, 4000, 4000}) {
        const std::string line = prefix + std::to_string(delay) + " ms";
        // The 4000 ms line is logged twice, so its mere presence proves nothing; the count has to
        // go up by one. It is taken before the close so that the new line cannot be missed.
        const std::size_t before = count_log(line);
        ASSERT_TRUE(link->read(relay::init_size).has_value());
        link->close();
        ASSERT_TRUE(eventually([&] { return count_log(line) == before + 1; })) << delay;
        // For the first delay this moves the clock to 210 ms, where no link may come, and the 40
        // ms below complete the 250.
        s.test.clock.advance(milliseconds(delay - 40));
        EXPECT_FALSE(s.server.accept_relay(30)) << "relinked before " << delay << " ms";
        s.test.clock.advance(milliseconds(40));
        link = s.server.accept_relay();
        ASSERT_TRUE(link) << delay;
    }
}

}  // namespace
}  // namespace zorvik::adhoc
