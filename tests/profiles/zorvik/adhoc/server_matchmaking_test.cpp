// The server's control side over loopback with scripted byte clients:
// start and stop, logins, groups, scans, chat, time-outs and limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "profiles/zorvik/adhoc/ctl.h"
#include "profiles/zorvik/adhoc/relay.h"
#include "profiles/zorvik/adhoc/server_impl.h"
#include "tests/profiles/zorvik/adhoc/adhoc_test_support.h"

namespace zorvik::adhoc {
namespace {

using namespace testing;
using std::chrono::milliseconds;
using std::chrono::seconds;

Bytes client_chat(std::string_view text) {
    Bytes out{7};
    wire::put_fixed(out, text.substr(0, 63), 64);
    return out;
}

class AdhocServerControl : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    TestServer server;
    std::uint16_t port() const { return server.port; }
};

TEST(AdhocServerLife, StartStopRestartAndStatus) {
    TestServer s;
    EXPECT_FALSE(s.server.running());
    const ServerStatus before = s.server.status();
    EXPECT_FALSE(before.running);
    EXPECT_EQ(before.port, 0);
    EXPECT_TRUE(before.error.empty());

    ASSERT_TRUE(s.start());
    EXPECT_TRUE(s.server.running());
    const ServerStatus fresh = s.server.status();
    EXPECT_TRUE(fresh.running);
    EXPECT_EQ(fresh.port, s.port);
    EXPECT_EQ(fresh.relay_port, s.port + 1);
    EXPECT_TRUE(fresh.players.empty());
    EXPECT_EQ(fresh.packets_relayed, 0u);
    const std::string listening = "[adhoc-server] listening on TCP " + std::to_string(s.port) + " (matchmaking) and " +
                                  std::to_string(s.port + 1) + " (relay)";
    EXPECT_TRUE(log_has(listening));

    Player al(s.port, 1, "Al");
    ASSERT_TRUE(al.login());
    ASSERT_TRUE(eventually([&] { return s.server.status().players.size() == 1; }));
    const ServerPlayer row = s.server.status().players.at(0);
    EXPECT_EQ(row.name, "Al");
    EXPECT_EQ(row.address, "127.0.0.1");
    EXPECT_EQ(row.product, product);
    EXPECT_FALSE(row.group);

    // A restart passes through stopped: its line comes before the new
    // listening line, and everyone is disconnected.
    ASSERT_TRUE(s.server.start({s.port, false}));
    const auto lines = network_log_lines();
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("[adhoc-server] stopped; everyone was disconnected") != std::string::npos ||
            lines[i].find(listening) != std::string::npos) {
            order.push_back(i);
        }
    }
    ASSERT_EQ(order.size(), 3u);
    EXPECT_NE(lines[order[1]].find("stopped"), std::string::npos);
    EXPECT_TRUE(al.control.closed_by_peer());

    s.server.stop();
    EXPECT_FALSE(s.server.running());
    EXPECT_FALSE(s.server.status().running);
    EXPECT_EQ(s.server.status().port, 0);
    const std::size_t count = network_log_lines().size();
    s.server.stop();
    EXPECT_EQ(network_log_lines().size(), count) << "stopping a stopped server logs nothing";
}

// Holds an ephemeral port on loopback with a listener of our own.
struct HeldPort {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;
    HeldPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 1) != 0) return;
        socklen_t length = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~HeldPort() { ::close(fd); }
};

TEST(AdhocServerLife, HeldPortGivesItsText) {
    for (const bool hold_relay : {false, true}) {
        // The control port below a held relay port may belong to someone
        // else on a shared machine; then try another one.
        bool checked = false;
        for (int attempt = 0; attempt < 10 && !checked; ++attempt) {
            const HeldPort held;
            ASSERT_NE(held.port, 0);
            if (held.port == 65535 || held.port < 1025) continue;
            const std::uint16_t control = hold_relay ? static_cast<std::uint16_t>(held.port - 1) : held.port;
            TestServer s;
            EXPECT_FALSE(s.server.start({control, false}));
            const ServerStatus status = s.server.status();
            const std::string text = "TCP port " + std::to_string(held.port) + " is in use by another program";
            if (hold_relay && status.error != text) continue;
            checked = true;
            EXPECT_FALSE(s.server.running());
            EXPECT_FALSE(status.running);
            EXPECT_EQ(status.error, text);
            EXPECT_EQ(status.port, control);
            EXPECT_EQ(status.relay_port, relay_port_for(control));
            EXPECT_TRUE(log_has("[adhoc-server] cannot start: " + text));
        }
        EXPECT_TRUE(checked) << (hold_relay ? "relay port" : "control port");
    }
}

