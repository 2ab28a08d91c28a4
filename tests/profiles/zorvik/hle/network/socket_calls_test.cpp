// The PDP and PTP handlers without a server: their result codes, the waits
// of guest threads on the virtual clock, and the list of stream sockets.

#include <gtest/gtest.h>

#include <vector>

#include "tests/profiles/zorvik/hle/network/network_fixture.h"

namespace zorvik::testing {
namespace {

// Checks the socket handlers in two ways: straight calls from the test body that must return at
// once, and guest threads that block in a receive until a time limit or a delete ends it. Guest
// code is made of host functions placed at an address and at address + 8, where the called stub
// returns. Those functions capture the test's locals by reference, which holds because
// run_from_loader runs them before the test goes on to its checks. Every test calls
// sceNetAdhocInit before it can open a socket.
const Mac own{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const Mac other{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

class SocketCallsTest : public NetworkTest {
protected:
    static constexpr u32 broadcast_at = scratch + 0x50;
    // Where the tests place the code of the first guest thread, which the log names module_start.
    static constexpr u32 loader_entry = 0x08A80000;

    void SetUp() override {
        NetworkTest::SetUp();
        // The default MAC of bind_network is the same address as `own`; if the two differed, every
        // socket opened for own_mac_at would be refused.
        bind_network();
        put_mac(own_mac_at, own);
        put_mac(other_mac_at, other);
        put_mac(broadcast_at, adhoc::broadcast_mac);
    }

    // Returns the new id, or an error code from 0x80000000 up, so callers can test either.
    u32 open_pdp(u32 port) { return net("sceNetAdhocPdpCreate", {own_mac_at, port, 4096, 0}); }
};

TEST_F(SocketCallsTest, HandlerResultCodes) {
    // These three calls have valid arguments and succeed after the init below, so 0x80410712 can
    // only come from the missing init.
    EXPECT_EQ(open_pdp(100), 0x80410712u);
    EXPECT_EQ(net("sceNetAdhocPtpOpen", {own_mac_at, 300, other_mac_at, 400, 8192, 5000000, 5, 0}), 0x80410712u);
    EXPECT_EQ(net("sceNetAdhocPtpListen", {own_mac_at, 500, 8192, 0, 0, 2, 0}), 0x80410712u);
    ASSERT_EQ(net("sceNetAdhocInit"), 0u);
    EXPECT_EQ(net("sceNetAdhocInit"), 0x80410713u);

    const u32 pdp = open_pdp(100);
    ASSERT_LT(pdp, 0x80000000u);
    ASSERT_GT(pdp, 0u);
    // The offline client never connects the stream: it stays connecting.
    const u32 stream = net("sceNetAdhocPtpOpen", {own_mac_at, 300, other_mac_at, 400, 8192, 5000000, 5, 0});
    ASSERT_LT(stream, 0x80000000u);
    const u32 listener = net("sceNetAdhocPtpListen", {own_mac_at, 500, 8192, 0, 0, 2, 0});
    ASSERT_LT(listener, 0x80000000u);

    // `what` is printed when a case fails. `args` may be shorter than the eight argument
    // registers; the loop fills the rest with zeros.
    struct Case {
        const char* what;
        const char* name;
        std::vector<u32> args;
        u32 code;
    };
    // The rows use the three sockets opened above: port 100 and port 500 are in use because of
    // them, and 101, 301 and 501 are free, so those rows fail for their other arguments. The size
    // limit of a datagram is tested from both sides: 10240 bytes are sent, 10241 give 0x80410705.
    const std::vector<Case> cases = {
        {"create without own mac", "sceNetAdhocPdpCreate", {0, 101, 4096, 0}, 0x80410702},
        {"create with buffer 0", "sceNetAdhocPdpCreate", {own_mac_at, 101, 0, 0}, 0x80410704},
        {"create for another mac", "sceNetAdhocPdpCreate", {other_mac_at, 101, 4096, 0}, 0x80410702},
        {"create on a port in use", "sceNetAdhocPdpCreate", {own_mac_at, 100, 4096, 0}, 0x8041070A},
        {"delete of no socket", "sceNetAdhocPdpDelete", {999, 0}, 0x80410701},
        {"send on no socket", "sceNetAdhocPdpSend", {999, other_mac_at, 200, buffer_at, 4, 0, 0}, 0x80410701},
        {"send without destination", "sceNetAdhocPdpSend", {pdp, 0, 200, buffer_at, 4, 0, 0}, 0x80410702},
        {"send of 10241 bytes", "sceNetAdhocPdpSend", {pdp, other_mac_at, 200, buffer_at, 10241, 0, 0}, 0x80410705},
        {"send of 10240 bytes", "sceNetAdhocPdpSend", {pdp, other_mac_at, 200, buffer_at, 10240, 0, 0}, 0},
        {"send of a length without data", "sceNetAdhocPdpSend", {pdp, other_mac_at, 200, 0, 4, 0, 0}, 0x80410705},
        {"send of nothing", "sceNetAdhocPdpSend", {pdp, broadcast_at, 200, 0, 0, 0, 0}, 0},
        {"receive on no socket", "sceNetAdhocPdpRecv", {999, 0, 0, buffer_at, length_at, 0, 1}, 0x80410701},
        {"receive without buffer", "sceNetAdhocPdpRecv", {pdp, 0, 0, 0, length_at, 0, 1}, 0x80410711},
        {"receive without length", "sceNetAdhocPdpRecv", {pdp, 0, 0, buffer_at, 0, 0, 1}, 0x80410711},
        {"receive, no wait", "sceNetAdhocPdpRecv", {pdp, 0, 0, buffer_at, length_at, 0, 1}, 0x80410709},
        {"open to broadcast", "sceNetAdhocPtpOpen", {own_mac_at, 301, broadcast_at, 400, 8192, 0, 0, 0}, 0x80410702},
        {"open to itself", "sceNetAdhocPtpOpen", {own_mac_at, 301, own_mac_at, 400, 8192, 0, 0, 0}, 0x80410702},
        {"open from another mac", "sceNetAdhocPtpOpen", {other_mac_at, 301, other_mac_at, 400, 8192, 0, 0, 0},
         0x80410702},
        {"open without destination", "sceNetAdhocPtpOpen", {own_mac_at, 301, 0, 400, 8192, 0, 0, 0}, 0x80410702},
        {"open with buffer 0", "sceNetAdhocPtpOpen", {own_mac_at, 301, other_mac_at, 400, 0, 0, 0, 0}, 0x80410704},
        {"listen for another mac", "sceNetAdhocPtpListen", {other_mac_at, 501, 8192, 0, 0, 1, 0}, 0x80410702},
        {"listen with buffer 0", "sceNetAdhocPtpListen", {own_mac_at, 501, 0, 0, 0, 1, 0}, 0x80410704},
        {"listen on a port in use", "sceNetAdhocPtpListen", {own_mac_at, 500, 8192, 0, 0, 1, 0}, 0x8041070A},
        {"accept on a stream", "sceNetAdhocPtpAccept", {stream, 0, 0, 0, 1}, 0x8040070E},
        {"accept on no socket", "sceNetAdhocPtpAccept", {999, 0, 0, 0, 1}, 0x80410701},
        {"accept, no wait", "sceNetAdhocPtpAccept", {listener, out_mac_at, out_port_at, 0, 1}, 0x80410709},
        {"connect a listener", "sceNetAdhocPtpConnect", {listener, 0, 1}, 0x80410701},
        {"connect, no wait", "sceNetAdhocPtpConnect", {stream, 0, 1}, 0x80410709},
        {"send on a listener", "sceNetAdhocPtpSend", {listener, buffer_at, length_at, 0, 1}, 0x80410701},
        {"send without data", "sceNetAdhocPtpSend", {stream, 0, length_at, 0, 1}, 0x80410711},
        {"send while connecting", "sceNetAdhocPtpSend", {stream, buffer_at, length_at, 0, 1}, 0x8041070B},
        {"receive while connecting", "sceNetAdhocPtpRecv", {stream, buffer_at, length_at, 0, 1}, 0x8041070B},
        {"receive without length", "sceNetAdhocPtpRecv", {stream, buffer_at, 0, 0, 1}, 0x80410711},
        {"flush while connecting", "sceNetAdhocPtpFlush", {stream, 0, 1}, 0x8041070B},
        {"flush a listener", "sceNetAdhocPtpFlush", {listener, 0, 1}, 0x80410701},
        {"close no socket", "sceNetAdhocPtpClose", {999, 0}, 0x80410701},
        {"stat without length", "sceNetAdhocGetPtpStat", {0, 0}, 0x80410711},
    };
    for (const Case& c : cases) {
        // Set again for every case, because a call may write its length back.
        set_word(length_at, 64);
        AllegrexContext& ctx = runtime.cpu();
        // `net` takes an initializer list, which cannot be made from a vector, so the registers
        // are filled here. All eight are written, so no argument of the previous case remains.
        for (std::size_t i = 0; i < 8; ++i) ctx.gpr[a0 + i] = i < c.args.size() ? c.args[i] : 0;
        ctx.gpr[ra] = call_return;
        runtime.invoke_import(module_of(c.name), nid(module_of(c.name), c.name), ctx);
        EXPECT_EQ(ctx.gpr[v0], c.code) << c.what;
    }
    // Nothing of a failed call stays behind.
    EXPECT_EQ(net_state().pdp.size(), 1u);
    EXPECT_EQ(net_state().ptp.size(), 2u);
    // The accept without a connection was given this address and must not have written to it.
    EXPECT_EQ(word(out_mac_at), 0u);

    // Ending the library closes the sockets that are still open, in the handlers' tables and in
    // the client. A second end succeeds too, unlike a second init.
    EXPECT_EQ(net("sceNetAdhocTerm"), 0u);
    EXPECT_TRUE(net_state().pdp.empty());
    EXPECT_TRUE(net_state().ptp.empty());
    EXPECT_FALSE(adhoc::Client::get().ptp_exists(static_cast<int>(stream)));
    EXPECT_EQ(net("sceNetAdhocTerm"), 0u);
    EXPECT_EQ(net("sceNetAdhocInit"), 0u);
    // Datagram and stream sockets draw on one counter. The first three took pdp, pdp + 1 and pdp +
    // 2, and the failed calls took none.
    EXPECT_EQ(open_pdp(100), pdp + 3);  // ids are never reused
}

TEST_F(SocketCallsTest, StatusListWithRoomForTwoOfThree) {
    ASSERT_EQ(net("sceNetAdhocInit"), 0u);
    std::vector<u32> ids;
    for (u32 port : {300u, 301u, 302u}) ids.push_back(net("sceNetAdhocPtpListen", {own_mac_at, port, 4096, 0, 0, 1, 0}));
    // With a null buffer the call reports the size of the whole list: three records of 36 bytes
    // are 108.
    EXPECT_EQ(net("sceNetAdhocGetPtpStat", {length_at, 0}), 0u);
    EXPECT_EQ(word(length_at), 108u);

    for (u32 i = 0; i < 108; i += 4) set_word(records_at + i, 0xDDDDDDDD);
    // One byte short of three records: 107 / 36 gives 2 whole ones, so 72 bytes are written.
    set_word(length_at, 107);
    EXPECT_EQ(net("sceNetAdhocGetPtpStat", {length_at, records_at}), 0u);
    EXPECT_EQ(word(length_at), 72u);
    // The links are guest addresses. The last record written ends the list with 0, even though a
    // third socket exists.
    EXPECT_EQ(word(records_at), records_at + 36);
    EXPECT_EQ(word(records_at + 36), 0u);
    EXPECT_EQ(word(records_at + 72), 0xDDDDDDDDu);  // the third is not written
    for (u32 n = 0; n < 2; ++n) {
        const u32 r = records_at + 36 * n;
        EXPECT_EQ(word(r + 4), ids[n]);
        EXPECT_EQ(mac_at(r + 8), own);
        EXPECT_EQ(runtime.memory().load16(r + 20), 300 + n);
        EXPECT_EQ(word(r + 28), 0u);  // a listener has no readable bytes
        EXPECT_EQ(word(r + 32), 1u);  // listening
    }
}

TEST_F(SocketCallsTest, AReceiveTimesOutOnTheVirtualClock) {
    ASSERT_EQ(net("sceNetAdhocInit"), 0u);
    const u32 pdp = open_pdp(100);
    // Tracing must be on before the wait starts, or the lines checked below are not logged. The
    // switch is static, so the test turns it off again at its end.
    adhoc::Client::set_tracing(true);
    u64 started = 0, ended = 0;
    u32 result = 0;
    set_word(length_at, 256);
    code(loader_entry, [&](Runtime&, AllegrexContext& ctx) {
        started = k.now_us();
        // A limit of 500000 us with the last argument 0, which makes the call wait; 1 there would
        // return 0x80410709 at once. The log shows the limit as 0x0007A120.
        const u32 args[] = {pdp, out_mac_at, out_port_at, buffer_at, length_at, 500000, 0};
        for (u32 i = 0; i < 7; ++i) ctx.gpr[a0 + i] = args[i];
        // The return address is loader_entry + 8, so the second function runs when the receive
        // ends. It is the ra=0x08A80008 in the log line.
        call(ctx, stub_of("sceNetAdhocPdpRecv"), loader_entry + 8);
    });
    code(loader_entry + 8, [&](Runtime& rt, AllegrexContext& ctx) {
        result = ctx.gpr[v0];
        ended = k.now_us();
        // Stops the run, which lets run_from_loader return to the test.
        rt.stop("done");
    });
    run_from_loader(loader_entry);
    EXPECT_EQ(result, 0x80410715u);
    // The wait may not end early, and may end late by less than one vblank period.
    EXPECT_GE(ended - started, 500000u);
    EXPECT_LT(ended - started, 500000u + Kernel::vblank_period_us);
    EXPECT_TRUE(adhoc::testing::log_has("[adhoc] sceNetAdhocPdpRecv(" + kestle::hex32(pdp) +
                                        ", 0x08B00030, 0x08B00040, 0x08B01000, 0x08B00020, 0x0007A120, "
                                        "0x00000000) waits up to 500ms ra=0x08A80008 thread=module_start"));
    EXPECT_TRUE(adhoc::testing::log_has("[adhoc] sceNetAdhocPdpRecv ends = 0x80410715 (timed out) thread="));
    EXPECT_EQ(word(length_at), 256u);  // a failed receive writes nothing
    EXPECT_TRUE(adhoc::testing::eventually([] { return adhoc::Client::get().diagnostics().timeouts == 1; }));
    adhoc::Client::set_tracing(false);
}

TEST_F(SocketCallsTest, ADeleteFromAnotherThreadWakesTheWaiter) {
    ASSERT_EQ(net("sceNetAdhocInit"), 0u);
    const u32 pdp = open_pdp(100);
    constexpr u32 deleter_entry = 0x08A81000;
    const int deleter = new_thread("deleter", deleter_entry, 0x40);
    std::vector<std::string> order;
    code(loader_entry, [&, deleter](Runtime&, AllegrexContext& ctx) {
        // The deleter has to be started first, because this thread is blocked once it calls the
        // receive.
        k.start_thread(ctx, deleter, 0, 0);
        const u32 args[] = {pdp, 0, 0, buffer_at, length_at, 0, 0};  // no time limit
        for (u32 i = 0; i < 7; ++i) ctx.gpr[a0 + i] = args[i];
        call(ctx, stub_of("sceNetAdhocPdpRecv"), loader_entry + 8);
    });
    code(loader_entry + 8, [&](Runtime& rt, AllegrexContext& ctx) {
        order.push_back("receive=" + kestle::hex32(ctx.gpr[v0]));
        rt.stop("done");
    });
    code(deleter_entry, [&](Runtime&, AllegrexContext& ctx) {
        // Noted before the call, so the list shows whether the receive ended before or after the
        // delete began.
        order.push_back("delete");
        ctx.gpr[a0] = pdp;
        ctx.gpr[a1] = 0;
        call(ctx, stub_of("sceNetAdhocPdpDelete"), deleter_entry + 8);
    });
    code(deleter_entry + 8, [&](Runtime&, AllegrexContext& ctx) {
        order.push_back("deleted=" + kestle::hex32(ctx.gpr[v0]));
        ctx.gpr[a0] = 0;
        // The thread ends in this call, so no code is placed at deleter_entry + 16.
        call(ctx, exit_stub, deleter_entry + 16);
    });
    run_from_loader(loader_entry);
    // The delete returns in its own thread before the woken receiver runs on. The receiver gets
    // 0x80410701, the same code as a call with an id that belongs to no socket.
    EXPECT_EQ(order, (std::vector<std::string>{"delete", "deleted=0x00000000", "receive=0x80410701"}));
    EXPECT_TRUE(net_state().pdp.empty());
}

}  // namespace
}  // namespace zorvik::testing
