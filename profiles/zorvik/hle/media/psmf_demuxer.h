#pragma once

// Splits the game's PSMF movies (an MPEG-2 program stream in 2048-byte
// packs: H.264 video in stream 0xE0, ATRAC3plus audio in private stream 1)
// into whole access units with 90 kHz time stamps. Packs are outside input:
// every read stays inside the pack given, and nothing here can fail on
// corrupt bytes beyond ignoring them. Pure host code.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace zorvik::movie {

struct AccessUnit {
    std::vector<std::uint8_t> data;
    std::int64_t pts = -1;  // 90 kHz; -1: none
    std::int64_t dts = -1;
};

class PsmfDemuxer {
public:
    // Parses one pack and cuts what it completes. False (and nothing
    // changed) when it is shorter than 14 bytes or not a pack.
    bool push_pack(std::span<const std::uint8_t> pack);
    // No more packs will come: the last video unit, which no delimiter
    // follows, is released.
    void end_of_stream();
    std::optional<AccessUnit> pop_video();
    std::optional<AccessUnit> pop_audio();
    bool video_ready() const { return !video_units.empty(); }
    bool audio_ready() const { return !audio_units.empty(); }
    // The channel field of the last audio frame header.
    std::uint32_t audio_channels() const { return audio_channel_code; }
    void reset();

    // A time stamp waiting for the unit it belongs to.
    struct Stamp {
        std::uint64_t offset = 0;  // where the stamped packet's payload began
        std::int64_t pts = -1;
        std::int64_t dts = -1;
    };

    std::vector<std::uint8_t> video_es;
    std::uint64_t scan_from = 0;
    std::vector<std::uint64_t> unit_starts;
    std::deque<Stamp> video_stamps;
    std::deque<AccessUnit> video_units;
    std::int64_t last_video_pts = -1;
    std::int64_t last_video_dts = -1;
    bool end_of_stream_seen = false;
    std::vector<std::uint8_t> audio_es;
    std::deque<Stamp> audio_stamps;
    std::deque<AccessUnit> audio_units;
    std::int64_t last_audio_pts = -1;
    // Size of the last audio unit including its 8-byte header; the movie
    // audio decoder opens with it.
    std::uint64_t audio_unit_bytes = 0;
    std::uint32_t audio_channel_code = 0;

private:
    void add_video(std::span<const std::uint8_t> payload, std::int64_t pts, std::int64_t dts);
    void add_audio(std::span<const std::uint8_t> payload, std::int64_t pts);
    void split_video();
    void split_audio();
};

// One frame at 29.97 frames per second, and 2048 samples at 44100 Hz, in
// 90 kHz ticks: the stamps of units whose packets carried none.
inline constexpr std::int64_t video_frame_ticks = 3003;
inline constexpr std::int64_t audio_frame_ticks = 4179;

}  // namespace zorvik::movie
