#pragma once

// A small PSMF writer for the movie tests: MPEG-2 program-stream packs of
// 2048 bytes with H.264 in stream 0xE0 and PSMF audio units (8-byte header
// and one ATRAC3plus frame) in private stream 1, behind a 2048-byte header
// that holds what the MPEG library reads of it.

#include <cstdint>
#include <span>
#include <vector>

namespace zorvik::testing::movies {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t pack_size = 2048;

struct PesPacket {
    std::uint8_t stream_id = 0xE0;  // 0xE0 video, 0xBD private stream 1
    Bytes payload;                  // for 0xBD: without the 4-byte private header
    std::int64_t pts = -1;
    std::int64_t dts = -1;
    std::uint8_t substream = 0;     // private stream 1 only
    std::int32_t declared_extra = 0;  // added to the length field (a lying header)
};

// One pack of `size` bytes: pack header with `stuffing` stuffing bytes, the
// packets, then a padding packet (or zeros when under 6 bytes remain).
Bytes build_pack(const std::vector<PesPacket>& packets, std::uint8_t stuffing = 0, std::size_t size = pack_size);

// PES payload bytes that fit into one pack beside the pack header and a
// PES header with both stamps.
inline constexpr std::size_t pack_payload = pack_size - 14 - 19;

// One PSMF audio unit: header 0x0F 0xD0, frame size and channel code, then
// the frame (its length - 8 must be a multiple of 8, at most 8192).
Bytes audio_unit(std::span<const std::uint8_t> frame, std::uint32_t channels);

struct StampedUnit {
    Bytes data;
    std::int64_t pts = -1;
    std::int64_t dts = -1;
};

// The PSMF file: the header pack, then the video units (each starting a
// PES packet with its stamps, split over as many packs as needed) with one
// audio unit after every video unit while audio remains. The header's
// stream size counts the packs after it.
Bytes mux_psmf(const std::vector<StampedUnit>& video, const std::vector<StampedUnit>& audio);

// The packs of a file made by mux_psmf, header left out.
std::vector<std::span<const std::uint8_t>> packs_of(const Bytes& file);

}  // namespace zorvik::testing::movies
