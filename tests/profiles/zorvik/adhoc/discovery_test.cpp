/*
 * Tests discovery in two layers: the datagram codec and address helpers as plain functions, then
 * the Discovery service over real sockets inside network namespaces. The namespace bodies are
 * callbacks that return 0 on success, and the outer test compares that result. Where two hosts
 * take part, single letters sent over the PeerLink keep their steps in order. Discovery takes its
 * clock as a function, so tests age hosts by moving an offset instead of sleeping.
 */
#include "profiles/zorvik/adhoc/discovery.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>

#include "profiles/zorvik/adhoc/announcement.h"
#include "profiles/zorvik/adhoc/local_addresses.h"
#include "profiles/zorvik/adhoc/network_log.h"
#include "tests/support/network_namespace.h"

namespace zorvik::adhoc {
namespace {

using vosk::testing::eventually;
using vosk::testing::PeerLink;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(AnnouncementDatagram, EncodesByteExact) {
    Announcement a;
    a.name = "Ann";
    a.product = "TQRZ04172";
    a.port = 27312;
    a.relay_port = 27313;
    a.players = 3;
    a.instance_id = 0x01020305;
    Bytes expected = bytes_of("QVAH");
    // After the magic come version 1 and type 1, then little-endian fields: port 27312 is 0x6AB0
    // and goes out as B0 6A, and the relay port follows the same way. Then come the player count,
    // a zero byte and the instance id, lowest byte first. That fills offsets 0 to 15.
    expected.insert(expected.end(), {1, 1, 0xB0, 0x6A, 0xB1, 0x6A, 3, 0, 0x05, 0x03, 0x02, 0x01});
    const Bytes product = bytes_of("TQRZ04172");
    expected.insert(expected.end(), product.begin(), product.end());
    // Nine characters and this zero fill the ten-byte product field at offset 16, so the name
    // starts at 26.
    expected.push_back(0);
    expected.insert(expected.end(), {'A', 'n', 'n'});
    // The name field is 32 bytes, padded with zeros: 26 + 32 = 58.
    expected.resize(58, 0);
    EXPECT_EQ(encode_announcement(a), expected);
    // A query is only the six-byte header: magic, version 1, type 2.
    EXPECT_EQ(discovery_query(), (Bytes{'Q', 'V', 'A', 'H', 1, 2}));
}

TEST(AnnouncementDatagram, CutsFieldsAndCountsPlayers) {
    struct Case {
        std::string name;
        std::string sent_name;
        std::string product;
        std::string sent_product;
        std::uint32_t players;
        std::uint8_t sent_players;
    };
    const std::string two_byte = "\xC3\xA9";  // one character in two bytes
    // Names are cut to 31 bytes and products to 9, leaving room for a terminator. In the third
    // case 30 letters plus a two-byte character make 32 bytes, and a cut at 31 would split that
    // character, so it is dropped whole and 30 letters remain. The last name is all continuation
    // bytes, with no character start to cut back to, so nothing is left. A count of 300 saturates
    // at 255 instead of wrapping to 44.
    const Case cases[] = {
        {std::string(31, 'a'), std::string(31, 'a'), "ABC", "ABC", 300, 255},
        {std::string(32, 'a'), std::string(31, 'a'), "TQRZ04172XYZ", "TQRZ04172", 255, 255},
        {std::string(30, 'a') + two_byte + "b", std::string(30, 'a'), "", "", 0, 0},
        {std::string(40, '\x80'), "", "X", "X", 1, 1},
    };
    for (const Case& c : cases) {
        Announcement a;
        a.name = c.name;
        a.product = c.product;
        a.players = c.players;
        const Bytes encoded = encode_announcement(a);
        ASSERT_EQ(encoded.size(), 58u);
        EXPECT_EQ(encoded[10], c.sent_players);
        EXPECT_EQ(encoded[57], 0);  // the name always keeps a terminator
        // Reading the datagram back shows the cut fields as a receiver sees them.
        const Announcement back = decode_announcement(encoded);
        EXPECT_EQ(back.name, c.sent_name);
        EXPECT_EQ(back.product, c.sent_product);
    }
}

TEST(AnnouncementDatagram, AcceptsByMagicVersionTypeAndLength) {
    Announcement a;
    a.port = 65535;
    a.relay_port = 27313;
    const Bytes full = encode_announcement(a);
    Bytes long_one = full;
    long_one.insert(long_one.end(), {9, 9});
    Bytes version2 = full;
    // Offset 4 holds the version and offset 5 the type.
    version2[4] = 2;
    Bytes type3 = full;
    type3[5] = 3;
    // One byte less than a full announcement, which is enough to have it ignored.
    const Bytes short_one(full.begin(), full.begin() + 57);
    Bytes query_long = discovery_query();
    query_long.push_back(7);
    EXPECT_EQ(classify_datagram(full), DatagramKind::announcement);
    EXPECT_EQ(classify_datagram(long_one), DatagramKind::announcement);
    // Extra bytes at the end do not shift the fields, which are read at fixed offsets.
    EXPECT_EQ(decode_announcement(long_one).relay_port, 27313);
    EXPECT_EQ(classify_datagram(short_one), DatagramKind::ignored);
    EXPECT_EQ(classify_datagram(version2), DatagramKind::ignored);
    EXPECT_EQ(classify_datagram(type3), DatagramKind::ignored);
    EXPECT_EQ(classify_datagram(discovery_query()), DatagramKind::query);
    EXPECT_EQ(classify_datagram(query_long), DatagramKind::query);
    // Five bytes: magic and version are right, but there is no type byte.
    EXPECT_EQ(classify_datagram(bytes_of("QVAH\x01")), DatagramKind::ignored);

    // Fields without terminators read to their full width.
    Bytes full_fields = full;
    // Overwrites the product and name fields, 10 + 32 bytes, leaving no zero in either. The
    // decoder has to stop at each field's width, or the product would run on into the name.
    std::fill(full_fields.begin() + 16, full_fields.end(), 'z');
    const Announcement wide = decode_announcement(full_fields);
    EXPECT_EQ(wide.product, std::string(10, 'z'));
    EXPECT_EQ(wide.name, std::string(32, 'z'));
}

// The result is in network byte order, as inet_pton stores it.
std::uint32_t ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

TEST(LocalAddresses, KindsOfAddresses) {
    struct Case {
        const char* names;
        const char* address;
        const char* kind;
    };
    const Case cases[] = {
        {"eth0 eth0", "100.64.0.1", "Tailscale"},      {"eth0 eth0", "100.127.255.255", "Tailscale"},
        {"my tailscale link", "8.8.4.4", "Tailscale"}, {"zt12 zt12", "10.0.0.2", "ZeroTier"},
        {"net zerotier one", "1.2.3.4", "ZeroTier"},   {"ham0 ham0", "25.1.1.1", "Hamachi"},
        {"x hamachi", "25.1.1.1", "Hamachi"},          {"wg0 wg0", "192.168.5.2", "VPN"},
        {"tun0 tun0", "10.8.0.1", "VPN"},              {"utun3 utun3", "10.8.0.1", "VPN"},
        {"ppp0 ppp0", "1.1.1.1", "VPN"},               {"corp vpn", "172.16.0.9", "VPN"},
        {"eth0 eth0", "172.16.0.1", "Local network"},  {"eth0 eth0", "172.31.255.254", "Local network"},
        {"eth0 eth0", "172.32.0.1", "Internet"},       {"eth0 eth0", "10.1.2.3", "Local network"},
        {"eth0 eth0", "192.168.1.20", "Local network"}, {"eth0 eth0", "169.254.7.7", "Link-local"},
        {"eth0 eth0", "100.128.0.1", "Internet"},      {"lan wg0", "192.168.5.2", "Local network"},
    };
    for (const Case& c : cases) {
        // address_kind compares ranges in host byte order, hence the ntohl.
        EXPECT_EQ(address_kind(c.names, ntohl(ip(c.address))), c.kind) << c.names << " " << c.address;
    }
}

TEST(LocalAddresses, UsableInterfacesAndRanking) {
    using vosk::platform::InterfaceAddress;
    const std::vector<InterfaceAddress> list = {
        {"lo", ip("127.0.0.1"), ip("255.0.0.0"), true, true, false},
        {"odd", ip("127.0.0.2"), ip("255.0.0.0"), true, false, true},
        {"down0", ip("192.168.9.9"), ip("255.255.255.0"), false, false, true},
        {"LinkA", ip("169.254.1.1"), ip("255.255.0.0"), true, false, true},
        {"eth0", ip("192.168.1.20"), ip("255.255.255.0"), true, false, true},
        {"eth1", ip("10.1.2.3"), ip("255.0.0.0"), true, false, false},
        {"Wg0", ip("192.168.5.2"), ip("255.255.255.255"), true, false, true},
        {"ptp", ip("8.8.8.8"), ip("255.255.255.254"), true, false, true},
        {"linkd", ip("169.254.2.2"), ip("255.255.0.0"), true, false, true},
    };
    const std::vector<LocalInterface> usable = usable_interfaces(list);
    ASSERT_EQ(usable.size(), 6u);
    EXPECT_EQ(usable[0].address, "169.254.1.1");
    EXPECT_EQ(usable[1].broadcast, ip("192.168.1.255"));
    EXPECT_EQ(usable[2].broadcast, ip("10.255.255.255"));
    EXPECT_FALSE(usable[2].multicast);  // no multicast, still its broadcast
    EXPECT_EQ(usable[3].kind, "VPN");   // names are compared lower-cased
    // A 32-bit mask leaves no host bits, so there is no broadcast address and 0 stands for none.
    // The 31-bit mask of ptp gives the same.
    EXPECT_EQ(usable[3].broadcast, 0u);
    EXPECT_EQ(usable[4].broadcast, 0u);
    EXPECT_EQ(usable[4].kind, "Internet");
    const std::vector<LocalAddress> ranked = rank_addresses(usable);
    std::vector<std::string> order;
    for (const auto& a : ranked) order.push_back(a.address);
    // Local networks come first, then VPN, then Internet, with link-local last. Equal kinds keep
    // their input order, so eth0 stays ahead of eth1 and LinkA ahead of linkd.
    EXPECT_EQ(order, (std::vector<std::string>{"192.168.1.20", "10.1.2.3", "192.168.5.2", "8.8.8.8", "169.254.1.1",
                                               "169.254.2.2"}));
    EXPECT_EQ(short_host_name("box"), "box");
    EXPECT_EQ(short_host_name("box.lan.example"), "box");
    // Cutting at a leading dot would leave an empty name, so the text is kept whole.
    EXPECT_EQ(short_host_name(".hidden"), ".hidden");
}

TEST(Discovery, JoinAddressAndQueryBookkeeping) {
    FoundHost host;
    host.address = "192.168.1.20";
    // Both the default port and an unset one give the bare address; a different port, such as
    // 27313 below, is appended.
    for (const std::uint16_t port : {27312, 0}) {
        host.port = port;
        EXPECT_EQ(host.join_address(), "192.168.1.20");
    }
    host.port = 27313;
    EXPECT_EQ(host.join_address(), "192.168.1.20:27313");

    // Nothing announced or listened to: the service stays idle.
    Discovery discovery(steady_now);
    EXPECT_EQ(discovery.status().listening, false);
    // Has to work on a service that was never started, and again after it has already shut down.
    discovery.shutdown();
    discovery.shutdown();  // returns at once
    EXPECT_TRUE(discovery.hosts().empty());
}

// The rest announces and broadcasts: inside namespaces only.
class DiscoveryNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string reason = vosk::testing::network_namespace_unavailable();
        // Skipping in SetUp keeps the test body from running at all.
        if (!reason.empty()) GTEST_SKIP() << reason;
    }
};