TEST_F(AdhocServerControl, JoinScanChatAndLeaveAsTheProtocolSays) {
    Player al(port(), 1, "Al"), bo(port(), 2, "Bo"), cy(port(), 3, "");
    Player dee(port(), 4, "Dee"), other(port(), 5, "Other");
    ASSERT_TRUE(al.login());
    ASSERT_TRUE(bo.login());
    ASSERT_TRUE(cy.login());
    ASSERT_TRUE(dee.login());
    ASSERT_TRUE(other.login("ULUS10000"));
    const std::string cy_name = format_mac(cy.mac);  // an empty nickname is shown as the MAC

    // Ids come from the counter in login order.
    ASSERT_TRUE(al.send(ctl::connect("G1")));
    EXPECT_TRUE(al.expect(ctl::joined(al.mac)));
    ASSERT_TRUE(bo.send(ctl::connect("G1")));
    EXPECT_TRUE(al.expect(ctl::peer_joined("Bo", bo.mac, 2)));
    EXPECT_TRUE(bo.expect(join({ctl::peer_joined("Al", al.mac, 1), ctl::joined(al.mac)})));
    ASSERT_TRUE(cy.send(ctl::connect("G1")));
    EXPECT_TRUE(al.expect(ctl::peer_joined(cy_name, cy.mac, 3)));
    EXPECT_TRUE(bo.expect(ctl::peer_joined(cy_name, cy.mac, 3)));
    EXPECT_TRUE(cy.expect(join({ctl::peer_joined("Al", al.mac, 1), ctl::peer_joined("Bo", bo.mac, 2),
                                ctl::joined(al.mac)})));
    // The same name under another product is another group.
    ASSERT_TRUE(other.send(ctl::connect("G1")));
    EXPECT_TRUE(other.expect(ctl::joined(other.mac)));
    ASSERT_TRUE(dee.send(ctl::connect("ALPHA")));
    EXPECT_TRUE(dee.expect(ctl::joined(dee.mac)));

    // A scan lists the product's groups in byte order, then the end.
    ASSERT_TRUE(dee.send(ctl::opcode_only(ctl::Opcode::scan)));
    EXPECT_TRUE(dee.expect(join({ctl::scan_result("ALPHA", dee.mac), ctl::scan_result("G1", al.mac),
                                 ctl::opcode_only(ctl::Opcode::scan_end)})));

    // Chat reaches the other members cut to 63 bytes, never the sender.
    ASSERT_TRUE(al.send(client_chat(std::string(100, 'c'))));
    EXPECT_TRUE(bo.expect(ctl::chat_message(std::string(63, 'c'), "Al")));
    EXPECT_TRUE(cy.expect(ctl::chat_message(std::string(63, 'c'), "Al")));
    EXPECT_TRUE(dee.control.quiet());
    EXPECT_TRUE(other.control.quiet());
    EXPECT_TRUE(al.control.quiet());
    // Chat outside a group goes nowhere.
    Player eve(port(), 6, "Eve");
    ASSERT_TRUE(eve.login());
    ASSERT_TRUE(eve.send(client_chat("anyone?")));

    // The creator leaves: the others hear it and the BSSID stays.
    ASSERT_TRUE(al.send(ctl::opcode_only(ctl::Opcode::disconnect)));
    EXPECT_TRUE(bo.expect(ctl::peer_left(1)));
    EXPECT_TRUE(cy.expect(ctl::peer_left(1)));
    ASSERT_TRUE(eve.send(ctl::connect("G1")));
    EXPECT_TRUE(bo.expect(ctl::peer_joined("Eve", eve.mac, 6)));
    EXPECT_TRUE(cy.expect(ctl::peer_joined("Eve", eve.mac, 6)));
    EXPECT_TRUE(eve.expect(join({ctl::peer_joined("Bo", bo.mac, 2), ctl::peer_joined(cy_name, cy.mac, 3),
                                 ctl::joined(al.mac)})));
    EXPECT_TRUE(log_has("[adhoc-server] Al left group G1"));
    EXPECT_TRUE(log_has("[adhoc-server] Eve joined group G1"));

    // Hanging up leaves the group too; an empty group is forgotten and
    // created afresh by its next joiner.
    dee.control.close();
    ASSERT_TRUE(wait_for_log("[adhoc-server] Dee disconnected"));
    ASSERT_TRUE(al.send(ctl::connect("ALPHA")));
    EXPECT_TRUE(al.expect(ctl::joined(al.mac)));
    EXPECT_TRUE(al.control.quiet());
    ASSERT_TRUE(eventually([&] { return server.server.status().groups == 3; }));
}

