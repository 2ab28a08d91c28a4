#pragma once

// One ATRAC track the game registered: what its RIFF/WAVE header says, where
// playback stands, and the decoder opened for it; and the reader of that
// header, which is outside input (the game's data files).

#include <cstdint>
#include <span>
#include <vector>

#include "profiles/zorvik/hle/media/atrac_decoder.h"

namespace kestle {
class GuestMemory;
}

namespace zorvik::audio {

struct AtracContext {
    AtracCodec codec = AtracCodec::atrac3;
    std::uint32_t channels = 0;
    std::uint32_t block_align = 0;      // bytes of one coded frame
    std::vector<std::uint8_t> extradata;  // the 14 codec bytes of an ATRAC3 fmt chunk
    std::uint32_t file_size = 0;        // RIFF chunk size + 8
    std::uint32_t data_offset = 0;      // the data chunk's body, from the file start
    std::uint32_t data_size = 0;
    std::int32_t end_sample = 0;        // the last playable sample
    std::int32_t loop_start = -1;       // -1: no loop
    std::int32_t loop_end = -1;
    std::uint32_t skip = 0;             // coded samples at the head that never play
    std::uint32_t buffer_address = 0;
    std::uint32_t buffer_size = 0;
    std::int32_t loop_count = 0;        // negative: endless; 0: play through to the end
    std::int32_t position = 0;          // next sample to hand out, counted after skip
    AtracDecoder decoder;
    std::int64_t next_frame = 0;        // the frame the decoder continues with without a reset
    std::int64_t cached_frame = -1;     // the frame whose samples are in pcm
    std::vector<std::int16_t> pcm;      // one decoded frame, interleaved stereo
};

// Error codes of the ATRAC module.
inline constexpr std::uint32_t atrac_error_no_pointer = 0x80630001;
inline constexpr std::uint32_t atrac_error_no_id = 0x80630003;
inline constexpr std::uint32_t atrac_error_unknown_format = 0x80630004;
inline constexpr std::uint32_t atrac_error_bad_id = 0x80630005;
inline constexpr std::uint32_t atrac_error_bad_data = 0x80630006;
inline constexpr std::uint32_t atrac_error_bad_codec = 0x80630008;
inline constexpr std::uint32_t atrac_error_unused_id = 0x80630010;
inline constexpr std::uint32_t atrac_error_size_too_small = 0x80630011;
inline constexpr std::uint32_t atrac_error_bad_sample = 0x80630015;
inline constexpr std::uint32_t atrac_error_no_loop = 0x80630021;
inline constexpr std::uint32_t atrac_error_all_decoded = 0x80630024;

// The header bytes read: at most this many from the file start.
inline constexpr std::uint32_t atrac_header_window = 4096;

// Reads the header from `bytes` (the first min(size, 4096) bytes of a file
// the game says is `size` long) into the track's header fields. Returns 0,
// or the PSP error code.
std::uint32_t parse_wave_header(std::span<const std::uint8_t> bytes, std::uint32_t size, AtracContext& track);

// The same over guest memory; an address outside it throws kestle::Error.
std::uint32_t read_wave_header(const kestle::GuestMemory& memory, std::uint32_t address, std::uint32_t size,
                               AtracContext& track);

}  // namespace zorvik::audio
