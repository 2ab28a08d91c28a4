// The handlers against the real server on loopback, with a second client in
// the test as the peer: the netconf join, the peer and scan lists, a
// datagram too big for the guest's buffer, and a stream accepted, filled,
// drained and closed.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/profiles/zorvik/adhoc/client_test_support.h"
#include "tests/profiles/zorvik/hle/network/network_fixture.h"

namespace zorvik::testing {
namespace {

using adhoc::testing::eventually;
using adhoc::testing::identity_for;
using adhoc::testing::mac_n;
using adhoc::testing::TestClient;

// Drives the guest-facing calls through `net` while TestClient objects act as the other consoles,
// so both ends of an exchange can be checked. What depends on the other end arrives later, so
// those steps poll with `eventually` before they assert. The sections build on each other: the
// netconf join puts both consoles in one group, their sockets link there, and the closing scan
// still counts that group. The word at `length_at` goes in as room and comes back as a size, so it
// is set again wherever a step needs a different one.
const Mac own = mac_n(1);
// The test puts no code at this address. With interrupts off it only has to be recognisable in the
// queue.
constexpr u32 handler_function = 0x08A00010;
constexpr u32 netconf_block = scratch + 0x400;
constexpr u32 netconf_adhoc = scratch + 0x500;
constexpr u32 peer_mac_at = scratch + 0x60;

// Polls until the client reports the joined event, and returns false if `eventually` gives up
// first. `n` also decides the MAC: the peer started with 2 is later expected as mac_n(2).
bool joined(TestClient& c, std::uint16_t port, std::uint8_t n, const std::string& name, const std::string& group) {
    c.client.start(identity_for(port, n, name));
    c.client.join(group);
    return eventually([&] {
        const auto events = c.client.take_events();
        return std::find(events.begin(), events.end(), adhoc::CtlEvent::joined) != events.end();
    });
}

// Compares the whole argument set; 0x55 is the value registered with the handler. A call queued by
// an earlier step would match too, so the test asks for a different event number at each step: 1,
// then 3, then 2.
bool handler_called(KernelInspector& inspect, u32 event, u32 error) {
    for (const InterruptCall& call : inspect.queued_interrupts()) {
        if (call.handler == handler_function && call.args == std::array<u32, 4>{event, error, 0x55, 0}) return true;
    }
    return false;
}

TEST_F(NetworkTest, GroupPlayThroughTheServer) {
    adhoc::testing::TestServer server;
    ASSERT_TRUE(server.start());
    // The MAC in the settings must equal the bytes stored at own_mac_at, because creating a socket
    // for any other MAC is refused.
    bind_network(mac_text(own));
    settings::current().adhoc = true;
    // The port is known only after the server has started, and the setting must be in place before
    // the first call that reads it.
    settings::current().server = "127.0.0.1:" + std::to_string(server.port);
    put_mac(own_mac_at, own);
    put_mac(peer_mac_at, mac_n(2));
    // Handler calls stay queued where the test can read them.
    k.set_interrupts_enabled(false);

    ASSERT_EQ(net("sceNetAdhocInit"), 0u);
    ASSERT_EQ(net("sceNetAdhocctlInit", {0, 0, 0}), 0u);
    ASSERT_EQ(net("sceNetAdhocctlAddHandler", {handler_function, 0x55}), 1u);

    // Join through the netconf dialog: status 2 holds until the join lands.
    set_word(netconf_block + 48, 2);
    // The word at +52 is a guest pointer to the second block, which starts with the group name.
    // Seven letters leave one byte for a terminator before the word at +8.
    set_word(netconf_block + 52, netconf_adhoc);
    put_string(netconf_adhoc, "VOSKGRP");
    set_word(netconf_adhoc + 8, 10);
    ASSERT_EQ(net("sceUtilityNetconfInitStart", {netconf_block}), 0u);
    // Read once outside the loop, since status 1 is expected right after the start; the poll then
    // passes over whatever comes before 3.
    EXPECT_EQ(net("sceUtilityNetconfGetStatus"), 1u);
    ASSERT_TRUE(eventually([&] { return net("sceUtilityNetconfGetStatus") == 3; }));
    EXPECT_EQ(word(netconf_block + 28), 0u);
    EXPECT_TRUE(handler_called(inspect, 1, 0));

    TestClient peer;
    // The 200-letter name is longer than a peer record can hold, to show where it is cut.
    ASSERT_TRUE(joined(peer, server.port, 2, std::string(200, 'n'), "VOSKGRP"));
    // A null buffer asks for the size alone. 152 bytes is one record, so the console's own entry
    // is not in the list.
    ASSERT_TRUE(eventually([&] {
        set_word(length_at, 0);
        return net("sceNetAdhocctlGetPeerList", {length_at, 0}) == 0 && word(length_at) == 152;
    }));
    // The filler makes the zeros expected below proof that the call wrote them, not leftovers.
    for (u32 i = 0; i < 152; i += 4) set_word(records_at + i, 0xDDDDDDDD);
    set_word(length_at, 152);
    ASSERT_EQ(net("sceNetAdhocctlGetPeerList", {length_at, records_at}), 0u);
    EXPECT_EQ(word(records_at), 0u);
    // The name field runs from +4 to the MAC at +132, which is 128 bytes: 127 letters and the
    // terminator.
    EXPECT_EQ(runtime.memory().read_c_string(records_at + 4, 200), std::string(127, 'n'));
    EXPECT_EQ(mac_at(records_at + 132), mac_n(2));
    EXPECT_EQ(runtime.memory().load16(records_at + 138), 0u);
    EXPECT_EQ(word(records_at + 140), 0u);
    // An exact match is possible because the kernel's clock does not move between the call and
    // this check. The record keeps the low 32 bits.
    EXPECT_EQ(word(records_at + 144), static_cast<u32>(k.now_us()));

    // A datagram bigger than the guest's buffer waits for a bigger one.
    const u32 pdp = net("sceNetAdhocPdpCreate", {own_mac_at, 100, 8192, 0});
    // Results from 0x80000000 up are error codes; anything below is a socket id.
    ASSERT_LT(pdp, 0x80000000u);
    const int peer_pdp = peer.client.pdp_open(200, 65536);
    ASSERT_TRUE(eventually([&] {
        return adhoc::Client::get().diagnostics().linked_sockets == 1 && peer.client.diagnostics().linked_sockets == 1;
    }));
    const std::vector<std::uint8_t> big = pattern(200);
    ASSERT_TRUE(peer.client.pdp_send(peer_pdp, own, 100, big.data(), big.size()));
    // The receives below do not wait, so the datagram has to be there first.
    ASSERT_TRUE(eventually([&] { return adhoc::Client::get().pdp_peek(static_cast<int>(pdp)).has_value(); }));
    // With room for 100 of 200 bytes the call fails, leaves the datagram queued and writes 200 to
    // length_at. The second call takes that 200 as its room and succeeds.
    set_word(length_at, 100);
    EXPECT_EQ(net("sceNetAdhocPdpRecv", {pdp, out_mac_at, out_port_at, buffer_at, length_at, 0, 1}), 0x80400706u);
    EXPECT_EQ(word(length_at), 200u);
    EXPECT_EQ(net("sceNetAdhocPdpRecv", {pdp, out_mac_at, out_port_at, buffer_at, length_at, 0, 1}), 0u);
    EXPECT_EQ(bytes_at(buffer_at, 200), big);
    EXPECT_EQ(mac_at(out_mac_at), mac_n(2));
    EXPECT_EQ(runtime.memory().load16(out_port_at), 200u);

    put_bytes(buffer_at, {'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(net("sceNetAdhocPdpSend", {pdp, peer_mac_at, 200, buffer_at, 5, 0, 0}), 0u);
    std::optional<adhoc::Datagram> got;
    // The successful poll also takes the datagram, so it is kept in `got` for the checks that
    // follow.
    ASSERT_TRUE(eventually([&] { return (got = peer.client.pdp_receive(peer_pdp)).has_value(); }));
    EXPECT_EQ(got->data, (adhoc::Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(got->mac, own);
    EXPECT_EQ(got->port, 100u);

    // A stream: accepted, listed, filled to its buffer, drained, closed.
    const u32 listener = net("sceNetAdhocPtpListen", {own_mac_at, 500, 4096, 0, 0, 1, 0});
    ASSERT_LT(listener, 0x80000000u);
    const int peer_stream = peer.client.ptp_open(600, own, 500, 65536, 200000, 20);
    u32 stream = 0;
    ASSERT_TRUE(eventually([&] {
        stream = net("sceNetAdhocPtpAccept", {listener, out_mac_at, out_port_at, 0, 1});
        // 0x80410709 means nothing to accept yet. Any other result ends the loop, and the
        // assertion after it tells an id from an error.
        return stream != 0x80410709u;
    }));
    ASSERT_LT(stream, 0x80000000u);
    EXPECT_EQ(mac_at(out_mac_at), mac_n(2));
    EXPECT_EQ(runtime.memory().load16(out_port_at), 600u);
    EXPECT_EQ(net("sceNetAdhocPtpConnect", {stream, 0, 1}), 0u);
    // Room for two records of 36 bytes: the listener comes first, the accepted stream at +36.
    set_word(length_at, 72);
    ASSERT_EQ(net("sceNetAdhocGetPtpStat", {length_at, records_at}), 0u);
    EXPECT_EQ(word(length_at), 72u);
    EXPECT_EQ(word(records_at + 32), 1u);       // the listener
    EXPECT_EQ(word(records_at + 36 + 4), stream);
    EXPECT_EQ(word(records_at + 36 + 32), 4u);  // established
    EXPECT_EQ(mac_at(records_at + 36 + 14), mac_n(2));
    EXPECT_EQ(runtime.memory().load16(records_at + 36 + 22), 600u);

    // Bytes go out once the accepted stream's relay link is up.
    ASSERT_TRUE(eventually([&] {
        const adhoc::Diagnostics d = adhoc::Client::get().diagnostics();
        const bool linked = std::any_of(d.sockets.begin(), d.sockets.end(),
                                        [&](const adhoc::SocketSummary& s) { return s.id == stream && s.linked; });
        // The id given to the guest is also the client's own id. The queue must be empty so that
        // the next send meets the full 4096 bytes of room.
        return linked && adhoc::Client::get().ptp_info(static_cast<int>(stream)).send_queued == 0;
    }));
    const std::vector<std::uint8_t> data = pattern(5000, 11);
    put_bytes(buffer_at, data);
    set_word(length_at, 5000);
    // A partial send counts as success: 4096 of the 5000 bytes are taken and the length says so.
    // The other 904 stay with the caller.
    EXPECT_EQ(net("sceNetAdhocPtpSend", {stream, buffer_at, length_at, 0, 1}), 0u);
    EXPECT_EQ(word(length_at), 4096u);  // the room the stream's buffer had
    ASSERT_TRUE(eventually([&] { return net("sceNetAdhocPtpFlush", {stream, 0, 1}) == 0; }));
    std::vector<std::uint8_t> arrived;
    ASSERT_TRUE(eventually([&] {
        std::uint8_t chunk[8192];
        const std::size_t n = peer.client.ptp_receive(peer_stream, chunk, sizeof(chunk));
        // A stream keeps no message boundaries, so the chunks are joined until 4096 bytes are in.
        // Comparing the whole vector also catches surplus bytes.
        arrived.insert(arrived.end(), chunk, chunk + n);
        return arrived.size() >= 4096;
    }));
    EXPECT_EQ(arrived, std::vector<std::uint8_t>(data.begin(), data.begin() + 4096));

    const std::vector<std::uint8_t> reply = pattern(300, 5);
    ASSERT_EQ(peer.client.ptp_send(peer_stream, reply.data(), reply.size()), 300u);
    // The reply leaves the peer's queue before the close, so the result does not depend on what a
    // close does with unsent bytes.
    ASSERT_TRUE(eventually([&] { return peer.client.ptp_info(peer_stream).send_queued == 0; }));
    peer.client.ptp_close(peer_stream);
    ASSERT_TRUE(eventually([&] {
        // Bytes that came before the close stay readable: the first receive returns all 300, and
        // the next one reports 0x8041070C.
        const adhoc::StreamInfo info = adhoc::Client::get().ptp_info(static_cast<int>(stream));
        return info.state == adhoc::ptp_disconnected && info.waiting == 300;
    }));
    set_word(length_at, 1000);
    EXPECT_EQ(net("sceNetAdhocPtpRecv", {stream, buffer_at, length_at, 0, 1}), 0u);
    EXPECT_EQ(word(length_at), 300u);
    EXPECT_EQ(bytes_at(buffer_at, 300), reply);
    EXPECT_EQ(net("sceNetAdhocPtpRecv", {stream, buffer_at, length_at, 0, 1}), 0x8041070Cu);

    // Scan: three groups, listed whole or as far as the room goes.
    TestClient second, third;
    ASSERT_TRUE(joined(second, server.port, 3, "s", "ABCDE"));
    ASSERT_TRUE(joined(third, server.port, 4, "t", "LONGGROUPNAME"));
    ASSERT_EQ(net("sceNetAdhocctlScan"), 0u);
    // Reading the peer list delivers the queued events first.
    ASSERT_TRUE(eventually([&] {
        set_word(length_at, 0);
        net("sceNetAdhocctlGetPeerList", {length_at, 0});
        return handler_called(inspect, 3, 0);
    }));
    set_word(length_at, 0);
    EXPECT_EQ(net("sceNetAdhocctlGetScanInfo", {length_at, 0}), 0u);
    EXPECT_EQ(word(length_at), 84u);
    for (u32 i = 0; i < 84; i += 4) set_word(records_at + i, 0xDDDDDDDD);
    // 60 bytes hold two whole records of 28, so 56 are written. The second record's link is 0
    // although a third group exists, and the word at +56 keeps its filler.
    set_word(length_at, 60);
    EXPECT_EQ(net("sceNetAdhocctlGetScanInfo", {length_at, records_at}), 0u);
    EXPECT_EQ(word(length_at), 56u);
    EXPECT_EQ(word(records_at), records_at + 28);
    EXPECT_EQ(word(records_at + 28), 0u);
    EXPECT_EQ(word(records_at + 56), 0xDDDDDDDDu);
    set_word(length_at, 84);
    EXPECT_EQ(net("sceNetAdhocctlGetScanInfo", {length_at, records_at}), 0u);
    std::vector<std::string> names;
    for (u32 i = 0; i < 3; ++i) {
        const u32 r = records_at + 28 * i;
        EXPECT_EQ(word(r + 4), 1u);
        EXPECT_EQ(runtime.memory().load16(r + 22), 0u);
        EXPECT_EQ(word(r + 24), 1u);
        // The name is eight raw bytes without a sure terminator: LONGGROUPNAME becomes LONGGROU,
        // and ABCDE is padded with three zeros. The names are sorted afterwards so that the order
        // of the list does not matter.
        const std::vector<std::uint8_t> raw = bytes_at(r + 8, 8);
        names.emplace_back(raw.begin(), raw.end());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{std::string("ABCDE\0\0\0", 8), "LONGGROU",
                                               std::string("VOSKGRP\0", 8)}));

    EXPECT_EQ(net("sceNetAdhocctlDisconnect"), 0u);
    EXPECT_TRUE(handler_called(inspect, 2, 0));
}

}  // namespace
}  // namespace zorvik::testing