TEST_F(AdhocServerControl, ProtocolFaultsEndTheConnection) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* line;
    };
    Bytes short_product = ctl::login(mac_n(9), "x", "TQRZ0417");
    const Case cases[] = {
        {"scan before login", {0, 4}, "closing a connection from 127.0.0.1: unexpected opcode 4"},
        {"connect before login", ctl::connect("G"), "closing a connection from 127.0.0.1: unexpected opcode 2"},
        {"opcode 5 after login", join({ctl::login(mac_n(8), "x", product), Bytes{5}}),
         "closing a connection from 127.0.0.1: unexpected opcode 5"},
        {"zero MAC tail", ctl::login(Mac{2, 0, 0, 0, 0, 0}, "x", product),
         "refused a login from 127.0.0.1: bad address or product code"},
        {"short product", short_product, "refused a login from 127.0.0.1: bad address or product code"},
        {"lower-case product", ctl::login(mac_n(9), "x", "tQRZ04172"),
         "refused a login from 127.0.0.1: bad address or product code"},
    };
    for (const Case& c : cases) {
        const std::size_t before = network_log_lines().size();
        ByteClient client(port());
        ASSERT_TRUE(client.send(c.bytes)) << c.name;
        EXPECT_TRUE(client.closed_by_peer()) << c.name;
        const auto lines = network_log_lines();
        bool found = false;
        for (std::size_t i = before; i < lines.size(); ++i) found = found || lines[i].find(c.line) != std::string::npos;
        EXPECT_TRUE(found) << c.name;
    }
    // A second login on a logged-in connection is ignored; the MAC
    // 00:00:00:00:00:01 is a valid one.
    Player ok(port(), 1, "Ok");
    ok.mac = Mac{0, 0, 0, 0, 0, 1};
    ASSERT_TRUE(ok.login());
    ASSERT_TRUE(ok.send(ctl::login(mac_n(7), "Again", product)));
    ASSERT_TRUE(ok.send(ctl::connect("G")));
    EXPECT_TRUE(ok.expect(ctl::joined(ok.mac)));
    EXPECT_FALSE(log_has("Again"));
}

TEST_F(AdhocServerControl, LoginAndIdleTimeOuts) {
    // Frozen, the clock stands at the accept of every connection below until
    // the test moves it, so each deadline is checked to the millisecond.
    server.clock.freeze();
    ByteClient silent(port());
    Player al(port(), 1, "Al"), bo(port(), 2, "Bo");
    ASSERT_TRUE(al.login());  // accepted after `silent`, so `silent` is in
    ASSERT_TRUE(bo.login());
    ASSERT_TRUE(al.send(ctl::connect("G")));
    ASSERT_TRUE(al.expect(ctl::joined(al.mac)));
    ASSERT_TRUE(bo.send(ctl::connect("G")));
    ASSERT_TRUE(bo.expect(join({ctl::peer_joined("Al", al.mac, 1), ctl::joined(al.mac)})));
    ASSERT_TRUE(al.expect(ctl::peer_joined("Bo", bo.mac, 2)));

    // Five seconds without a login are allowed, a millisecond more is not.
    server.clock.advance(seconds(5));
    EXPECT_TRUE(silent.quiet(200)) << "closed at exactly 5 s";
    server.clock.advance(milliseconds(1));
    EXPECT_TRUE(silent.closed_by_peer()) << "never logged in";

    // Bo is heard from at 25 s (a scan, answered, so the server has read
    // it); Al stays silent from its last message at 0 s.
    server.clock.advance(seconds(20));
    ASSERT_TRUE(bo.send(ctl::opcode_only(ctl::Opcode::scan)));
    ASSERT_TRUE(bo.expect(join({ctl::scan_result("G", al.mac), ctl::opcode_only(ctl::Opcode::scan_end)})));
    server.clock.advance(seconds(30) - seconds(25) - milliseconds(1));
    EXPECT_TRUE(al.control.quiet(200)) << "timed out at exactly 30 s";
    EXPECT_FALSE(log_has("[adhoc-server] Al timed out"));
    server.clock.advance(milliseconds(1));
    ASSERT_TRUE(wait_for_log("[adhoc-server] Al timed out"));
    EXPECT_TRUE(al.control.closed_by_peer());
    EXPECT_TRUE(bo.expect(ctl::peer_left(1)));
    EXPECT_FALSE(log_has("Bo timed out"));
    EXPECT_FALSE(log_has("Al disconnected"));
}

