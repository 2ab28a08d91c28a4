// The ad hoc wire decoders and the server address parser on arbitrary bytes:
// the framing walks of both directions with every message reader, the relay
// record readers, and parse_server_address on the input as text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "profiles/zorvik/adhoc/ctl.h"
#include "profiles/zorvik/adhoc/relay.h"
#include "profiles/zorvik/adhoc/wire.h"

using namespace zorvik::adhoc;

namespace {

// Walks the input frame by frame and hands each complete one to the reader for its opcode and
// direction. Whatever follows the first frame that is not complete goes unread.
void walk_control(std::span<const std::uint8_t> bytes, bool from_client) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ctl::Frame frame = ctl::next_frame(bytes.subspan(at), from_client);
        // The readers below get a bare pointer and no length, so this status is all that tells
        // them the whole message lies inside the input.
        if (frame.status != ctl::FrameStatus::complete) return;
        const std::uint8_t* m = bytes.data() + at;
        // An opcode depends on direction: 2 is read as a group from the client but as a peer from
        // the server.
        if (from_client) {
            if (frame.opcode == 1) (void)ctl::read_login(m);
            if (frame.opcode == 2) (void)ctl::read_group(m);
            if (frame.opcode == 7) (void)ctl::read_chat_text(m);
        } else {
            if (frame.opcode == 2) (void)ctl::read_peer(m);
            if (frame.opcode == 3) (void)ctl::read_peer_left(m);
            if (frame.opcode == 4) (void)ctl::read_scan_result(m);
            if (frame.opcode == 6) (void)ctl::read_joined(m);
            if (frame.opcode == 7) (void)ctl::read_chat_message(m);
        }
        // A complete frame must have a nonzero size, or this loop would not end. With 10 bytes and
        // a first frame of 6, the next call sees the last 4.
        at += frame.size;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    walk_control(bytes, true);
    walk_control(bytes, false);
    // These two readers also take no length, so shorter inputs must skip them.
    if (size >= relay::init_size) (void)relay::read_init(data);
    if (size >= relay::notice_size) (void)relay::read_notice(data);
    for (std::size_t at = 0; at < size;) {
        const relay::DatagramFrame frame = relay::next_datagram(bytes.subspan(at));
        if (frame.status != relay::RecordStatus::complete) break;
        at += frame.size;
    }
    // Starts again at byte 0, so the same bytes are tried as blocks however far the datagram walk
    // got.
    for (std::size_t at = 0; at < size;) {
        const relay::BlockFrame frame = relay::next_block(bytes.subspan(at));
        if (frame.status != relay::RecordStatus::complete) break;
        at += frame.size;
    }
    const ServerAddress address = parse_server_address(std::string_view(reinterpret_cast<const char*>(data), size));
    if (address.port == 0) __builtin_trap();  // the parser never gives port 0
    (void)escape_control(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