// Leaves the ports and instance id unset. The receiving side still sees 28000, 28001 and an odd id
// in the test below, so the service fills those in itself.
Announcement named(std::string name) {
    Announcement a;
    a.name = std::move(name);
    a.product = "TQRZ04172";
    a.players = 2;
    return a;
}

TEST_F(DiscoveryNetwork, HostsHearEachOtherOverAVethLink) {
    // The first callback is the announcing host A, the second the listener B. The letters run: a,
    // A has announced; q, B has sent its query; Q, A has answered; s, B asks for silence; S, A has
    // stopped; r, B saw the host expire; d, B heard it again.
    const int result = vosk::testing::run_in_namespace_pair(
        [](const PeerLink& link) -> int {
            Discovery discovery(steady_now);
            discovery.start_listening();
            // The literal is split before the A because a hex escape takes every hex digit that
            // follows, and A would be read as part of \x9b.
            discovery.start_announcing(28000, [] { return named("Host\x01\xc2\x9b" "A"); });
            VOSK_CHILD_CHECK(eventually([&] { return discovery.status().announcements_sent >= 2; }));
            // Its own announcements come back but are never listed.
            VOSK_CHILD_CHECK(eventually([&] { return discovery.status().announcements_heard >= 1; }));
            VOSK_CHILD_CHECK(discovery.hosts().empty());
            VOSK_CHILD_CHECK(discovery.status().announce_note.rfind("on ", 0) == 0);
            link.signal('a');
            // B's typed query is answered.
            VOSK_CHILD_CHECK(link.wait() == 'q');
            VOSK_CHILD_CHECK(eventually([&] { return discovery.status().queries_answered >= 1; }));
            link.signal('Q');
            VOSK_CHILD_CHECK(link.wait() == 's');
            // Must come before the S signal: an announcement sent after B moves its clock would
            // list the host again.
            discovery.stop_announcing();
            link.signal('S');
            VOSK_CHILD_CHECK(link.wait() == 'r');
            discovery.start_announcing(28000, [] { return named("Host\x01\xc2\x9b" "A"); });
            // Keeps A announcing until B has heard the restart; returning earlier would destroy
            // the service.
            VOSK_CHILD_CHECK(link.wait() == 'd');
            return 0;
        },
        [](const PeerLink& link) -> int {
            // Atomic, so the clock function may be called from another thread while the test
            // changes the offset.
            std::atomic<std::int64_t> offset{0};
            Discovery discovery([&] { return steady_now() + std::chrono::nanoseconds(offset.load()); });
            discovery.start_listening();
            VOSK_CHILD_CHECK(link.wait() == 'a');
            std::vector<FoundHost> hosts;
            VOSK_CHILD_CHECK(eventually(
                [&] {
                    hosts = discovery.hosts();
                    return !hosts.empty();
                },
                std::chrono::milliseconds(3000)));
            VOSK_CHILD_CHECK(hosts.size() == 1);
            const FoundHost first = hosts[0];
            VOSK_CHILD_CHECK(first.name == "Host\\x01\\u009BA");
            VOSK_CHILD_CHECK(first.address == "10.77.0.1");
            VOSK_CHILD_CHECK(first.join_address() == "10.77.0.1:28000");
            VOSK_CHILD_CHECK(first.relay_port == 28001 && first.players == 2 && first.product == "TQRZ04172");
            // Ids are odd and a restart adds 2, so the later id is odd as well.
            VOSK_CHILD_CHECK(first.instance_id % 2 == 1);
            bool logged = false;
            for (const std::string& line : network_log_lines()) {
                const std::string heard = "[adhoc-discovery] heard host \"Host\\x01\\u009BA\" at 10.77.0.1";
                logged |= line.find(heard) != std::string::npos;
            }
            VOSK_CHILD_CHECK(logged);
            discovery.query({"10.77.0.1:28000", ""});
            link.signal('q');
            VOSK_CHILD_CHECK(link.wait() == 'Q');
            link.signal('s');
            VOSK_CHILD_CHECK(link.wait() == 'S');
            // Silent for more than five seconds: gone after the next pass.
            offset += std::chrono::nanoseconds(std::chrono::seconds(6)).count();
            VOSK_CHILD_CHECK(eventually([&] { return discovery.hosts().empty(); }));
            link.signal('r');
            VOSK_CHILD_CHECK(eventually([&] {
                hosts = discovery.hosts();
                return !hosts.empty();
            }));
            // The same address comes back under a new id, which tells a restarted announcer from
            // the earlier one.
            VOSK_CHILD_CHECK(hosts[0].instance_id == first.instance_id + 2);
            link.signal('d');
            return 0;
        });
    EXPECT_EQ(result, 0);
}

