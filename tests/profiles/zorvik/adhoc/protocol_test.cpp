// The control and relay wire formats: byte-exact encoders, size tables,
// framing of partial buffers, decoders, addresses and ports.
#include <gtest/gtest.h>

#include <string>

#include "profiles/zorvik/adhoc/ctl.h"
#include "profiles/zorvik/adhoc/relay.h"
#include "profiles/zorvik/adhoc/wire.h"

namespace zorvik::adhoc {
namespace {

const Mac mac_a{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const Mac mac_b{0x02, 0xAB, 0x00, 0x00, 0x00, 0x01};

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes zeros(std::size_t n) { return Bytes(n, 0); }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes mac_bytes(const Mac& m) { return Bytes(m.begin(), m.end()); }

struct Encoded {
    const char* name;
    Bytes actual;
    Bytes expected;
};

TEST(AdhocProtocol, EncodersWriteTheExactBytes) {
    const std::string long_nick(200, 'n');
    const std::string long_chat(100, 'c');
    const Encoded cases[] = {
        {"login", ctl::login(mac_a, "Bob", "TQRZ04172"),
         cat({{0x01}, mac_bytes(mac_a), text("Bob"), zeros(125), text("TQRZ04172")})},
        {"login with a long nickname", ctl::login(mac_a, long_nick, "TQRZ04172"),
         cat({{0x01}, mac_bytes(mac_a), text(std::string(127, 'n')), {0}, text("TQRZ04172")})},
        {"connect, 8 characters", ctl::connect("ABCDEFGH"), cat({{0x02}, text("ABCDEFGH")})},
        {"connect, 10 characters", ctl::connect("ABCDEFGHIJ"), cat({{0x02}, text("ABCDEFGH")})},
        {"connect, short", ctl::connect("G1"), cat({{0x02}, text("G1"), zeros(6)})},
        {"ping", ctl::opcode_only(ctl::Opcode::ping), {0x00}},
        {"scan end", ctl::opcode_only(ctl::Opcode::scan_end), {0x05}},
        {"chat cut to 63", ctl::chat_message(long_chat, "Al"),
         cat({{0x07}, text(std::string(63, 'c')), {0}, text("Al"), zeros(126)})},
        {"joined", ctl::joined(mac_b), cat({{0x06}, mac_bytes(mac_b)})},
        {"peer", ctl::peer_joined("Al", mac_a, 0x01020304),
         cat({{0x02}, text("Al"), zeros(126), mac_bytes(mac_a), {0x04, 0x03, 0x02, 0x01}})},
        {"peer left", ctl::peer_left(0xA1B2C3D4), {0x03, 0xD4, 0xC3, 0xB2, 0xA1}},
        {"scan result", ctl::scan_result("ABCDEFGHIJ", mac_b), cat({{0x04}, text("ABCDEFGH"), mac_bytes(mac_b)})},
        {"relay init", relay::init(relay::InitType::stream_request, mac_a, 4464, mac_b, 0x1234),
         cat({{0x02, 0, 0, 0}, mac_bytes(mac_a), {0, 0}, {0x70, 0x11}, mac_bytes(mac_b), {0, 0}, {0x34, 0x12}})},
        {"pdp header", relay::pdp_header(broadcast_mac, 5, 20480),
         cat({mac_bytes(broadcast_mac), {0, 0}, {5, 0}, {0x00, 0x50, 0, 0}})},
        {"stream notice", relay::ptp_notice(mac_b, 27313), cat({mac_bytes(mac_b), {0, 0}, {0xB1, 0x6A}})},
    };
    for (const Encoded& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
    EXPECT_EQ(ctl::login(mac_a, "Bob", "TQRZ04172").size(), 144u);
}

TEST(AdhocProtocol, SizeTablesByDirection) {
    const std::size_t client[256] = {1, 144, 9, 1, 1, 0, 0, 65};
    const std::size_t server[256] = {1, 0, 139, 5, 15, 1, 7, 193};
    for (int op = 0; op < 256; ++op) {
        EXPECT_EQ(ctl::client_packet_size(static_cast<std::uint8_t>(op)), client[op]) << op;
        EXPECT_EQ(ctl::server_packet_size(static_cast<std::uint8_t>(op)), server[op]) << op;
    }
    // Every encoder's message is as long as its table says.
    EXPECT_EQ(ctl::peer_joined("x", mac_a, 1).size(), ctl::server_packet_size(2));
    EXPECT_EQ(ctl::chat_message("x", "y").size(), ctl::server_packet_size(7));
    EXPECT_EQ(ctl::scan_result("x", mac_a).size(), ctl::server_packet_size(4));
}

TEST(AdhocProtocol, FramingKeepsAPartialTail) {
    // 208 bytes starting with a peer message: one message, 69 bytes left.
    Bytes buffer = ctl::peer_joined("Al", mac_a, 7);
    const Bytes chat = ctl::chat_message("hello", "Bo");
    buffer.insert(buffer.end(), chat.begin(), chat.begin() + 69);
    ASSERT_EQ(buffer.size(), 208u);
    ctl::Frame frame = ctl::next_frame(buffer, false);
    EXPECT_EQ(frame.status, ctl::FrameStatus::complete);
    EXPECT_EQ(frame.size, 139u);
    frame = ctl::next_frame(std::span(buffer).subspan(frame.size), false);
    EXPECT_EQ(frame.status, ctl::FrameStatus::incomplete);
    EXPECT_EQ(frame.opcode, 7);

    EXPECT_EQ(ctl::next_frame(Bytes{1}, false).status, ctl::FrameStatus::unknown_opcode);
    EXPECT_EQ(ctl::next_frame(Bytes{5}, true).status, ctl::FrameStatus::unknown_opcode);
    EXPECT_EQ(ctl::next_frame(Bytes{}, true).status, ctl::FrameStatus::incomplete);

    // Relay records waiting for their tails.
    Bytes datagram = relay::pdp_header(mac_a, 5, 3);
    EXPECT_EQ(relay::next_datagram(datagram).status, relay::RecordStatus::incomplete);
    datagram.insert(datagram.end(), {1, 2, 3, 9});
    const relay::DatagramFrame dg = relay::next_datagram(datagram);
    EXPECT_EQ(dg.status, relay::RecordStatus::complete);
    EXPECT_EQ(dg.size, 17u);
    EXPECT_EQ(dg.header.mac, mac_a);
    EXPECT_EQ(relay::next_datagram(relay::pdp_header(mac_a, 5, 20481)).status, relay::RecordStatus::oversized);
    EXPECT_EQ(relay::next_datagram(Bytes(13, 0)).status, relay::RecordStatus::incomplete);
    Bytes block{0x00, 0x90, 0x01, 0x00};  // 102400
    EXPECT_EQ(relay::next_block(block).status, relay::RecordStatus::incomplete);
    block[0] = 0x01;  // 102401
    EXPECT_EQ(relay::next_block(block).status, relay::RecordStatus::oversized);
    EXPECT_EQ(relay::next_block(Bytes{2, 0, 0, 0, 7, 8}).size, 6u);
}

TEST(AdhocProtocol, DecodersReadWhatEncodersWrote) {
    const Bytes login = ctl::login(mac_a, std::string(200, 'n'), "TQRZ04172");
    const ctl::LoginMessage read = ctl::read_login(login.data());
    EXPECT_EQ(read.mac, mac_a);
    EXPECT_EQ(read.nickname, std::string(127, 'n'));
    EXPECT_EQ(read.product, "TQRZ04172");
    EXPECT_EQ(ctl::read_group(ctl::connect("ABCDEFGH").data()), "ABCDEFGH");
    const ctl::PeerMessage peer = ctl::read_peer(ctl::peer_joined("Al", mac_b, 99).data());
    EXPECT_EQ(peer.nickname, "Al");
    EXPECT_EQ(peer.mac, mac_b);
    EXPECT_EQ(peer.id, 99u);
    EXPECT_EQ(ctl::read_peer_left(ctl::peer_left(42).data()), 42u);
    const ctl::ChatMessage chat = ctl::read_chat_message(ctl::chat_message("hi", "Al").data());
    EXPECT_EQ(chat.text, "hi");
    EXPECT_EQ(chat.sender, "Al");
    EXPECT_EQ(ctl::read_joined(ctl::joined(mac_b).data()), mac_b);
    const relay::InitRecord init = relay::read_init(relay::init(relay::InitType::accept, mac_a, 1, mac_b, 2).data());
    EXPECT_EQ(init.type, 3u);
    EXPECT_EQ(init.own_mac, mac_a);
    EXPECT_EQ(init.own_port, 1);
    EXPECT_EQ(init.peer_mac, mac_b);
    EXPECT_EQ(init.peer_port, 2);
    // A field with no terminator stops at its width.
    const Bytes full(16, 'x');
    EXPECT_EQ(wire::get_fixed(full.data(), 8), "xxxxxxxx");
}

TEST(AdhocProtocol, LoginChecks) {
    EXPECT_TRUE(ctl::valid_product_code("TQRZ04172"));
    for (const char* bad : {"TQRZ0417", "tQRZ04172", "TQRZ-4172", "TQRZ041720", ""}) {
        EXPECT_FALSE(ctl::valid_product_code(bad)) << bad;
    }
    EXPECT_FALSE(ctl::valid_login_mac(Mac{0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(ctl::valid_login_mac(Mac{2, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(ctl::valid_login_mac(Mac{0, 0, 0, 0, 0, 1}));
}

TEST(AdhocProtocol, ParseServerAddress) {
    struct Case {
        const char* text;
        const char* host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"", "", 27312},
        {"play.example", "play.example", 27312},
        {"10.0.0.5:9000", "10.0.0.5", 9000},
        {"[::1]:9000", "::1", 9000},
        {"[::1]", "::1", 27312},
        {"[::1", "[::1", 27312},
        {"::1", "::1", 27312},
        {"fe80::1:2", "fe80::1:2", 27312},
        {"host:0", "host", 27312},
        {"host:70000", "host", 27312},
        {"host:", "host", 27312},
        {"host:8080x", "host", 8080},
        {"host:65535", "host", 65535},
        {"host:-1", "host", 27312},
        {"host:abc", "host", 27312},
        {"[::1]x9000", "::1", 27312},
    };
    for (const Case& c : cases) {
        const ServerAddress address = parse_server_address(c.text);
        EXPECT_EQ(address.host, c.host) << c.text;
        EXPECT_EQ(address.port, c.port) << c.text;
    }
}

TEST(AdhocProtocol, PortsAndTextForms) {
    EXPECT_EQ(relay_port_for(27312), 27313);
    EXPECT_EQ(relay_port_for(65535), 27313);
    EXPECT_EQ(relay_port_for(1024), 1025);
    EXPECT_EQ(relay::to_wire_port(60000, 10000), 4464);
    EXPECT_EQ(relay::from_wire_port(4464, 10000), 60000);
    EXPECT_EQ(relay::from_wire_port(relay::to_wire_port(5, 65535), 65535), 5);
    EXPECT_EQ(format_mac(mac_b), "02:ab:00:00:00:01");
    EXPECT_EQ(escape_control("a\nb\x1b[31m\x7f"), "a\\x0Ab\\x1B[31m\\x7F");
    EXPECT_EQ(escape_control("Ünï"), "Ünï");  // UTF-8 passes unchanged
    // A C1 control (the terminal's one-byte CSI) and bytes that are not UTF-8.
    EXPECT_EQ(escape_control("a\xc2\x9b" "2Jb"), "a\\u009B2Jb");
    EXPECT_EQ(escape_control("x\x9b\xffy"), "x\\x9B\\xFFy");
}

}  // namespace
}  // namespace zorvik::adhoc
