// Binding of the network modules, the console's identity, the adhocctl
// handler table, discovery and the netconf dialog without a server.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "profiles/zorvik/hle/network/net_identity.h"
#include "profiles/zorvik/install/settings_file.h"
#include "runtime/error.h"
#include "runtime/nid_tables.h"
#include "tests/profiles/zorvik/hle/network/network_fixture.h"

namespace zorvik::testing {
namespace {

// Calls the network modules by function name, as a guest would, and checks returned codes, guest
// memory, settings and host state. The fixture's net() makes the call; bind_network() comes first
// in the tests that use it. The dialog tests build a parameter block in guest memory, then step
// the dialog by reading its status, so the number and order of those reads is part of what is
// tested. Joins and scans here end in failure, which lets the error codes be checked without a
// server.
const std::vector<std::string> bound_functions = {
    "sceNetInit", "sceNetTerm", "sceNetFreeThreadinfo", "sceNetGetLocalEtherAddr", "sceWlanGetEtherAddr",
    "sceWlanGetSwitchState", "sceNetAdhocctlInit", "sceNetAdhocctlTerm", "sceNetAdhocctlAddHandler",
    "sceNetAdhocctlDelHandler", "sceNetAdhocctlScan", "sceNetAdhocctlGetScanInfo", "sceNetAdhocctlDisconnect",
    "sceNetAdhocctlGetPeerList", "sceNetAdhocInit", "sceNetAdhocTerm", "sceNetAdhocPdpCreate",
    "sceNetAdhocPdpDelete", "sceNetAdhocPdpSend", "sceNetAdhocPdpRecv", "sceNetAdhocPtpOpen",
    "sceNetAdhocPtpConnect", "sceNetAdhocPtpListen", "sceNetAdhocPtpAccept", "sceNetAdhocPtpSend",
    "sceNetAdhocPtpRecv", "sceNetAdhocPtpFlush", "sceNetAdhocPtpClose", "sceNetAdhocGetPtpStat",
    "sceNetAdhocDiscoverInitStart", "sceNetAdhocDiscoverUpdate", "sceNetAdhocDiscoverGetStatus",
    "sceNetAdhocDiscoverStop", "sceNetAdhocDiscoverTerm", "sceUtilityNetconfInitStart", "sceUtilityNetconfUpdate",
    "sceUtilityNetconfGetStatus", "sceUtilityNetconfShutdownStart"};

// The names are distinct, so 38 bound functions with every listed name among them leaves no room
// for an extra, unlisted one.
TEST_F(NetworkTest, AllThirtyEightFunctionsBind) {
    HleRegistrar registrar(runtime);
    register_adhoc(registrar);
    ASSERT_EQ(bound_functions.size(), 38u);
    EXPECT_EQ(registrar.bound_count(), 38u);
    for (const std::string& name : bound_functions) {
        EXPECT_TRUE(registrar.bound(module_of(name), nid(module_of(name), name))) << name;
    }
}

TEST(NetworkRegistration, AFunctionMissingFromTheRegistryIsRefused) {
    Runtime rt{ram_size};
    std::vector<kestle::NidRecord> records;
    // Copies the registry without one record, so that exactly one name cannot be resolved when the
    // modules register.
    for (const kestle::NidRecord& r : kestle::game_import_nids()) {
        if (std::string_view(r.name) != "sceNetAdhocPtpFlush") records.push_back(r);
    }
    rt.nids().add_all(records);
    HleRegistrar registrar(rt);
    try {
        register_adhoc(registrar);
        // FAIL() returns from the test instead of throwing, so the catch below does not swallow
        // it.
        FAIL() << "bound without sceNetAdhocPtpFlush";
    } catch (const kestle::Error& e) {
        EXPECT_STREQ(e.what(), "Unknown HLE function sceNetAdhoc::sceNetAdhocPtpFlush (missing from configs/nids.csv)");
    }
}

TEST_F(NetworkTest, EtherAddressAndSwitchFollowTheSettings) {
    bind_network("02:11:22:33:44:55");
    // A marker byte: the call with address 0 must succeed and leave it alone, and the Wlan call
    // then overwrites it with the first byte of the address.
    runtime.memory().store8(0x08A00000, 0xEE);
    EXPECT_EQ(net("sceNetGetLocalEtherAddr", {0}), 0u);
    EXPECT_EQ(runtime.memory().load8(0x08A00000), 0xEE);
    EXPECT_EQ(net("sceWlanGetEtherAddr", {0x08A00000}), 0u);
    EXPECT_EQ(mac_at(0x08A00000), (Mac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(net("sceWlanGetSwitchState"), 0u);
    // Changed after binding, so the second answer shows that the switch is read from the settings
    // at the time of the call.
    settings::current().adhoc = true;
    EXPECT_EQ(net("sceWlanGetSwitchState"), 1u);
    EXPECT_EQ(net("sceNetInit", {0x20000, 0x20, 0x1000, 0x20, 0x1000}), 0u);
    // A valid configured address is not written back.
    EXPECT_FALSE(std::filesystem::exists(data / "settings.ini"));
}

// The nickname wins over the name, and a fixed default is used when both are empty. 200 characters
// come back as 127.
TEST_F(NetworkTest, PlayerNameFallsBackAndIsCut) {
    bind_network();
    settings::current().nickname = "";
    settings::current().name = "";
    EXPECT_EQ(adhoc_player_name(), "Project Vosk");
    settings::current().name = "Hunter";
    EXPECT_EQ(adhoc_player_name(), "Hunter");
    settings::current().nickname = std::string(200, 'n');
    EXPECT_EQ(adhoc_player_name(), std::string(127, 'n'));
}

TEST_F(NetworkTest, ServerAddressFollowsTheHostedSession) {
    bind_network();
    settings::current().server = "example.net:3000";
    EXPECT_EQ(adhoc_server_address(), "example.net:3000");
    std::uint16_t hosted = 27312;
    // The lambda reads the local variable through a reference, so each assignment to it below
    // changes the next answer. Port 27312 gives an address without a port, 28000 is appended, and
    // 0 counts as no hosted session, which brings the configured server back.
    adhoc_hosted_port_source() = [&hosted] { return hosted; };
    EXPECT_EQ(adhoc_server_address(), "127.0.0.1");
    hosted = 28000;
    EXPECT_EQ(adhoc_server_address(), "127.0.0.1:28000");
    hosted = 0;
    EXPECT_EQ(adhoc_server_address(), "example.net:3000");
}

// Each value in a process of its own: the address is fixed once worked out.
class InvalidMacTest : public NetworkTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(InvalidMacTest, BecomesARandomLocalAddressThatIsSaved) {
    vosk::testing::write_test_file(data / "settings.ini", std::string("network.mac=") + GetParam() + "\n");
    bind_network(std::nullopt);
    const Mac mac = adhoc_mac_address();
    EXPECT_EQ(mac[0] & 1, 0);  // unicast
    EXPECT_EQ(mac[0] & 2, 2);  // locally administered
    EXPECT_NE(mac[1], 0);
    EXPECT_EQ(adhoc_mac_address(), mac);
    // Saving may still be under way when the address is returned, so the file is read only after
    // the wait. It must then hold the replacement, not the invalid text written above.
    settings::wait_for_saves();
    EXPECT_EQ(install::read_settings_file(data.path()).at("network.mac"), mac_text(mac));
}

// The values break different rules: 01 has the group bit set in its first byte, 1:2:3:4:5 has five
// parts instead of six, 100 does not fit in a byte, and zz is not hexadecimal.
INSTANTIATE_TEST_SUITE_P(Values, InvalidMacTest,
                         ::testing::Values("01:11:22:33:44:55", "1:2:3:4:5", "100:1:2:3:4:5", "", "zz:1:2:3:4:5"));

TEST_F(NetworkTest, AValidMacIsUsedAsItIs) {
    vosk::testing::write_test_file(data / "settings.ini", "network.mac=2:11:22:33:44:55\n");
    bind_network(std::nullopt);
    EXPECT_EQ(adhoc_mac_address(), (Mac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
    // The first part is still a single digit, so using a valid address does not rewrite it in the
    // two-digit form.
    EXPECT_EQ(install::read_settings_file(data.path()).at("network.mac"), "2:11:22:33:44:55");
}

TEST_F(NetworkTest, AnInvalidForcedMacIsRandomForTheRunAndNotSaved) {
    ::setenv("ZORVIK_ADHOC_MAC", "01:02:03:04:05:06", 1);
    bind_network(std::nullopt);
    const Mac mac = adhoc_mac_address();
    // Checks both low bits at once: bit 0 clear for unicast and bit 1 set for locally
    // administered. The forced 01 would give 1 here and fail.
    EXPECT_EQ(mac[0] & 3, 2);
    EXPECT_FALSE(std::filesystem::exists(data / "settings.ini"));
    ::unsetenv("ZORVIK_ADHOC_MAC");
}

// Both sources hold a valid address, so the result shows the precedence: the environment variable
// beats the settings file. It also shows that lower-case hex digits are accepted.
TEST_F(NetworkTest, AValidForcedMacWins) {
    vosk::testing::write_test_file(data / "settings.ini", "network.mac=02:11:22:33:44:55\n");
    ::setenv("ZORVIK_ADHOC_MAC", "0a:bb:cc:dd:ee:ff", 1);
    bind_network(std::nullopt);
    EXPECT_EQ(adhoc_mac_address(), (Mac{0x0A, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    ::unsetenv("ZORVIK_ADHOC_MAC");
}

TEST_F(NetworkTest, ControlLibraryStartAndProductCode) {
    bind_network();
    constexpr u32 adhoc_id = scratch + 0x100;
    put_string(adhoc_id + 4, "ABC");
    EXPECT_EQ(net("sceNetAdhocctlTerm"), 0u);  // without Init
    EXPECT_EQ(net("sceNetAdhocctlInit", {0x2000, 0x30, adhoc_id}), 0u);
    EXPECT_EQ(net_state().product, "TQRZ04172");  // shorter than nine: kept
    // A second Init without a Term is refused. After the Term below, Init works again and takes
    // the new code.
    EXPECT_EQ(net("sceNetAdhocctlInit", {0x2000, 0x30, adhoc_id}), 0x80410B07u);
    EXPECT_EQ(net("sceNetAdhocctlTerm"), 0u);
    put_string(adhoc_id + 4, "ULJM05500X");
    EXPECT_EQ(net("sceNetAdhocctlInit", {0x2000, 0x30, adhoc_id}), 0u);
    // Ten characters were stored and the first nine are taken.
    EXPECT_EQ(net_state().product, "ULJM05500");
    EXPECT_TRUE(net_state().hook_installed);
}

TEST_F(NetworkTest, HandlerTableHoldsFourAndNeverReusesIds) {
    bind_network();
    // A handler address of 0 is refused and uses up no id, since the first accepted handler still
    // gets 1.
    EXPECT_EQ(net("sceNetAdhocctlAddHandler", {0, 1}), 0x80410B04u);
    for (u32 i = 1; i <= 4; ++i) EXPECT_EQ(net("sceNetAdhocctlAddHandler", {0x08A00000 + i * 16, i}), i);
    // The table is full, and this refusal uses up no id either: once handler 2 is deleted, the
    // next one added gets 5. It does not get the freed 2, so a stale id held by the guest cannot
    // name a newer handler.
    EXPECT_EQ(net("sceNetAdhocctlAddHandler", {0x08A00100, 5}), 0x80410B12u);
    EXPECT_EQ(net("sceNetAdhocctlDelHandler", {2}), 0u);
    EXPECT_EQ(net("sceNetAdhocctlDelHandler", {2}), 0x80410B06u);
    EXPECT_EQ(net("sceNetAdhocctlAddHandler", {0x08A00100, 5}), 5u);
    // Term empties the table; ids go on counting.
    EXPECT_EQ(net("sceNetAdhocctlTerm"), 0u);
    EXPECT_TRUE(net_state().handlers.empty());
    EXPECT_EQ(net("sceNetAdhocctlAddHandler", {0x08A00100, 6}), 6u);
}

TEST_F(NetworkTest, ControlCallsBeforeInit) {
    bind_network();
    EXPECT_EQ(net("sceNetAdhocctlScan"), 0x80410B08u);
    EXPECT_EQ(net("sceNetAdhocctlGetScanInfo", {length_at, 0}), 0x80410B08u);
    EXPECT_EQ(net("sceNetAdhocctlGetPeerList", {length_at, 0}), 0x80410B08u);
    EXPECT_EQ(net("sceNetAdhocctlDisconnect"), 0x80410B08u);
    ASSERT_EQ(net("sceNetAdhocctlInit", {0, 0, 0}), 0u);
    // After Init the same functions report a missing length pointer with a code of its own,
    // different from the one for a missing Init.
    EXPECT_EQ(net("sceNetAdhocctlGetScanInfo", {0, 0}), 0x80410B04u);
    EXPECT_EQ(net("sceNetAdhocctlGetPeerList", {0, 0}), 0x80410B04u);
    // A value that is plainly not the answer, so the 0 read back below must have been written by
    // the call.
    set_word(length_at, 1234);
    EXPECT_EQ(net("sceNetAdhocctlGetScanInfo", {length_at, 0}), 0u);
    EXPECT_EQ(word(length_at), 0u);
    // Not in a group: no handler hears of a disconnect.
    ASSERT_EQ(net("sceNetAdhocctlAddHandler", {0x08A00010, 7}), 1u);
    EXPECT_EQ(net("sceNetAdhocctlDisconnect"), 0u);
    EXPECT_EQ(inspect.pending_interrupts(), 0u);
}

// Status is 2 from InitStart on, and Update does not move it. Stop and Term both bring it straight
// back to 0, and a new start is accepted after a Stop without a Term.
TEST_F(NetworkTest, DiscoverRunsUntilStopped) {
    bind_network();
    EXPECT_EQ(net("sceNetAdhocDiscoverGetStatus"), 0u);
    EXPECT_EQ(net("sceNetAdhocDiscoverInitStart", {0x08A00000}), 0u);
    EXPECT_EQ(net("sceNetAdhocDiscoverUpdate"), 0u);
    EXPECT_EQ(net("sceNetAdhocDiscoverGetStatus"), 2u);
    EXPECT_EQ(net("sceNetAdhocDiscoverStop"), 0u);
    EXPECT_EQ(net("sceNetAdhocDiscoverGetStatus"), 0u);
    EXPECT_EQ(net("sceNetAdhocDiscoverInitStart", {0}), 0u);
    EXPECT_EQ(net("sceNetAdhocDiscoverTerm"), 0u);
    EXPECT_EQ(net("sceNetAdhocDiscoverGetStatus"), 0u);
}

// The 64-byte block ends at scratch + 0x440, clear of the ad hoc parameters at scratch + 0x500.
constexpr u32 netconf_block = scratch + 0x400;
constexpr u32 netconf_adhoc = scratch + 0x500;

class NetconfTest : public NetworkTest {
protected:
    // Builds the dialog's parameters: the action at +48 and, at +52, a pointer to the ad hoc part
    // or 0 when the group is empty. The ad hoc part has the group at +0 and the timeout at +8. The
    // timeout is stored last, so a group has eight bytes: the seven letters of VOSKGRP and a
    // terminator just fit.
    void lay_out(u32 action, const std::string& group) {
        // Fills the block with a pattern first, so that the result word at +28 cannot look right
        // unless the dialog wrote it.
        for (u32 i = 0; i < 64; i += 4) set_word(netconf_block + i, 0xDDDDDDDD);
        set_word(netconf_block + 48, action);
        set_word(netconf_block + 52, group.empty() ? 0 : netconf_adhoc);
        put_string(netconf_adhoc, group);
        set_word(netconf_adhoc + 8, 30);
    }
    // Reading the status also moves the dialog on. Successive calls give 1, 2, 3 and, after a
    // shutdown, 4, 0, so one extra read shifts every expectation after it.
    u32 status() { return net("sceUtilityNetconfGetStatus"); }
};

TEST_F(NetconfTest, AJoinWithAdHocOffFailsWithoutTraffic) {
    bind_network();
    lay_out(2, "VOSKGRP");
    adhoc::Client::set_tracing(true);
    EXPECT_EQ(net("sceUtilityNetconfInitStart", {netconf_block}), 0u);
    EXPECT_TRUE(adhoc::testing::log_has("[adhoc] sceUtilityNetconfInitStart(0x08B00400) = 0x00000000 action 2 "
                                        "group \"VOSKGRP\" timeout 30 ra=0x08900040 thread=interrupt"));
    adhoc::Client::set_tracing(false);
    EXPECT_TRUE(adhoc::testing::log_has(
        "[adhoc] no session to join and no server is set up (menu: Network); the connection fails"));
    EXPECT_EQ(status(), 1u);
    EXPECT_EQ(status(), 2u);
    EXPECT_EQ(status(), 3u);
    EXPECT_EQ(word(netconf_block + 28), 0x80410B05u);
    // The finished state holds until the guest asks for the shutdown.
    EXPECT_EQ(status(), 3u);
    // The client must not have been started at all: the failure is decided before any connection
    // is tried.
    EXPECT_EQ(adhoc::Client::get().server_state(), adhoc::ServerState::off);
    EXPECT_EQ(adhoc::Client::get().diagnostics().active, false);
    // Refused because the finished dialog has not been shut down. The same code answers a shutdown
    // when no dialog is open.
    EXPECT_EQ(net("sceUtilityNetconfInitStart", {netconf_block}), 0x80110001u);
    EXPECT_EQ(net("sceUtilityNetconfShutdownStart"), 0u);
    EXPECT_EQ(status(), 4u);
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(net("sceUtilityNetconfShutdownStart"), 0x80110001u);
    EXPECT_EQ(net("sceUtilityNetconfInitStart", {0}), 0x80410711u);
}

TEST_F(NetconfTest, AJoinWithNoServerSetFailsToo) {
    bind_network();
    settings::current().adhoc = true;
    settings::current().server = "";
    lay_out(2, "VOSKGRP");
    EXPECT_EQ(net("sceUtilityNetconfInitStart", {netconf_block}), 0u);
    EXPECT_FALSE(net_state().netconf_joining);
    EXPECT_EQ(net_state().netconf_result, 0x80410B05u);
}

// Covers an action that is not a join and a join whose parameter pointer is 0. Running both in one
// loop also shows that a dialog back at 0 can be started again.
TEST_F(NetconfTest, OtherActionsFinishWithOne) {
    bind_network();
    for (const u32 action : {0u, 2u}) {
        lay_out(action, "");  // action 2 without ad hoc parameters
        ASSERT_EQ(net("sceUtilityNetconfInitStart", {netconf_block}), 0u) << action;
        // Update takes the first step, so the next status read gives 2 and not 1.
        EXPECT_EQ(net("sceUtilityNetconfUpdate", {0}), 0u);  // 1 -> 2
        EXPECT_EQ(status(), 2u);
        EXPECT_EQ(status(), 3u);
        EXPECT_EQ(word(netconf_block + 28), 1u);
        EXPECT_EQ(net("sceUtilityNetconfShutdownStart"), 0u);
        EXPECT_EQ(status(), 4u);
        EXPECT_EQ(status(), 0u);
    }
}

// Looks for a queued call to the one handler these tests add. The 7 is the argument given to
// AddHandler, which comes back as the third argument after the event and the error.
bool handler_called(KernelInspector& inspect, u32 event, u32 error) {
    for (const InterruptCall& call : inspect.queued_interrupts()) {
        if (call.handler == 0x08A00010 && call.args == std::array<u32, 4>{event, error, 7, 0}) return true;
    }
    return false;
}

TEST_F(NetconfTest, FailedJoinsReachTheHandlersWithTheirCodes) {
    bind_network();
    // With interrupts off, handler calls stay in the queue, where handler_called() can find them.
    k.set_interrupts_enabled(false);
    ASSERT_EQ(net("sceNetAdhocctlInit", {0, 0, 0}), 0u);  // offline: joins and scans fail at once
    ASSERT_EQ(net("sceNetAdhocctlAddHandler", {0x08A00010, 7}), 1u);
    ASSERT_EQ(net("sceNetAdhocctlScan"), 0u);
    // The failure need not be there at once, so the queue is looked at repeatedly, each time after
    // another guest call.
    ASSERT_TRUE(adhoc::testing::eventually([&] {
        set_word(length_at, 0);
        net("sceNetAdhocctlGetPeerList", {length_at, 0});
        return handler_called(inspect, 0, 0x80410B0E);
    }));

    // The same failure while the dialog waits for its join.
    lay_out(0, "");
    ASSERT_EQ(net("sceUtilityNetconfInitStart", {netconf_block}), 0u);
    EXPECT_EQ(status(), 1u);
    // The dialog was started with action 0, which joins nothing. Setting the flag by hand and
    // calling join() on the client gives it a join to wait for; the flag must clear before the
    // status counts as past the wait.
    net_state().netconf_joining = true;
    adhoc::Client::get().join("VOSKGRP");
    ASSERT_TRUE(adhoc::testing::eventually([&] { return status() == 2 && !net_state().netconf_joining; }));
    // A failed join has its own code, 0x80410B05, where the scan above gave 0x80410B0E. The dialog
    // stores the same join code as its result.
    EXPECT_TRUE(handler_called(inspect, 0, 0x80410B05));
    EXPECT_EQ(status(), 3u);
    EXPECT_EQ(word(netconf_block + 28), 0x80410B05u);
}

TEST_F(NetworkTest, TracingOffBuildsNoLinesAndOnGivesOneLinePerCall) {
    bind_network();
    // Compared with the count after the call, so lines logged earlier do not matter.
    const std::size_t before = adhoc::network_log_lines().size();
    EXPECT_EQ(net("sceNetInit", {1, 2, 3, 4, 5}), 0u);
    EXPECT_EQ(adhoc::network_log_lines().size(), before);
    adhoc::Client::set_tracing(true);
    EXPECT_EQ(net("sceNetInit", {1, 2, 3, 4, 5}), 0u);
    EXPECT_TRUE(adhoc::testing::log_has("[adhoc] sceNetInit(0x00000001, 0x00000002, 0x00000003, 0x00000004, "
                                        "0x00000005) = 0x00000000 ra=0x08900040 thread=interrupt t=0ms"));
    EXPECT_EQ(net("sceNetGetLocalEtherAddr", {0}), 0u);
    // The guest passed address 0 and gets nothing written, yet the line still shows the console's
    // address.
    EXPECT_TRUE(adhoc::testing::log_has(
        "[adhoc] sceNetGetLocalEtherAddr(0x00000000) = 0x00000000 02:00:00:00:00:01 ra=0x08900040"));
    // Tracing is switched on the class, not on one client, so left on it would carry over to later
    // tests in the same process.
    adhoc::Client::set_tracing(false);
}

}  // namespace
}  // namespace zorvik::testing
