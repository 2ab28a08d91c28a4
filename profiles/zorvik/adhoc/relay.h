#pragma once

// The relay protocol: one TCP connection per emulated socket to the server's
// relay port, opened by a 24-byte init record, then datagram headers, stream
// notices and stream blocks. Ports in these records are wire ports (the guest
// port plus the client's port offset, in 16 bits); the server never converts.

#include <cstddef>
#include <cstdint>
#include <span>

#include "profiles/zorvik/adhoc/wire.h"

namespace zorvik::adhoc {

// The relay port of a control port: the next port up, 27313 for 65535.
std::uint16_t relay_port_for(std::uint16_t port);

namespace relay {

enum class InitType : std::uint32_t { datagram = 0, listen = 1, stream_request = 2, accept = 3 };

inline constexpr std::size_t init_size = 24;
inline constexpr std::size_t pdp_header_size = 14;
inline constexpr std::size_t notice_size = 10;
inline constexpr std::size_t block_prefix_size = 4;
inline constexpr std::uint32_t max_datagram = 20480;         // the server closes a link above it
inline constexpr std::uint32_t max_sent_datagram = 10240;    // what a client of ours sends at most
inline constexpr std::uint32_t max_block = 102400;           // the server closes a link above it
inline constexpr std::uint32_t max_sent_block = 51200;       // what a client of ours sends at most
inline constexpr std::size_t output_limit = 0x80000;         // the server's backlog per link

Bytes init(InitType type, const Mac& own_mac, std::uint16_t own_port, const Mac& peer_mac, std::uint16_t peer_port);
Bytes pdp_header(const Mac& mac, std::uint16_t port, std::uint32_t size);
void put_address(Bytes& bytes, const Mac& mac);
Bytes ptp_notice(const Mac& mac, std::uint16_t port);

// Decoders over complete records (init_size, pdp_header_size, notice_size
// bytes at p). The init type is kept raw: values above 3 are the reader's to
// refuse.
struct InitRecord {
    std::uint32_t type = 0;
    Mac own_mac{};
    std::uint16_t own_port = 0;
    Mac peer_mac{};
    std::uint16_t peer_port = 0;
};
InitRecord read_init(const std::uint8_t* p);

struct PdpHeader {
    Mac mac{};
    std::uint16_t port = 0;
    std::uint32_t size = 0;
};
PdpHeader read_pdp_header(const std::uint8_t* p);

struct Notice {
    Mac mac{};
    std::uint16_t port = 0;
};
Notice read_notice(const std::uint8_t* p);

// The record at the front of a datagram link's or a paired stream link's
// input: complete, waiting for more bytes, or over its size limit (the
// server closes the sender; a client drops its link).
enum class RecordStatus { complete, incomplete, oversized };
struct DatagramFrame {
    RecordStatus status = RecordStatus::incomplete;
    PdpHeader header;
    std::size_t size = 0;  // header and payload
};
DatagramFrame next_datagram(std::span<const std::uint8_t> input, std::uint32_t limit = max_datagram);
struct BlockFrame {
    RecordStatus status = RecordStatus::incomplete;
    std::uint32_t length = 0;
    std::size_t size = 0;  // length prefix and data
};
BlockFrame next_block(std::span<const std::uint8_t> input, std::uint32_t limit = max_block);

// Guest and wire ports, both ways, modulo 65536.
std::uint16_t to_wire_port(std::uint16_t guest_port, std::uint32_t offset);
std::uint16_t from_wire_port(std::uint16_t wire_port, std::uint32_t offset);

}  // namespace relay
}  // namespace zorvik::adhoc
