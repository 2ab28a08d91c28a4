#pragma once

// The host side of the game's sound: a ring of 8192 stereo frames that the
// audio channels mix into as they output, drained by SDL's audio thread
// through an SDL audio stream (or by the sink itself when there is no
// device, so that the WAV dump and the statistics still advance). The
// emulation thread mixes, pauses and sets the gain; the one mutex of the
// implementation guards the ring, its positions, statistics and the dump.

#include <cstdint>
#include <memory>
#include <utility>

namespace zorvik::audio {

class AudioSink {
public:
    static constexpr std::uint64_t ring_frames = 8192;
    static constexpr std::uint32_t sample_rate = 44100;

    // The one process-wide sink.
    static AudioSink& instance();

    AudioSink();
    // Does what shutdown() does.
    ~AudioSink();
    AudioSink(const AudioSink&) = delete;
    AudioSink& operator=(const AudioSink&) = delete;

    // Once: the switches, the gain from the settings, the WAV dump and the
    // playback stream.
    void initialize();
    // Adds `count` stereo frames at the channel's cursor, which moves on.
    void mix(std::uint64_t& cursor, const std::int16_t* frames, std::uint64_t count, std::uint32_t left,
             std::uint32_t right);
    void set_paused(bool paused);
    // 0..1.
    void set_volume(float gain);
    bool has_device() const;
    // Once: destroys the stream before the audio subsystem goes, completes
    // the dump (header sizes, then renamed into place) and prints the totals
    // when tracing.
    void shutdown();

    // What the ring holds, for diagnostics: the frame position taken out so
    // far, the furthest position written, and the frame at a position still
    // in the ring.
    std::uint64_t retired() const;
    std::uint64_t high_water() const;
    std::pair<std::int16_t, std::int16_t> frame_at(std::uint64_t position) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

}  // namespace zorvik::audio
