// The client's control channel: against the real server on loopback (login,
// join, peers, restarts within and past the group's grace) and against
// scripted servers (a resolver that finds nothing, a refused login, an
// unknown opcode, a server that never answers).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "tests/profiles/zorvik/adhoc/client_test_support.h"

namespace zorvik::adhoc {
namespace {

using namespace testing;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Taking events empties the client's queue, so they are gathered over the polls. When the time
// runs out it returns what has come so far, and the caller's comparison then shows what is
// missing. More than `count` may come back if several were queued together.
std::vector<CtlEvent> wait_events(Client& client, std::size_t count) {
    std::vector<CtlEvent> all;
    eventually([&] {
        for (CtlEvent e : client.take_events()) all.push_back(e);
        return all.size() >= count;
    });
    return all;
}

TEST(AdhocClientControl, ServerRestartWithinAndPastTheGroupGrace) {
    TestServer server;
    ASSERT_TRUE(server.start());
    TestClient a;
    const Identity me = identity_for(server.port, 1, "alice");
    a.client.start(me);
    // The client thread may have logged in on loopback already.
    EXPECT_NE(a.client.server_state(), ServerState::off);
    ASSERT_TRUE(eventually([&] { return a.client.server_state() == ServerState::online; }));
    EXPECT_TRUE(wait_for_log("[adhoc] logged in to 127.0.0.1:" + std::to_string(server.port) +
                        " as \"alice\" 02:00:00:00:00:01"));

    // A second start with the same identity changes nothing.
    const std::size_t using_lines = count_log("using ad hoc server " + me.server);
    // The earlier start has logged this line already, so the count from before the call is
    // compared, not the line's mere presence.
    a.client.start(me);
    EXPECT_EQ(count_log("using ad hoc server " + me.server), using_lines);

    a.client.join("grace1");
    ASSERT_EQ(wait_events(a.client, 1), std::vector<CtlEvent>{CtlEvent::joined});
    ASSERT_TRUE(a.client.group().has_value());
    EXPECT_EQ(a.client.group()->name, "grace1");

    Player bob(server.port, 2, "bob");
    ASSERT_TRUE(bob.login());
    ASSERT_TRUE(bob.send(ctl::connect("grace1")));
    ASSERT_TRUE(eventually([&] { return a.client.peers().size() == 1; }));
    EXPECT_EQ(a.client.peers()[0].nickname, "bob");

    // Restart within the grace: the group is held and rejoined, no event.
    server.server.stop();
    // The client must have noticed the loss before the server returns; otherwise the checks below
    // could run against the old connection's state.
    ASSERT_TRUE(eventually([&] { return a.client.diagnostics().group_lost_ms.has_value(); }));
    EXPECT_TRUE(a.client.in_group());
    // The same port as before, because the client keeps looking for the server its identity names.
    ASSERT_TRUE(server.server.start({server.port, false}));
    // Takes the client past a first retry wait of 500 ms without real waiting, and stays far below
    // the 10 s grace.
    a.clock.advance(milliseconds(600));
    ASSERT_TRUE(wait_for_log("[adhoc] rejoined group grace1 after reconnecting"));
    EXPECT_TRUE(log_has("[adhoc] lost the server connection: closed"));
    // The first joined event was taken above, so an empty queue shows that neither the loss nor
    // the rejoin told the game anything.
    EXPECT_TRUE(a.client.take_events().empty());
    EXPECT_TRUE(a.client.in_group());

    // Down past the grace: one group-lost event and its line. The clock
    // stands still from the loss, so the grace is checked to the
    // millisecond: held at 10 s, lost just after.
    ASSERT_TRUE(eventually([&] { return !a.client.diagnostics().group_lost_ms.has_value(); }));
    // (The diagnostics publish on the client's clock, so the loss is seen
    // in the log.)
    const std::size_t losses = count_log("[adhoc] lost the server connection");
    // Frozen before the server stops, so the loss is stamped with the same instant that the 10 s
    // are added to. Frozen later, the clock could already have run on past the stamp and the check
    // at exactly 10 s would fail.
    a.clock.freeze();
    server.server.stop();
    // The restart above has left the same line in the log, so only a higher count proves this
    // second loss.
    ASSERT_TRUE(eventually([&] { return count_log("[adhoc] lost the server connection") > losses; }));
    a.clock.advance(seconds(10));
    std::this_thread::sleep_for(milliseconds(100));  // several client passes
    EXPECT_TRUE(a.client.take_events().empty()) << "lost at exactly 10 s";
    EXPECT_TRUE(a.client.in_group());
    // The limit itself still belongs to the grace: the group is held at 10,000 ms and lost at
    // 10,001 ms.
    a.clock.advance(milliseconds(1));
    EXPECT_EQ(wait_events(a.client, 1), std::vector<CtlEvent>{CtlEvent::group_lost});
    EXPECT_TRUE(wait_for_log("[adhoc] the group is lost; reporting a disconnect to the game"));
    EXPECT_FALSE(a.client.in_group());
    EXPECT_TRUE(a.client.take_events().empty());
}

TEST(AdhocClientControl, StopQueuesNothingAndNewIdentityLosesTheGroupOnce) {
    TestServer server;
    ASSERT_TRUE(server.start());
    TestClient a;
    a.client.start(identity_for(server.port, 3, "carol"));
    // Nothing waits for the login here: a join asked while the client is still connecting must end
    // in joined as well.
    a.client.join("stopgrp");
    ASSERT_EQ(wait_events(a.client, 1), std::vector<CtlEvent>{CtlEvent::joined});

    a.client.start(identity_for(server.port, 4, "carol2"));
    // Taken without waiting, so the event has to be queued by the time start() returns.
    EXPECT_EQ(a.client.take_events(), std::vector<CtlEvent>{CtlEvent::group_lost});

    a.client.join("stopgrp");
    ASSERT_EQ(wait_events(a.client, 1), std::vector<CtlEvent>{CtlEvent::joined});
    // Joining the group the game is in answers at once.
    a.client.join("stopgrp");
    EXPECT_EQ(a.client.take_events(), std::vector<CtlEvent>{CtlEvent::joined});
    // Stopped while in a group. Unlike the change of identity above, this gives up the group
    // without a group_lost event.
    a.client.stop();
    EXPECT_TRUE(a.client.take_events().empty());
    EXPECT_EQ(a.client.server_state(), ServerState::off);
    EXPECT_FALSE(a.client.in_group());
    // Offline requests fail at once.
    a.client.join("x");
    a.client.scan();
    // One failure for the join and one for the scan, both queued before the calls return.
    EXPECT_EQ(a.client.take_events(), (std::vector<CtlEvent>{CtlEvent::failed, CtlEvent::failed}));
}

TEST(AdhocClientControl, UnresolvableServerBacksOffAndLogsAtTheGivenAttempts) {
    TestClock clock;
    std::mutex mutex;
    std::vector<SteadyTime> calls;
    Client client(ClientOptions{clock.source(), [] { return test_port_offset; },
                                [&](const std::string&, std::uint16_t) {
                                    // The resolver is called from the client's side while the test
                                    // reads `calls`, so both take the mutex.
                                    std::lock_guard lock(mutex);
                                    calls.push_back(clock.now());
                                    return std::vector<net::Address>{};
                                }});
    auto count = [&] {
        std::lock_guard lock(mutex);
        return calls.size();
    };
    client.start({"nowhere-a1.invalid", "dan", mac_n(5), product});
    ASSERT_TRUE(eventually([&] { return count() == 1; }));
    // The wait doubles from 500 ms and stays at 8 s. These 19 waits follow the first attempt,
    // which makes 20 attempts in all.
    const std::vector<int> waits{500, 1000, 2000, 4000, 8000, 8000, 8000, 8000, 8000, 8000, 8000,
                                 8000, 8000, 8000, 8000, 8000, 8000, 8000, 8000};
    for (std::size_t i = 0; i < waits.size(); ++i) {
        // Stops 100 ms short of the wait, then gives the client 20 real ms to try too early. The
        // clock is not frozen, so those 20 ms count as well: of the first 500 ms about 420 have
        // passed at the check, and the next step goes beyond 500.
        clock.advance(milliseconds(waits[i] - 100));
        std::this_thread::sleep_for(milliseconds(20));
        ASSERT_EQ(count(), i + 1) << "attempt " << i + 2 << " came early";
        clock.advance(milliseconds(100));
        ASSERT_TRUE(eventually([&] { return count() == i + 2; })) << "attempt " << i + 2;
    }
    // The resolver counts a call before it returns, so the client may book the twentieth failure
    // slightly later.
    ASSERT_TRUE(eventually([&] { return client.diagnostics().failed_attempts == 20; }));
    // Attempts 1, 10 and 20.
    EXPECT_EQ(count_log("[adhoc] cannot resolve the ad hoc server nowhere-a1.invalid"), 3u);
}

TEST(AdhocClientControl, ResultOfAnOlderStartIsDropped) {
    TestServer server;
    ASSERT_TRUE(server.start());
    TestClock clock;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::vector<std::string> hosts;
    Client client(ClientOptions{clock.source(), [] { return test_port_offset; },
                                [&](const std::string& host, std::uint16_t) {
                                    // Holds the first lookup open until the test releases it, and
                                    // finds nothing for any other host. Waiting on the condition
                                    // gives up the mutex, so the test can look at `hosts`
                                    // meanwhile.
                                    std::unique_lock lock(mutex);
                                    hosts.push_back(host);
                                    if (host != "first.invalid") return std::vector<net::Address>{};
                                    released.wait(lock, [&] { return release; });
                                    // Would reach the live server if it were kept.
                                    return std::vector<net::Address>{net::Address::ipv4_address(127, 0, 0, 1, server.port)};
                                }});
    client.start({"first.invalid", "old", mac_n(15), product});
    // The first lookup must be inside the resolver before the second start; otherwise there would
    // be no older result to drop.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return hosts.size() == 1;
    }));
    client.start({"second.invalid", "new", mac_n(16), product});
    {
        // The old result is let go only now, after the new start. Setting the flag under the mutex
        // keeps the wake-up from falling between the resolver's check and its sleep.
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return hosts.size() == 2;
    }));
    EXPECT_EQ(hosts[1], "second.invalid");
    // Gives a login from the old result time to reach the server, so that the empty player list
    // means something.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_TRUE(server.server.status().players.empty());
    // The second host resolves to nothing, so the client goes on trying.
    EXPECT_EQ(client.server_state(), ServerState::connecting);
}

