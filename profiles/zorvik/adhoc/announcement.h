#pragma once

// The local-network discovery datagram: a host announces the server it runs
// with one 58-byte record, and a player asks a typed address with a six-byte
// query. Little-endian, no acknowledgement.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "profiles/zorvik/adhoc/wire.h"

namespace zorvik::adhoc {

inline constexpr std::uint16_t discovery_port = 27314;
inline constexpr std::uint32_t discovery_group = 0xEF'FF'1B'0E;  // 239.255.27.14, host order
inline constexpr std::size_t announcement_size = 58;
inline constexpr std::size_t query_size = 6;
inline constexpr std::size_t discovery_receive_size = 512;

struct Announcement {
    std::string name;     // UTF-8 display name; never trusted when heard
    std::string product;  // the hosted game's product code
    std::uint16_t port = 0;
    std::uint16_t relay_port = 0;
    std::uint32_t players = 0;
    std::uint32_t instance_id = 0;  // one announcing run of one process
};

Bytes encode_announcement(const Announcement& announcement);
// Bytes already accepted as an announcement (at least 58 of them).
Announcement decode_announcement(std::span<const std::uint8_t> bytes);
// The query datagram: "QVAH", version 1, type 2.
const Bytes& discovery_query();

enum class DatagramKind { ignored, announcement, query };
// What a received datagram is, by magic, version, type and length.
DatagramKind classify_datagram(std::span<const std::uint8_t> bytes);

}  // namespace zorvik::adhoc
