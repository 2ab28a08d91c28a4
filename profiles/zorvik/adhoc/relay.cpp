#include "profiles/zorvik/adhoc/relay.h"

namespace zorvik::adhoc {

std::uint16_t relay_port_for(std::uint16_t port) {
    // 65535 + 1 would wrap to port 0, which nobody can listen on.
    return port == 65535 ? 27313 : static_cast<std::uint16_t>(port + 1);
}

namespace relay {

void put_address(Bytes& bytes, const Mac& mac) {
    wire::put_mac(bytes, mac);
    wire::put16(bytes, 0);
}

Bytes init(InitType type, const Mac& own_mac, std::uint16_t own_port, const Mac& peer_mac, std::uint16_t peer_port) {
    Bytes out;
    out.reserve(init_size);
    wire::put32(out, static_cast<std::uint32_t>(type));
    put_address(out, own_mac);
    wire::put16(out, own_port);
    put_address(out, peer_mac);
    wire::put16(out, peer_port);
    return out;
}

Bytes pdp_header(const Mac& mac, std::uint16_t port, std::uint32_t size) {
    Bytes out;
    out.reserve(pdp_header_size);
    put_address(out, mac);
    wire::put16(out, port);
    wire::put32(out, size);
    return out;
}

Bytes ptp_notice(const Mac& mac, std::uint16_t port) {
    Bytes out;
    out.reserve(notice_size);
    put_address(out, mac);
    wire::put16(out, port);
    return out;
}

InitRecord read_init(const std::uint8_t* p) {
    InitRecord record;
    record.type = wire::get32(p);
    record.own_mac = wire::get_mac(p + 4);
    record.own_port = wire::get16(p + 12);
    record.peer_mac = wire::get_mac(p + 14);
    record.peer_port = wire::get16(p + 22);
    return record;
}

PdpHeader read_pdp_header(const std::uint8_t* p) {
    PdpHeader header;
    header.mac = wire::get_mac(p);
    header.port = wire::get16(p + 8);
    header.size = wire::get32(p + 10);
    return header;
}

Notice read_notice(const std::uint8_t* p) {
    Notice notice;
    notice.mac = wire::get_mac(p);
    notice.port = wire::get16(p + 8);
    return notice;
}

DatagramFrame next_datagram(std::span<const std::uint8_t> input, std::uint32_t limit) {
    DatagramFrame frame;
    if (input.size() < pdp_header_size) return frame;
    frame.header = read_pdp_header(input.data());
    if (frame.header.size > limit) {
        frame.status = RecordStatus::oversized;
        return frame;
    }
    frame.size = pdp_header_size + frame.header.size;
    if (input.size() >= frame.size) frame.status = RecordStatus::complete;
    return frame;
}

BlockFrame next_block(std::span<const std::uint8_t> input, std::uint32_t limit) {
    BlockFrame frame;
    if (input.size() < block_prefix_size) return frame;
    frame.length = wire::get32(input.data());
    if (frame.length > limit) {
        frame.status = RecordStatus::oversized;
        return frame;
    }
    frame.size = block_prefix_size + frame.length;
    if (input.size() >= frame.size) frame.status = RecordStatus::complete;
    return frame;
}

std::uint16_t to_wire_port(std::uint16_t guest_port, std::uint32_t offset) {
    return static_cast<std::uint16_t>(guest_port + offset);
}

std::uint16_t from_wire_port(std::uint16_t wire_port, std::uint32_t offset) {
    return static_cast<std::uint16_t>(wire_port - offset);
}

}  // namespace relay
}  // namespace zorvik::adhoc
