#pragma once

// The record the display, controller, GE, audio and SAS modules share. Only
// the members the audio module needs are here so far; the others join as
// their modules land.

#include <array>
#include <cstdint>

namespace zorvik {

struct AudioChannel {
    bool reserved = false;
    std::uint32_t sample_count = 0;  // frames per output call
    std::uint32_t format = 0;        // bit 4 (0x10): mono, else stereo
    std::uint64_t busy_until = 0;    // virtual microsecond at which the queued sound ends
    std::uint64_t mix_cursor = 0;    // the channel's write position in the sink's frame timeline
};

struct MediaState {
    std::array<AudioChannel, 8> audio_channels{};
};

// The one record, built on first use.
MediaState& media_state();

}  // namespace zorvik