TEST_F(AdhocServerControl, SameMacLogsInAgainOnlyFromItsOwnAddress) {
    Player al(port(), 1, "Al"), bo(port(), 2, "Bo");
    ASSERT_TRUE(al.login());
    ASSERT_TRUE(bo.login());
    ASSERT_TRUE(al.send(ctl::connect("G")));
    ASSERT_TRUE(al.expect(ctl::joined(al.mac)));
    ASSERT_TRUE(bo.send(ctl::connect("G")));
    ASSERT_TRUE(bo.expect(join({ctl::peer_joined("Al", al.mac, 1), ctl::joined(al.mac)})));

    // Another address may not take Al's MAC over.
    Player thief(port(), 1, "Thief", 2);
    ASSERT_TRUE(thief.send(ctl::login(thief.mac, "Thief", product)));
    EXPECT_TRUE(thief.control.closed_by_peer());
    EXPECT_TRUE(log_has("[adhoc-server] refused a login from 127.0.0.2: 02:00:00:00:00:01 is logged in from another address"));
    EXPECT_TRUE(bo.control.quiet()) << "the group saw nothing";

    // The same machine reconnecting replaces its older connection.
    Player again(port(), 1, "Al2");
    ASSERT_TRUE(again.login());
    EXPECT_TRUE(log_has("[adhoc-server] Al logged in again; closing the older connection"));
    EXPECT_TRUE(al.control.closed_by_peer());
    EXPECT_TRUE(bo.expect(ctl::peer_left(1)));
    ASSERT_TRUE(again.send(ctl::connect("G")));
    EXPECT_TRUE(again.expect(join({ctl::peer_joined("Bo", bo.mac, 2), ctl::joined(al.mac)})));
}

TEST_F(AdhocServerControl, NonReadingPlayerIsDropped) {
    Player al(port(), 1, "Al");
    Player lazy(port(), 2, "Lazy", 1, 2048);
    ASSERT_TRUE(al.login());
    ASSERT_TRUE(lazy.login());
    ASSERT_TRUE(lazy.send(ctl::connect("G")));
    ASSERT_TRUE(lazy.expect(ctl::joined(lazy.mac)));
    ASSERT_TRUE(al.send(ctl::connect("G")));
    ASSERT_TRUE(al.expect(join({ctl::peer_joined("Lazy", lazy.mac, 2), ctl::joined(lazy.mac)})));
    // Each chat line of 65 bytes becomes 193 for the reader that never reads.
    const Bytes line = client_chat("flood");
    Bytes burst;
    for (int i = 0; i < 1000; ++i) burst.insert(burst.end(), line.begin(), line.end());
    for (int round = 0; round < 200 && !log_has("Lazy is not reading"); ++round) ASSERT_TRUE(al.send(burst));
    ASSERT_TRUE(wait_for_log("[adhoc-server] Lazy is not reading; disconnecting"));
    EXPECT_TRUE(al.expect(ctl::peer_left(2)));
    ASSERT_TRUE(eventually([&] { return server.server.status().players.size() == 1; }));
}

// Silent connections from 127.0.0.<source>: the test's side of each, and
// the renewal of the ones the server has closed.
struct SilentCrowd {
    std::uint16_t port;
    std::vector<std::unique_ptr<ByteClient>> clients;
    std::vector<int> sources;

    int opened = 0;