TEST(AdhocClientControl, RefusedLoginBacksOff) {
    TestServer server;
    ASSERT_TRUE(server.start());
    TestClient a;
    a.client.start(identity_for(server.port, 6, "erin", "bad"));
    for (std::uint32_t attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(eventually([&] { return a.client.diagnostics().failed_attempts == attempt; }))
            << "attempt " << attempt;
        // 8 s is the longest wait in the back-off test above, so the next attempt is due whatever
        // the current wait is.
        a.clock.advance(seconds(8));
    }
    // Three failed attempts include two retries. The last advance may already have started
    // another, hence at least 2.
    EXPECT_GE(a.client.diagnostics().reconnects, 2u);
}

TEST(AdhocClientControl, UnknownOpcodeIsAProtocolError) {
    ScriptedSession s;
    ASSERT_TRUE(s.log_in(7, "frank"));
    ASSERT_TRUE(s.control->send({9}));
    ASSERT_TRUE(wait_for_log("[adhoc] the server sent an unknown adhocctl opcode 9; reconnecting"));
    ASSERT_TRUE(eventually([&] { return s.client.diagnostics().last_error == "protocol error"; }));
    EXPECT_TRUE(wait_for_log("[adhoc] lost the server connection: protocol error"));
    // The connection is dropped but the client is not off: it is on its way to a new one.
    EXPECT_EQ(s.client.server_state(), ServerState::connecting);
}

