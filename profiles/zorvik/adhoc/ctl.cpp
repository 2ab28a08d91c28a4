/*
 * Builds and reads the control channel's messages. The two size tables turn an opcode and a
 * direction into a message length, and next_frame uses them to tell whether the front of a buffer
 * holds a whole message. The read_ functions take a bare pointer and read at fixed offsets, so
 * they may be called only after that check reports complete. Builders, tables and readers share
 * one layout and have to change together.
 */
#include "profiles/zorvik/adhoc/ctl.h"

namespace zorvik::adhoc::ctl {

namespace {

// Callers pass one less than the field width: a nickname of 200 characters is cut to 127, so the
// last byte of its 128-byte field is never text.
std::string_view cut(std::string_view text, std::size_t width) { return text.substr(0, std::min(text.size(), width)); }

Bytes start(Opcode op) {
    Bytes out;
    out.push_back(static_cast<std::uint8_t>(op));
    return out;
}

}  // namespace

std::size_t client_packet_size(std::uint8_t op) {
    switch (op) {
        case 0: return 1;
        // 144 is the opcode, 6 bytes of MAC, 128 of nickname and 9 of product, in the order
        // login() writes them.
        case 1: return login_size;
        case 2: return 1 + group_width;
        case 3: return 1;
        case 4: return 1;
        case 7: return 1 + chat_width;
        default: return 0;
    }
}

std::size_t server_packet_size(std::uint8_t op) {
    switch (op) {
        case 0: return 1;
        case 2: return 1 + nickname_width + 6 + 4;
        case 3: return 5;
        case 4: return 1 + group_width + 6;
        case 5: return 1;
        case 6: return 7;
        // Longer than the client's 65 bytes because the server's form also names the sender: 1 +
        // 64 + 128 = 193.
        case 7: return 1 + chat_width + nickname_width;
        default: return 0;
    }
}

Bytes opcode_only(Opcode op) { return start(op); }

Bytes login(const Mac& mac, std::string_view nickname, std::string_view product) {
    Bytes out = start(Opcode::login);
    wire::put_mac(out, mac);
    wire::put_fixed(out, cut(nickname, nickname_width - 1), nickname_width);
    // Passed on uncut, unlike the nickname, because a valid product code fills all nine bytes.
    wire::put_fixed(out, product, product_width);
    return out;
}

Bytes connect(std::string_view group) {
    Bytes out = start(Opcode::connect);
    wire::put_fixed(out, group, group_width);
    return out;
}

Bytes chat_message(std::string_view text, std::string_view sender) {
    Bytes out = start(Opcode::chat);
    wire::put_fixed(out, cut(text, chat_width - 1), chat_width);
    wire::put_fixed(out, cut(sender, nickname_width - 1), nickname_width);
    return out;
}

Bytes joined(const Mac& bssid) {
    Bytes out = start(Opcode::joined);
    wire::put_mac(out, bssid);
    return out;
}

Bytes peer_joined(std::string_view nickname, const Mac& mac, std::uint32_t id) {
    Bytes out = start(Opcode::peer);
    wire::put_fixed(out, cut(nickname, nickname_width - 1), nickname_width);
    wire::put_mac(out, mac);
    wire::put32(out, id);
    return out;
}

Bytes peer_left(std::uint32_t id) {
    Bytes out = start(Opcode::peer_left);
    wire::put32(out, id);
    return out;
}

Bytes scan_result(std::string_view group, const Mac& bssid) {
    Bytes out = start(Opcode::scan_result);
    wire::put_fixed(out, group, group_width);
    wire::put_mac(out, bssid);
    return out;
}

// Looks only at the front message and consumes nothing. A client connect needs 9 bytes: with 5
// buffered it is incomplete, with 12 it is complete with size 9 and the other 3 bytes belong to
// the next message.
Frame next_frame(std::span<const std::uint8_t> buffer, bool from_client) {
    Frame frame;
    if (buffer.empty()) return frame;
    frame.opcode = buffer[0];
    frame.size = from_client ? client_packet_size(frame.opcode) : server_packet_size(frame.opcode);
    // Without a size there is no way to find where the next message starts, so this is kept apart
    // from incomplete, which more input can cure.
    if (frame.size == 0) {
        frame.status = FrameStatus::unknown_opcode;
    } else {
        frame.status = buffer.size() >= frame.size ? FrameStatus::complete : FrameStatus::incomplete;
    }
    return frame;
}

LoginMessage read_login(const std::uint8_t* message) {
    LoginMessage login;
    login.mac = wire::get_mac(message + 1);
    login.nickname = wire::get_fixed(message + 7, nickname_width);
    login.product = wire::get_fixed(message + 7 + nickname_width, product_width);
    return login;
}

std::string read_group(const std::uint8_t* message) { return wire::get_fixed(message + 1, group_width); }

std::string read_chat_text(const std::uint8_t* message) { return wire::get_fixed(message + 1, chat_width); }

// The nickname lies at bytes 1 to 128, the MAC at 129 to 134 and the id at 135 to 138.
PeerMessage read_peer(const std::uint8_t* message) {
    PeerMessage peer;
    peer.nickname = wire::get_fixed(message + 1, nickname_width);
    peer.mac = wire::get_mac(message + 1 + nickname_width);
    peer.id = wire::get32(message + 1 + nickname_width + 6);
    return peer;
}

std::uint32_t read_peer_left(const std::uint8_t* message) { return wire::get32(message + 1); }

ScanResultMessage read_scan_result(const std::uint8_t* message) {
    ScanResultMessage result;
    result.group = wire::get_fixed(message + 1, group_width);
    result.bssid = wire::get_mac(message + 1 + group_width);
    return result;
}

Mac read_joined(const std::uint8_t* message) { return wire::get_mac(message + 1); }

ChatMessage read_chat_message(const std::uint8_t* message) {
    ChatMessage chat;
    chat.text = wire::get_fixed(message + 1, chat_width);
    chat.sender = wire::get_fixed(message + 1 + chat_width, nickname_width);
    return chat;
}

bool valid_product_code(std::string_view product) {
    if (product.size() != product_width) return false;
    for (const char c : product) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

bool valid_login_mac(const Mac& mac) {
    // Starts at 1 because the first byte does not count: 02:00:00:00:00:00 is refused,
    // 00:00:00:00:00:01 is accepted.
    for (std::size_t i = 1; i < mac.size(); ++i) {
        if (mac[i] != 0) return true;
    }
    return false;
}

}  // namespace zorvik::adhoc::ctl