    // Paced at about the server's accept rate (32 a pass): a full listen
    // queue drops connections that then retry only a second later.
    void pace() {
        if (++opened % 32 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ByteClient& open(int source) {
        pace();
        clients.push_back(std::make_unique<ByteClient>(port, source));
        sources.push_back(source);
        return *clients.back();
    }
    // Opens new ones in place of those the server closed (they never
    // receive a byte, so anything readable is the end), then more, until
    // `per_source` are open from each source again.
    void refill(int first_source, int last_source, std::size_t per_source) {
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (clients[i]->quiet(0)) continue;
            pace();
            clients[i] = std::make_unique<ByteClient>(port, sources[i]);
        }
        for (int source = first_source; source <= last_source; ++source) {
            while (static_cast<std::size_t>(std::count(sources.begin(), sources.end(), source)) < per_source) {
                open(source);
            }
        }
    }
};

// Connections from 127.0.0.<source> that each log in with a MAC of their own.
struct LoginCrowd {
    std::uint16_t port;
    std::vector<std::unique_ptr<ByteClient>> clients;
    int opened = 0;

    ByteClient& log_in(int source) {
        // Paced at about the server's accept rate, as SilentCrowd is.
        if (++opened % 32 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        clients.push_back(std::make_unique<ByteClient>(port, source));
        const auto n = static_cast<std::uint16_t>(opened);
        const Mac mac{0x02, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        EXPECT_TRUE(clients.back()->send(ctl::login(mac, "", product)));
        return *clients.back();
    }
};

TEST_F(AdhocServerControl, ConnectionSlotsAreBoundedPerAddress) {
    // No connection here may meet the login time-out before the checks.
    server.clock.freeze();
    LoginCrowd crowd{port(), {}, 0};
    // A whole room of players behind one address is in; one more is not.
    for (std::size_t i = 0; i < max_players_per_address; ++i) crowd.log_in(1);
    ASSERT_TRUE(server.status_shows([](const ServerStatus& s) { return s.players.size() == max_players_per_address; }));
    ByteClient& over = crowd.log_in(1);
    EXPECT_TRUE(over.closed_by_peer(3000)) << "player 17 from one address";
    EXPECT_TRUE(wait_for_log("[adhoc-server] refused a login from 127.0.0.1: 16 players are logged in from that address"));
    // A player of that address logging in again replaces its connection.
    ByteClient again(port(), 1);
    ASSERT_TRUE(again.send(ctl::login(Mac{0x02, 0, 0, 0, 0, 1}, "", product)));
    EXPECT_TRUE(crowd.clients.front()->closed_by_peer(3000)) << "the older connection of that MAC";
    EXPECT_TRUE(again.quiet());
    // Connections of any kind: a quarter of the slots from one address.
    std::vector<std::unique_ptr<ByteClient>> silent;
    while (silent.size() + max_players_per_address < max_control_per_address) {
        silent.push_back(std::make_unique<ByteClient>(port(), 1));
    }
    ASSERT_TRUE(server.status_shows(
        [](const ServerStatus& s) { return s.control_connections == max_control_per_address; }));
    ByteClient crowded(port(), 1);
    EXPECT_TRUE(crowded.closed_by_peer(3000)) << "the 65th from one address";
    EXPECT_TRUE(silent.back()->quiet(0));
}

TEST_F(AdhocServerControl, AddressesFullOfPlayersLeaveRoomForANewcomer) {
    server.clock.freeze();
    LoginCrowd crowd{port(), {}, 0};
    // Four addresses try to log in as many connections as they may hold.
    for (int source = 1; source <= 4; ++source) {
        for (std::size_t i = 0; i < max_control_per_address; ++i) crowd.log_in(source);
    }
    ASSERT_TRUE(server.status_shows([](const ServerStatus& s) { return s.players.size() == 4 * max_players_per_address; }))
        << "as many players as each address may have are in";
    for (int source = 1; source <= 4; ++source) {
        EXPECT_TRUE(log_has("[adhoc-server] refused a login from 127.0.0." + std::to_string(source) +
                            ": 16 players are logged in from that address"));
    }
    ASSERT_TRUE(server.status_shows(
        [](const ServerStatus& s) { return s.control_connections == 4 * max_players_per_address; }));
    // A fifth address gets in and plays; nobody was closed for it.
    Player newcomer(port(), 0xEE, "New", 5);
    ASSERT_TRUE(newcomer.login());
    ASSERT_TRUE(newcomer.send(ctl::connect("G")));
    EXPECT_TRUE(newcomer.expect(ctl::joined(newcomer.mac)));
    EXPECT_TRUE(crowd.clients.front()->quiet(0));
    ASSERT_TRUE(server.status_shows(
        [](const ServerStatus& s) { return s.players.size() == 4 * max_players_per_address + 1; }));
}

TEST_F(AdhocServerControl, TheOldestSilentConnectionMakesRoom) {
    server.clock.freeze();
    SilentCrowd crowd{port(), {}, {}, 0};
    // 127 silent connections, then a player: the 128th that has not logged
    // in when it arrives, at the bound but not over it.
    for (int i = 0; i < 127; ++i) crowd.open(i < 64 ? 1 : 2);
    Player first(port(), 1, "First", 3);
    ASSERT_TRUE(first.login());  // accepted after all 127
    EXPECT_TRUE(crowd.clients.front()->quiet()) << "closed at the bound";
    // One more silent one makes 128 besides the player; the next newcomer
    // takes the oldest one's slot, and only that one.
    crowd.open(2);
    Player second(port(), 2, "Second", 4);
    ASSERT_TRUE(second.login());
    EXPECT_TRUE(crowd.clients.front()->closed_by_peer(3000));
    for (std::size_t i = 1; i < crowd.clients.size(); ++i) EXPECT_TRUE(crowd.clients[i]->quiet(0)) << i;
    EXPECT_TRUE(first.control.quiet(0));
    ASSERT_TRUE(server.status_shows([](const ServerStatus& s) { return s.control_connections == 129; }));
}

TEST_F(AdhocServerControl, SilentAddressesNeverKeepANewcomerOut) {
    // Four addresses hold their most of silent connections, renewing every
    // one the server closes; time stands still, so no login time-out helps.
    server.clock.freeze();
    Player keeper(port(), 1, "Keeper", 6);
    ASSERT_TRUE(keeper.login());
    ASSERT_TRUE(keeper.send(ctl::connect("K")));
    ASSERT_TRUE(keeper.expect(ctl::joined(keeper.mac)));
    SilentCrowd crowd{port(), {}, {}, 0};
    for (int attempt = 0; attempt < 20; ++attempt) {
        crowd.refill(1, 4, max_control_per_address);
        const auto n = static_cast<std::uint8_t>(10 + attempt);
        Player newcomer(port(), n, "New" + std::to_string(attempt), 5);
        ASSERT_TRUE(newcomer.login()) << "attempt " << attempt;
        ASSERT_TRUE(newcomer.send(ctl::connect("G" + std::to_string(attempt))));
        EXPECT_TRUE(newcomer.expect(ctl::joined(newcomer.mac))) << "attempt " << attempt;
    }
    // The logged-in player was never closed for anyone.
    EXPECT_TRUE(keeper.control.quiet(0));
    ASSERT_TRUE(keeper.send(ctl::connect("K2")));
    EXPECT_TRUE(keeper.expect(ctl::joined(keeper.mac)));
}

TEST_F(AdhocServerControl, NamesAreEscapedInTheLog) {
    Player eve(port(), 1, "Eve\n[adhoc-server] Bob joined group G");
    ASSERT_TRUE(eve.send(ctl::login(eve.mac, eve.name, product)));
    ASSERT_TRUE(wait_for_log("Eve\\x0A[adhoc-server] Bob joined group G (02:00:00:00:00:01"));
    for (const std::string& line : network_log_lines()) EXPECT_EQ(line.find('\n'), std::string::npos);
    ASSERT_TRUE(eventually([&] { return server.server.status().players.size() == 1; }));
    EXPECT_EQ(server.server.status().players[0].name, eve.name) << "the record keeps the name as given";
}

}  // namespace
}  // namespace zorvik::adhoc

namespace zorvik::adhoc {
namespace {

using namespace testing;

TEST_F(AdhocServerControl, InputBeforeAHangUpIsStillHandled) {
    Player al(port(), 1, "Al");
    ASSERT_TRUE(al.login());
    ASSERT_TRUE(al.send(ctl::connect("G")));
    ASSERT_TRUE(al.expect(ctl::joined(al.mac)));
    {
        ByteClient brief(port(), 2);
        ASSERT_TRUE(brief.send(join({ctl::login(mac_n(2), "Brief", product), ctl::connect("G")})));
    }
    EXPECT_TRUE(al.expect(ctl::peer_joined("Brief", mac_n(2), 2)));
    EXPECT_TRUE(al.expect(ctl::peer_left(2)));
    EXPECT_TRUE(wait_for_log("[adhoc-server] Brief disconnected"));
}

}  // namespace
}  // namespace zorvik::adhoc
