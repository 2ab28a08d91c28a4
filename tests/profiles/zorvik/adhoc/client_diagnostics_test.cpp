// The client's diagnostics snapshot and the saved network log.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "profiles/zorvik/adhoc/relay.h"
#include "tests/profiles/zorvik/adhoc/client_test_support.h"
#include "tests/support/temp_folder.h"

namespace zorvik::adhoc {
namespace {

using namespace testing;
using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

// Saves made within the same second share the stamp in the file name, so the later one gets a "-2"
// before ".log". The same log is then read back and compared with the head of an unstarted client,
// followed by the ring.
TEST(AdhocClientDiagnostics, SavingTwiceInOneSecondNamesTwoFiles) {
    TestClient t;
    TempFolder temp;
    std::filesystem::path folder;
    std::string first, second;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A fresh folder each time, in case a second boundary fell between the saves.
        folder = temp / ("logs" + std::to_string(attempt)) / "deeper";
        // The test makes neither "logs0" nor "deeper" itself, so a non-empty result also shows
        // that save_log creates the missing folders.
        first = t.client.save_log(folder.string());
        second = t.client.save_log(folder.string());
        ASSERT_FALSE(first.empty());
        ASSERT_FALSE(second.empty());
        // Dropping the last 4 characters removes ".log": "adhoc-20261219-071500.log" becomes the
        // stem that "-2.log" is added to.
        if (first.substr(0, first.size() - 4) + "-2.log" == second) break;  // else a second boundary passed
    }
    // Repeated after the loop, because the loop also ends when all three attempts failed to match.
    EXPECT_EQ(first.substr(0, first.size() - 4) + "-2.log", second);
    const std::string name = std::filesystem::path(first).filename().string();
    ASSERT_EQ(name.size(), std::string("adhoc-20261219-071500.log").size());
    EXPECT_EQ(name.substr(0, 6), "adhoc-");
    // Index 14 is the dash between date and time: 6 characters of "adhoc-" plus 8 digits of date
    // come before it.
    EXPECT_EQ(name[14], '-');

