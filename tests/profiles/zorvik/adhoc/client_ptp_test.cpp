// Client stream sockets through a scripted relay: block splitting and the
// send window, flow control, retries then refused, the accept window, the
// listener's diagnostics and data still readable after a leave.
#include <gtest/gtest.h>

#include "profiles/zorvik/adhoc/relay.h"
#include "tests/profiles/zorvik/adhoc/client_test_support.h"

namespace zorvik::adhoc {
namespace {

using namespace testing;
using std::chrono::milliseconds;

const Mac far_mac = mac_n(40);

// Notices and init records carry wire ports, while the client's own calls take and return guest
// ports. A name in front of :: is not looked up among functions, so wire::get32 and wire::put32
// below are not hidden by this one.
std::uint16_t wire(std::uint16_t guest) { return relay::to_wire_port(guest, test_port_offset); }

// An open socket made established by the scripted relay's notice.
struct OpenStream {
    int handle = 0;
    // Null when the client opened no relay link in time, so callers must check it before use.
    std::unique_ptr<Connection> link;
};

// Plays the relay's side of a stream request: takes the link, checks its init record, then sends
// the notice that makes the socket established. ASSERT macros cannot be used in a function that
// returns a value, hence the EXPECTs and the early return.
OpenStream open_stream(ScriptedSession& s, std::uint64_t buffer) {
    OpenStream out;
    out.handle = s.client.ptp_open(0, far_mac, 901, buffer, 50000, 0);
    out.link = s.server.accept_relay();
    if (!out.link) return out;
    const auto init = out.link->read(relay::init_size);
    EXPECT_TRUE(init.has_value());
    if (init) {
        const relay::InitRecord record = relay::read_init(init->data());
        EXPECT_EQ(record.type, 2u);
        EXPECT_EQ(record.peer_mac, far_mac);
        EXPECT_EQ(record.peer_port, wire(901));
        EXPECT_GE(record.own_port, wire(32768));  // an ephemeral port, in wire numbers
    }
    out.link->send(relay::ptp_notice(far_mac, wire(901)));
    EXPECT_TRUE(eventually([&] { return s.client.ptp_info(out.handle).state == ptp_established; }));
    return out;
}

// Walks a stream of blocks, each a 4-byte length followed by that many bytes, and returns the
// lengths alone. An incomplete length at the end is ignored.
std::vector<std::uint32_t> block_lengths(const Bytes& stream) {
    std::vector<std::uint32_t> out;
    for (std::size_t at = 0; at + 4 <= stream.size();) {
        const std::uint32_t length = wire::get32(stream.data() + at);
        out.push_back(length);
        at += 4 + length;
    }
    return out;
}

TEST(AdhocClientPtp, SendSplitsIntoBlocksWithinTheBufferSize) {
    // A relay listener whose queue is full keeps the accept link connecting,
    // so nothing leaves the output while the sends are checked.
    ScriptedSession s(0);
    ASSERT_TRUE(s.log_in(31, "rita"));
    ASSERT_TRUE(s.join("ptpgrp1"));
    // The init record waits in the output too: 24 bytes more than the
    // window the checks below are about.
    const int listener = s.client.ptp_listen(900, 200024, 1);
    auto listen_link = s.server.accept_relay();
    ASSERT_TRUE(listen_link);
    ASSERT_EQ(listen_link->read(relay::init_size),
              relay::init(relay::InitType::listen, mac_n(31), wire(900), Mac{}, 0));
    ASSERT_TRUE(listen_link->send(relay::ptp_notice(far_mac, wire(901))));
    ASSERT_TRUE(eventually([&] { return s.client.ptp_info(listener).waiting == 1; }));
    // Connects to the relay port and takes up the waiting queue, so the client's accept link has
    // to wait until the test accepts this one.
    ByteClient filler(static_cast<std::uint16_t>(s.server.port + 1));
    ASSERT_TRUE(filler.connected());

    const int h = s.client.ptp_accept(listener);
    ASSERT_GT(h, 0);
    // The accepted stream counts as established at once, although its relay link is not connected
    // yet; sends go into the output meanwhile.
    EXPECT_EQ(s.client.ptp_info(h).state, ptp_established);
    EXPECT_EQ(s.client.ptp_info(h).peer_port, 901);
    Bytes data(200000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    std::size_t first = 0;
    // A result of 0 means that nothing was taken, so the same call can be repeated without sending
    // data twice.
    ASSERT_TRUE(eventually([&] { return (first = s.client.ptp_send(h, data.data(), 120000)) != 0; }));
    EXPECT_EQ(first, 120000u);
    // 120000 bytes become blocks of 51200, 51200 and 17600. Their three 4-byte lengths make
    // 120012, and the waiting init record adds 24.
    EXPECT_EQ(s.client.ptp_info(h).send_queued, 24u + 120012u);
    EXPECT_EQ(s.client.ptp_info(h).unsent, 0u);  // not connected yet
    // The room left is 200024 - 120036 = 79988, so the send is cut short, and the caller has to
    // offer the last 12 bytes again.
    EXPECT_EQ(s.client.ptp_send(h, data.data() + 120000, 80000), 79988u);
    EXPECT_EQ(s.client.ptp_send(h, data.data(), 10), 0u);  // the window is full
    EXPECT_EQ(s.client.ptp_info(h).bytes_sent, 199988u);

    // The relay hands out its connections in order, so the filler comes first; taking it makes
    // room for the accept link.
    auto queued = s.server.accept_relay();  // the filler
    ASSERT_TRUE(queued);
    auto accept_link = s.server.accept_relay();
    ASSERT_TRUE(accept_link);
    ASSERT_EQ(accept_link->read(relay::init_size),
              relay::init(relay::InitType::accept, mac_n(31), wire(900), far_mac, wire(901)));
    const auto stream = accept_link->read(199988 + 5 * 4);
    ASSERT_TRUE(stream.has_value());
    // Blocks do not run across sends: 17600 ends the first call, and the second starts anew with
    // 51200 + 28788 = 79988.
    EXPECT_EQ(block_lengths(*stream), (std::vector<std::uint32_t>{51200, 51200, 17600, 51200, 28788}));
    Bytes payload;
    for (std::size_t at = 0; at < stream->size();) {
        const std::uint32_t length = wire::get32(stream->data() + at);
        payload.insert(payload.end(), stream->begin() + static_cast<std::ptrdiff_t>(at + 4),
                       stream->begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
        at += 4 + length;
    }
    // The second send began at offset 120000, so without the lengths the payload is one unbroken
    // run from the start of data.
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), data.begin()));
}

TEST(AdhocClientPtp, FlowControlHoldsTheReceiverNearItsBuffer) {
    ScriptedSession s;
    ASSERT_TRUE(s.log_in(32, "sam"));
    ASSERT_TRUE(s.join("ptpgrp2"));
    auto stream = open_stream(s, 1000);
    ASSERT_TRUE(stream.link);
    Bytes sent;
    // The writer needs its own thread: once the client stops reading, a send can block until the
    // loop below drains the stream, and that loop runs on the test's thread.
    std::thread writer([&] {
        for (int i = 0; i < 40; ++i) {
            Bytes chunk(10000, static_cast<std::uint8_t>(i));
            sent.insert(sent.end(), chunk.begin(), chunk.end());
            if (!stream.link->send(block(chunk))) return;
        }
    });
    ASSERT_TRUE(eventually([&] { return s.client.ptp_info(stream.handle).waiting >= 1000; }));
    // Gives the client time to read on if it did not pause. The bound below is 1000 + 131072 +
    // 16384 = 148456, well short of the 400000 bytes sent.
    std::this_thread::sleep_for(milliseconds(100));
    // Paused after the read that passed the buffer size: at most one pass of 8 x 16384.
    EXPECT_LT(s.client.ptp_info(stream.handle).waiting, 1000u + 8 * 16384 + 16384);
    Bytes received;
    std::uint8_t buffer[4096];
    ASSERT_TRUE(eventually([&] {
        const std::size_t n = s.client.ptp_receive(stream.handle, buffer, sizeof(buffer));
        received.insert(received.end(), buffer, buffer + n);
        return received.size() == 400000;
    }));
    // Until this join, sent belongs to the writer thread, so it may be compared only afterwards.
    writer.join();
    EXPECT_EQ(received, sent);
    EXPECT_EQ(s.client.ptp_info(stream.handle).bytes_received, 400000u);
}

TEST(AdhocClientPtp, OversizedBlockAndLeaveEndTheStreamButKeepItsData) {
    ScriptedSession s;
    ASSERT_TRUE(s.log_in(33, "tess"));
    ASSERT_TRUE(s.join("ptpgrp3"));
    auto one = open_stream(s, 5000);
    ASSERT_TRUE(one.link);
    ASSERT_TRUE(one.link->send(block(Bytes(100, 0x42))));
    ASSERT_TRUE(eventually([&] { return s.client.ptp_info(one.handle).waiting == 100; }));
    Bytes oversized;
    // Only the length is sent, with no payload behind it, so the client has to end the stream on
    // the length alone.
    wire::put32(oversized, 102401);
    ASSERT_TRUE(one.link->send(oversized));
    ASSERT_TRUE(eventually([&] { return s.client.ptp_info(one.handle).state == ptp_disconnected; }));
    EXPECT_TRUE(wait_for_log("[adhoc] the relay sent an oversized stream block; closing the stream"));
    EXPECT_TRUE(wait_for_log("[adhoc] stream to " + format_mac(far_mac) + " closed"));

    auto two = open_stream(s, 5000);
    ASSERT_TRUE(two.link);
    ASSERT_TRUE(two.link->send(block(Bytes(70, 0x43))));
    ASSERT_TRUE(eventually([&] { return s.client.ptp_info(two.handle).waiting == 70; }));
    const int connecting = s.client.ptp_open(0, far_mac, 902, 100, 50000, 5);
    const std::uint8_t byte = 1;
    EXPECT_EQ(s.client.ptp_send(connecting, &byte, 1), 0u);  // not established
    // At most the stream request the service thread may have queued meanwhile.
    const std::uint64_t queued = s.client.ptp_info(connecting).send_queued;
    // Either nothing or exactly the init record is queued: the byte refused above must not show up
    // here.
    EXPECT_TRUE(queued == 0 || queued == relay::init_size) << queued;
    s.client.leave();
    // No polling here: leave has already changed the states when it returns. The established
    // stream becomes disconnected, while the one still connecting ends as refused.
    EXPECT_EQ(s.client.ptp_info(two.handle).state, ptp_disconnected);
    EXPECT_EQ(s.client.ptp_info(connecting).state, ptp_refused);
    std::uint8_t buffer[200];
    // The 100 bytes came in before the oversized block and are still readable, although the stream
    // ended long before the leave.
    EXPECT_EQ(s.client.ptp_receive(one.handle, buffer, sizeof(buffer)), 100u);
    EXPECT_EQ(s.client.ptp_receive(two.handle, buffer, sizeof(buffer)), 70u);
    // Index 69 is the last of the 70 bytes. It held 0x42 from the read before, so 0x43 shows that
    // the second stream's data really was copied this far.
    EXPECT_EQ(buffer[69], 0x43);
    EXPECT_EQ(s.client.ptp_send(two.handle, buffer, 10), 0u);
    s.client.ptp_close(two.handle);
    EXPECT_FALSE(s.client.ptp_exists(two.handle));
    // An ended stream keeps its handle until ptp_close, and closing one leaves the others alone.
    EXPECT_TRUE(s.client.ptp_exists(one.handle));
}

TEST(AdhocClientPtp, RetriesThenRefused) {
    ScriptedSession s;
    ASSERT_TRUE(s.log_in(34, "uma"));
    ASSERT_TRUE(s.join("ptpgrp4"));
    // The last argument allows 3 retries after the first request, so the relay sees 4 links in
    // all.
    const int h = s.client.ptp_open(0, far_mac, 903, 1000, 50000, 3);
    const std::string retry_line = "ptp " + std::to_string(h) + " not accepted; retrying";
    for (int link = 1; link <= 4; ++link) {
        auto request = s.server.accept_relay();
        ASSERT_TRUE(request) << "request link " << link;
        const auto init = request->read(relay::init_size);
        ASSERT_TRUE(init.has_value());
        EXPECT_EQ(relay::read_init(init->data()).type, 2u);
        // Counted before the close, because the client may log the retry as soon as the link is
        // gone.
        const std::size_t before = count_log(retry_line);
        request->close();
        // The fourth close uses up the last retry. It leads to the refused state, not to another
        // retry line, so waiting for one would fail.
        if (link == 4) break;
        ASSERT_TRUE(eventually([&] { return count_log(retry_line) == before + 1; }));
        // The interval of 50 ms is raised to 100 ms (real time runs on
        // beside the advance, so the check stays clear of the edge).
        s.test.clock.advance(milliseconds(60));
        EXPECT_FALSE(s.server.accept_relay(20)) << "retried early";
        s.test.clock.advance(milliseconds(40));
    }
    ASSERT_TRUE(eventually([&] { return s.client.ptp_info(h).state == ptp_refused; }));
    EXPECT_TRUE(wait_for_log("ptp " + std::to_string(h) + " refused"));
    // Ten times the retry interval passes and still no link comes: refused is final.
    s.test.clock.advance(milliseconds(1000));
    EXPECT_FALSE(s.server.accept_relay(50));
}

TEST(AdhocClientPtp, AcceptWindowBacklogAndListenerDiagnostics) {
    ScriptedSession s;
    ASSERT_TRUE(s.log_in(35, "vic"));
    ASSERT_TRUE(s.join("ptpgrp5"));
    const int listener = s.client.ptp_listen(0, 4000, 2);
    // Port 0 gave the first listener 32768, so asking for that port by number fails with 0.
    EXPECT_EQ(s.client.ptp_listen(32768, 4000, 2), 0);  // one listener per port
    auto link = s.server.accept_relay();
    ASSERT_TRUE(link);
    ASSERT_EQ(link->read(relay::init_size), relay::init(relay::InitType::listen, mac_n(35), wire(32768), Mac{}, 0));
    // All three notices go out in one write, so the client has to take several records from one
    // read and keep only the first two.
    ASSERT_TRUE(link->send(join({relay::ptp_notice(mac_n(41), wire(1001)), relay::ptp_notice(mac_n(42), wire(1002)),
                                 relay::ptp_notice(mac_n(43), wire(1003))})));
    ASSERT_TRUE(eventually([&] {
        const Diagnostics d = s.client.diagnostics();
        return d.sockets.size() == 1 && d.sockets[0].state == "listening, 2 waiting";
    }));
    EXPECT_EQ(s.client.ptp_info(listener).waiting, 2u);  // the third is beyond the backlog
    EXPECT_EQ(s.client.diagnostics().sockets[0].kind, "PTP listen");

    // The accept window lies between the two ages tried in this test: after 4600 ms both waiting
    // streams have expired, while one aged 4400 ms can still be accepted below.
    s.test.clock.advance(milliseconds(4600));
    EXPECT_EQ(s.client.ptp_accept(listener), 0);
    EXPECT_EQ(s.client.ptp_info(listener).waiting, 0u);

    ASSERT_TRUE(link->send(relay::ptp_notice(mac_n(44), wire(1004))));
    ASSERT_TRUE(eventually([&] { return s.client.ptp_info(listener).waiting == 1; }));
    // The age counts from each notice's own arrival. The clock has moved 9000 ms in all by now,
    // but this notice is only 4400 ms old.
    s.test.clock.advance(milliseconds(4400));
    const int h = s.client.ptp_accept(listener);
    ASSERT_GT(h, 0);
    EXPECT_EQ(s.client.ptp_info(h).peer_mac, mac_n(44));
    EXPECT_EQ(s.client.ptp_info(h).peer_port, 1004);
    // Checked without waiting, so the line must be in the log by the time ptp_accept returns.
    EXPECT_TRUE(log_has("[adhoc] accepted a stream from " + format_mac(mac_n(44))));
    EXPECT_EQ(s.client.ptp_accept(h), 0);  // not a listener
    // The expired streams never got handles; only the listener and the accepted stream are listed.
    EXPECT_EQ(s.client.ptp_handles(), (std::vector<int>{listener, h}));
}

}  // namespace
}  // namespace zorvik::adhoc