TEST(AdhocClientControl, MuteServerFailsTheJoinAndTheScan) {
    ScriptedSession s;
    ASSERT_TRUE(s.log_in(8, "gina"));
    s.client.join("mutegrp");
    s.client.scan();
    // The connection stays up but no reply comes. With nothing at 14 s and both failures by 16 s,
    // the time-out is pinned between the two.
    s.test.clock.advance(seconds(14));
    // Lets the client run with the moved clock; without it the empty queue could just mean that it
    // had not looked yet.
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_TRUE(s.client.take_events().empty());
    s.test.clock.advance(seconds(2));
    EXPECT_EQ(wait_events(s.client, 2), (std::vector<CtlEvent>{CtlEvent::failed, CtlEvent::failed}));
    EXPECT_TRUE(wait_for_log("[adhoc] could not join group mutegrp: the server did not answer"));
    EXPECT_TRUE(wait_for_log("[adhoc] scan failed: the server did not answer"));
}

TEST(AdhocClientControl, PeersScansAndChatFromTheServer) {
    ScriptedSession s;
    ASSERT_TRUE(s.log_in(9, "hank"));
    ASSERT_TRUE(s.join("chatgrp"));
    EXPECT_EQ(s.client.take_events(), std::vector<CtlEvent>{CtlEvent::joined});
    // Four messages in one write, which the client has to split itself. The second has the first
    // one's MAC and replaces it, the third carries the client's own MAC, and the last names an id,
    // 99, that no peer has.
    ASSERT_TRUE(s.control->send(join({ctl::peer_joined("ivy", mac_n(20), 5), ctl::peer_joined("ivy2", mac_n(20), 6),
                                      ctl::peer_joined("me", mac_n(9), 7), ctl::peer_left(99)})));
    ASSERT_TRUE(eventually([&] { return !s.client.peers().empty() && s.client.peers()[0].nickname == "ivy2"; }));
    EXPECT_EQ(s.client.peers().size(), 1u);  // own MAC ignored, one entry per MAC
    // 6 is the id that came with ivy2, the entry that replaced ivy's id 5.
    ASSERT_TRUE(s.control->send(ctl::peer_left(6)));
    ASSERT_TRUE(eventually([&] { return s.client.peers().empty(); }));

    s.client.scan();
    // Takes the scan request off the stream; left there, it would be read in place of the chat
    // message below.
    ASSERT_TRUE(s.control->read_message(1).has_value());
    // The event comes with the end marker, not with each result, and the results keep the order
    // they were sent in.
    ASSERT_TRUE(s.control->send(join({ctl::scan_result("g1", mac_n(30)), ctl::scan_result("g2", mac_n(31)),
                                      ctl::opcode_only(ctl::Opcode::scan_end)})));
    std::vector<CtlEvent> events;
    ASSERT_TRUE(eventually([&] {
        for (CtlEvent e : s.client.take_events()) events.push_back(e);
        return !events.empty();
    }));
    EXPECT_EQ(events, std::vector<CtlEvent>{CtlEvent::scan_complete});
    EXPECT_EQ(s.client.scan_results(), (std::vector<GroupInfo>{{"g1", mac_n(30)}, {"g2", mac_n(31)}}));

    s.client.send_chat("");
    s.client.send_chat(std::string(80, 'x'));
    // The empty chat must send nothing: if it did, this read would get it first and find no 'x' at
    // index 63. One opcode byte comes before the text field, so indexes 1 to 63 hold the text and
    // index 64 the closing zero.
    const auto chat = s.control->read_message(1 + ctl::chat_width);
    ASSERT_TRUE(chat.has_value());
    EXPECT_EQ((*chat)[0], 7);
    EXPECT_EQ((*chat)[63], 'x');
    EXPECT_EQ((*chat)[64], 0);  // cut to 63 bytes
    ASSERT_TRUE(s.control->send(ctl::chat_message("hello", "ivy")));
    std::vector<Client::ChatLine> lines;
    ASSERT_TRUE(eventually([&] {
        lines = s.client.take_chat();
        return !lines.empty();
    }));
    EXPECT_EQ(lines[0].name, "ivy");
    EXPECT_EQ(lines[0].text, "hello");
}

}  // namespace
}  // namespace zorvik::adhoc