    Client::log("[adhoc] a line for the saved log", false);
    // This save may fall into the same second or a later one, so only its content is checked, not
    // its name.
    const std::string third = t.client.save_log(folder.string());
    const std::string text = read_test_file(third);
    const std::string head =
        "Project Vosk ad hoc log\n\n"
        "server: (none) -> -\n"
        "state: off, failed attempts 0, reconnects 0, last error: -\n"
        "me: 00:00:00:00:00:00 \"\" \n"
        "group: -\n"
        "traffic: in 0 packets / 0 bytes, out 0 packets / 0 bytes; dropped 0, timeouts 0\n\n";
    // This has to be an ASSERT: if the text were shorter than the head, the substr(head.size())
    // below would throw.
    ASSERT_EQ(text.substr(0, head.size()), head);
    std::string ring;
    // The ring is read without naming a client and may hold lines from earlier tests, so the file
    // is compared with the ring as it stands, not with a fixed text.
    for (const std::string& line : network_log_lines()) ring += line + "\n";
    // The ring's lines follow, oldest first (nothing logs between the two reads here).
    EXPECT_EQ(text.substr(head.size()), ring);
    EXPECT_NE(ring.find("[adhoc] a line for the saved log\n"), std::string::npos);
}

TEST(AdhocClientDiagnostics, WhenEveryNameIsTakenTheLastIsOverwritten) {
    TestClient t;
    TempFolder temp;
    // Every name of this second and the next nine, so the save cannot dodge
    // them even on a loaded machine.
    std::vector<std::string> stamps;
    for (int ahead = 0; ahead < 10; ++ahead) {
        const std::time_t when = std::time(nullptr) + ahead;
        // The stamps are built in local time, since they must equal the names save_log chooses by
        // itself.
        std::tm local{};
        localtime_r(&when, &local);
        char stamp[64];
        std::strftime(stamp, sizeof(stamp), "adhoc-%Y%m%d-%H%M%S", &local);
        stamps.push_back(stamp);
        write_test_file(temp / (std::string(stamp) + ".log"), "old");
        // The plain name counts as the first copy, so suffixes start at 2: 1 + 98 files fill a
        // second.
        for (int copy = 2; copy <= 99; ++copy) {
            write_test_file(temp / (std::string(stamp) + "-" + std::to_string(copy) + ".log"), "old");
        }
    }
    const std::string path = t.client.save_log(temp.path().string());
    ASSERT_FALSE(path.empty());
    const std::string name = std::filesystem::path(path).filename().string();
    // The last 7 characters are "-99.log"; what remains in front must be one of the prepared
    // stamps, so an existing file was reused.
    EXPECT_EQ(name.substr(name.size() - 7), "-99.log");
    EXPECT_NE(std::find(stamps.begin(), stamps.end(), name.substr(0, name.size() - 7)), stamps.end());
    // rfind with position 0 tests for a prefix. The file begins with the log's title, so "old" was
    // replaced and not appended to.
    EXPECT_EQ(read_test_file(path).rfind("Project Vosk ad hoc log\n", 0), 0u);
}

// A folder cannot be created below a regular file. The failure comes back as an empty path, not as
// an exception.
TEST(AdhocClientDiagnostics, FolderUnderARegularFileGivesAnEmptyPath) {
    TestClient t;
    TempFolder temp;
    write_test_file(temp / "plain", "x");
    EXPECT_EQ(t.client.save_log((temp / "plain" / "logs").string()), "");
}

TEST(AdhocClientDiagnostics, SnapshotShowsGroupPeersAndSockets) {
    ScriptedSession s;
    const Diagnostics empty = s.client.diagnostics();
    EXPECT_EQ(empty.packets_in_per_s + empty.packets_out_per_s + empty.bytes_in_per_s + empty.bytes_out_per_s, 0u);
    ASSERT_TRUE(s.log_in(51, "wes"));
    ASSERT_TRUE(s.join("diaggrp"));
    // 52 is 0x34, which is why this peer appears as 02:00:00:00:00:34 in the saved log below.
    ASSERT_TRUE(s.control->send(ctl::peer_joined("xena", mac_n(52), 3)));
    const int datagram = s.client.pdp_open(0, 100);
    const int listener = s.client.ptp_listen(0, 4000, 4);
    const int open = s.client.ptp_open(0, mac_n(52), 77, 100, 50000, 9);
    // Three relay links: the datagram socket, the listener and the stream request.
    std::vector<std::unique_ptr<Connection>> links;
    for (int i = 0; i < 3; ++i) {
        // The connections are kept in the vector until the test ends, because a closed link would
        // make the client retry and change the states checked below.
        links.push_back(s.server.accept_relay());
        ASSERT_TRUE(links.back());
        const auto init = links.back()->read(relay::init_size);
        ASSERT_TRUE(init.has_value());
        // The init record's type tells which link belongs to the listener, so the loop does not
        // depend on the order in which the links arrive.
        if (relay::read_init(init->data()).type == 1) {
            links.back()->send(join({relay::ptp_notice(mac_n(53), relay::to_wire_port(5, test_port_offset)),
                                     relay::ptp_notice(mac_n(54), relay::to_wire_port(6, test_port_offset))}));
        }
    }
    Diagnostics d;
    // The client handles the notices on its own time, hence the polling. The snapshot that met the
    // condition stays in d, so the checks below all describe one moment.
    ASSERT_TRUE(eventually([&] {
        d = s.client.diagnostics();
        return d.sockets.size() == 3 && d.sockets[1].state == "listening, 2 waiting" && !d.peers.empty();
    }));
    EXPECT_EQ(d.state, ServerState::online);
    EXPECT_EQ(d.server_address, "127.0.0.1:" + std::to_string(s.server.port));
    EXPECT_EQ(d.group, std::optional<std::string>("diaggrp"));
    EXPECT_FALSE(d.joining.has_value());
    EXPECT_EQ(d.peers[0].nickname, "xena");
    // The peer is known from the control link only and has sent no data, so there is no age to
    // report; the saved log writes this as "heard never".
    EXPECT_FALSE(d.peers[0].heard_ms.has_value());
    EXPECT_EQ(d.sockets[0].kind, "PDP");
    EXPECT_EQ(d.sockets[0].id, static_cast<std::uint32_t>(datagram));
    EXPECT_EQ(d.sockets[0].state, "linked");
    EXPECT_EQ(d.sockets[1].id, static_cast<std::uint32_t>(listener));
    EXPECT_EQ(d.sockets[2].kind, "PTP open");
    EXPECT_EQ(d.sockets[2].id, static_cast<std::uint32_t>(open));
    EXPECT_EQ(d.sockets[2].state, "connecting");
    EXPECT_TRUE(d.sockets[2].has_peer);
    EXPECT_EQ(d.open_sockets, 3u);
    // The stream that is still connecting counts too: "linked" means the link to the relay, not an
    // answer from the peer.
    EXPECT_EQ(d.linked_sockets, 3u);

    TempFolder temp;
    const std::string path = s.client.save_log(temp.path().string());
    const std::string text = read_test_file(path);
    EXPECT_NE(text.find("group: diaggrp\n"), std::string::npos);
    EXPECT_NE(text.find("peer: 02:00:00:00:00:34 \"xena\" in group "), std::string::npos);
    EXPECT_NE(text.find(" ms, heard never\n"), std::string::npos);
    // The listener got 32768 although the datagram socket had already taken an ephemeral port, so
    // PDP and PTP number their ports separately. The open stream shares the listener's range and
    // gets 32769.
    EXPECT_NE(text.find("socket " + std::to_string(listener) + ": PTP listen port 32768 listening, 2 waiting\n"),
              std::string::npos);
    EXPECT_NE(text.find("socket " + std::to_string(open) +
                        ": PTP open port 32769 connecting peer 02:00:00:00:00:34 port 77\n"),
              std::string::npos);
}

}  // namespace
}  // namespace zorvik::adhoc