TEST_F(DiscoveryNetwork, TakenPortGivesItsNoteAndQueriesAreRateLimited) {
    const int result = vosk::testing::run_in_network_namespace([]() -> int {
        const auto open_bound = [](std::uint16_t port) {
            const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? s : -1;
        };
        // Occupies the port first, so the announcer finds it taken.
        const int holder = open_bound(28100);
        VOSK_CHILD_CHECK(holder >= 0);
        {
            Discovery taken(steady_now);
            taken.start_announcing(28100, [] { return named("T"); });
            VOSK_CHILD_CHECK(eventually([&] {
                return taken.status().announce_note == "UDP 28100 is taken; typed addresses cannot be checked";
            }));
            // Announcing goes on without the port. The note is checked again after a send, so a
            // successful send must not replace it.
            VOSK_CHILD_CHECK(eventually([&] { return taken.status().announcements_sent >= 1; }));
            VOSK_CHILD_CHECK(taken.status().announce_note == "UDP 28100 is taken; typed addresses cannot be checked");
        }
        close(holder);

        Discovery host(steady_now);
        host.start_announcing(28200, [] { return named("R"); });
        VOSK_CHILD_CHECK(eventually([&] { return host.status().announcements_sent >= 1; }));
        // Port 0 lets the kernel pick a free one; the answer comes back to this socket.
        const int asker = open_bound(0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(28200);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Five queries in one burst from one source, of which one may be answered.
        for (int i = 0; i < 5; ++i) {
            sendto(asker, discovery_query().data(), discovery_query().size(), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof to);
        }
        std::uint8_t buffer[512];
        pollfd entry{asker, POLLIN, 0};
        VOSK_CHILD_CHECK(poll(&entry, 1, 3000) == 1);
        VOSK_CHILD_CHECK(recv(asker, buffer, sizeof buffer, 0) == 58);
        VOSK_CHILD_CHECK(classify_datagram(std::span<const std::uint8_t>(buffer, 58)) == DatagramKind::announcement);
        // The port is the one given to start_announcing; named never set it.
        VOSK_CHILD_CHECK(decode_announcement(std::span<const std::uint8_t>(buffer, 58)).port == 28200);
        // The other four came within the same second from the same source.
        VOSK_CHILD_CHECK(poll(&entry, 1, 300) == 0);
        // Read after the quiet wait, so a late second answer would have been counted.
        VOSK_CHILD_CHECK(host.status().queries_answered == 1);
        close(asker);
        return 0;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(DiscoveryNetwork, HeardHostsAreBoundedAndLiveOnesKeepTheirPlace) {
    const int result = vosk::testing::run_in_network_namespace([]() -> int {
        // Time moves only when the test moves it.
        const SteadyTime base = steady_now();
        std::atomic<std::int64_t> offset{0};
        // Built on a fixed base, so time stands still between changes of the offset and the exact
        // limits below can be hit.
        Discovery discovery([&] { return base + std::chrono::nanoseconds(offset.load()); });
        discovery.start_listening();
        VOSK_CHILD_CHECK(eventually([&] { return discovery.status().listening; }));
        const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(discovery_port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::uint64_t sent = 0;
        // Sends one datagram and waits until the service has counted it, so the hosts arrive
        // strictly in order. The count includes newcomers that get no place, otherwise the calls
        // for 1001 and 1003 would time out. All of them come from one socket, so the source
        // address alone cannot tell hosts apart.
        const auto announce = [&](std::uint32_t id) {
            Announcement a = named("H" + std::to_string(id));
            a.instance_id = id;
            const Bytes bytes = encode_announcement(a);
            sendto(sender, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            ++sent;
            return eventually([&] { return discovery.status().announcements_heard == sent; });
        };
        const auto listed = [&](std::uint32_t id) {
            for (const FoundHost& h : discovery.hosts()) {
                if (h.instance_id == id) return true;
            }
            return false;
        };
        // 128 hosts fill the list; the next newcomer finds every one live.
        for (std::uint32_t id = 1; id <= 255; id += 2) VOSK_CHILD_CHECK(announce(id));
        // The odd ids from 1 to 255 are 128 hosts.
        VOSK_CHILD_CHECK(discovery.hosts().size() == 128);
        VOSK_CHILD_CHECK(announce(1001));
        VOSK_CHILD_CHECK(discovery.hosts().size() == 128 && !listed(1001));

        // Two seconds on, host 1 announces again; the rest are quiet for
        // exactly the live span, which still keeps them.
        offset += std::chrono::nanoseconds(std::chrono::seconds(2)).count();
        VOSK_CHILD_CHECK(announce(1));
        // The other 127 are now exactly two seconds old. The limit is inclusive, so none gives way
        // to 1003.
        VOSK_CHILD_CHECK(announce(1003));
        VOSK_CHILD_CHECK(!listed(1003));
        // A millisecond later the quietest (host 3, first of the oldest)
        // gives its place; host 1, just heard, keeps its own.
        offset += std::chrono::nanoseconds(std::chrono::milliseconds(1)).count();
        VOSK_CHILD_CHECK(announce(1005));
        const std::vector<FoundHost> hosts = discovery.hosts();
        // Only one host is evicted per newcomer: 5 is as old as 3 but stays, and the size is still
        // 128.
        VOSK_CHILD_CHECK(hosts.size() == 128 && listed(1005) && listed(1) && !listed(3) && listed(5));
        close(sender);
        return 0;
    });
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace zorvik::adhoc
