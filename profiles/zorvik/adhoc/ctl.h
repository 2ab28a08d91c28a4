#pragma once

// The control channel between an ad hoc client and the matchmaking server:
// one opcode byte, then a body whose size follows from the opcode and the
// direction alone (no length field, no separator).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "profiles/zorvik/adhoc/wire.h"

namespace zorvik::adhoc::ctl {

// The same number means different messages in the two directions.
enum class Opcode : std::uint8_t {
    ping = 0,
    login = 1,         // client
    connect = 2,       // client; server: peer
    peer = 2,
    disconnect = 3,    // client; server: peer left
    peer_left = 3,
    scan = 4,          // client; server: scan result
    scan_result = 4,
    scan_end = 5,      // server
    joined = 6,        // server
    chat = 7,          // both
};

inline constexpr std::size_t login_size = 144;
inline constexpr std::size_t nickname_width = 128;
inline constexpr std::size_t product_width = 9;
inline constexpr std::size_t group_width = 8;
inline constexpr std::size_t chat_width = 64;

// Message sizes by opcode, 0 for an opcode the direction does not have.
std::size_t client_packet_size(std::uint8_t op);
std::size_t server_packet_size(std::uint8_t op);

Bytes opcode_only(Opcode op);
Bytes login(const Mac& mac, std::string_view nickname, std::string_view product);
Bytes connect(std::string_view group);
Bytes chat_message(std::string_view text, std::string_view sender);
Bytes joined(const Mac& bssid);
Bytes peer_joined(std::string_view nickname, const Mac& mac, std::uint32_t id);
Bytes peer_left(std::uint32_t id);
Bytes scan_result(std::string_view group, const Mac& bssid);

// One step of the framing walk over a connection's input buffer.
enum class FrameStatus { complete, incomplete, unknown_opcode };
struct Frame {
    FrameStatus status = FrameStatus::incomplete;
    std::uint8_t opcode = 0;
    std::size_t size = 0;  // the whole message, opcode included
};
// The message at the front of `buffer` as the receiving side reads it:
// `from_client` selects the client-to-server table. An empty buffer is
// incomplete.
Frame next_frame(std::span<const std::uint8_t> buffer, bool from_client);

// The fields of messages, read from a complete message (opcode at [0]).
struct LoginMessage {
    Mac mac{};
    std::string nickname;
    std::string product;
};
LoginMessage read_login(const std::uint8_t* message);
std::string read_group(const std::uint8_t* message);      // client connect
std::string read_chat_text(const std::uint8_t* message);  // chat, both directions

struct PeerMessage {
    std::string nickname;
    Mac mac{};
    std::uint32_t id = 0;
};
PeerMessage read_peer(const std::uint8_t* message);
std::uint32_t read_peer_left(const std::uint8_t* message);
struct ScanResultMessage {
    std::string group;
    Mac bssid{};
};
ScanResultMessage read_scan_result(const std::uint8_t* message);
Mac read_joined(const std::uint8_t* message);
struct ChatMessage {
    std::string text;
    std::string sender;
};
ChatMessage read_chat_message(const std::uint8_t* message);  // server chat

// A product code the server accepts: nine characters, each A-Z or 0-9.
bool valid_product_code(std::string_view product);
// The server refuses a MAC whose last five bytes are all zero.
bool valid_login_mac(const Mac& mac);

}  // namespace zorvik::adhoc::ctl
