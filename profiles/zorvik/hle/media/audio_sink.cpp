/*
 * Sound is kept by absolute frame positions that only grow, and a mask turns a position into a
 * ring slot. mix() adds a channel's samples at its cursor; retire() takes frames out from the
 * front, clears their slots, and feeds the dump and the statistics. SDL's callback, mix() itself
 * when the ring is full or no device is open, and shutdown() all drain through retire() into one
 * scratch buffer, with the mutex held. Volume is applied by the SDL stream, after the ring, so the
 * dump and the peaks don't depend on it. initialize() runs first; until a stream exists, mix()
 * does the draining.
 */
#include "profiles/zorvik/hle/media/audio_sink.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/hle/kernel/service_probes.h"

namespace zorvik::audio {

namespace {

using u64 = std::uint64_t;
using i16 = std::int16_t;

static_assert(std::endian::native == std::endian::little, "the ring and the dump hold little-endian samples");

// Works as a modulo only because ring_frames is a power of two: position 8200 & 8191 is slot 8.
constexpr u64 ring_mask = AudioSink::ring_frames - 1;
// A channel that fell this close behind playback restarts ahead of it.
constexpr u64 late_margin = 512;
// 2048 frames are about 46 ms at 44100 Hz. Also the backlog mix() leaves queued when there is no
// device.
constexpr u64 restart_lead = 2048;
constexpr std::size_t wav_header_size = 44;

// Clips a sum instead of letting it wrap: 30000 + 10000 gives 32767, not a negative sample.
i16 saturate(std::int32_t value) { return static_cast<i16>(std::clamp(value, -32768, 32767)); }

void put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, std::uint32_t v) {
    put16(p, static_cast<std::uint16_t>(v));
    put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

// The RIFF size counts what follows its own field, 36 header bytes plus the data. Capping the data
// at 0xFFFFFFFF - 36 keeps that sum within 32 bits, so a longer dump states the largest size that
// fits.
std::array<unsigned char, wav_header_size> wav_header(u64 data_bytes) {
    const auto data = static_cast<std::uint32_t>(std::min<u64>(data_bytes, 0xFFFFFFFFu - 36));
    std::array<unsigned char, wav_header_size> h{};
    std::memcpy(h.data(), "RIFF", 4);
    put32(h.data() + 4, 36 + data);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(h.data() + 16, 16);
    // Format 1 is plain PCM; then two channels, and further down 4 bytes per frame and 16 bits per
    // sample.
    put16(h.data() + 20, 1);
    put16(h.data() + 22, 2);
    put32(h.data() + 24, AudioSink::sample_rate);
    put32(h.data() + 28, AudioSink::sample_rate * 4);
    put16(h.data() + 32, 4);
    put16(h.data() + 34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    put32(h.data() + 40, data);
    return h;
}

}  // namespace

struct AudioSink::Impl {
    mutable std::mutex mutex;
    std::array<i16, ring_frames * 2> ring{};
    // The next position to be taken out. It can pass high_water, which is one past the furthest
    // frame mixed: the device goes on pulling silence when no channel outputs.
    u64 retired = 0;
    u64 high_water = 0;

    bool initialised = false;
    bool shut_down = false;
    bool enabled = true;
    bool tracing = false;

    std::unique_ptr<vosk::platform::AtomicFileWriter> dump;
    std::string dump_name;
    // Counts single 16-bit samples, two per frame; rewrite_header() doubles it to get bytes.
    u64 dump_values = 0;

    // Used only with the mutex held, since both SDL's thread and the mixing thread fill it.
    std::vector<i16> scratch;

    // The second_ counters, peak and sum_squares restart after each full second; the totals run
    // until shutdown.
    u64 second_frames = 0;
    u64 second_silent = 0;
    u64 second_dropped = 0;
    std::int32_t peak = 0;
    double sum_squares = 0.0;
    u64 seconds = 0;
    u64 total_frames = 0;
    u64 total_silent = 0;
    u64 total_dropped = 0;

    float gain = 1.0f;
    SDL_AudioStream* stream = nullptr;
    // Set apart from `stream`, because the subsystem must be quit even when opening the stream
    // failed.
    bool audio_subsystem = false;

    static void SDLCALL device_callback(void* user, SDL_AudioStream* stream, int additional, int total);

    // Lock held. A failed dump write is reported once and ends the dump; the
    // temp is removed rather than left half written.
    void drop_dump(const std::string& why) {
        std::cerr << "Audio: cannot write " << dump_name << " (" << why << ")\n";
        dump.reset();
    }

    // Replaces the header at the file's start with sizes for the samples written so far. A failure
    // resets `dump`, so callers have to test it again afterwards.
    void rewrite_header() {
        if (!dump) return;
        const auto header = wav_header(dump_values * 2);
        std::string error;
        if (!dump->write_at(0, header.data(), header.size(), &error)) drop_dump(error);
    }

    // Lock held.
    void retire(u64 count, i16* out, bool played) {
        // Frames past high_water were never mixed and count as silent. With retired 1000,
        // high_water 1300 and count 512, 300 were written and 212 are silent.
        const u64 written = retired < high_water ? high_water - retired : 0;
        const u64 silent = count > written ? count - written : 0;
        for (u64 i = 0; i < count; ++i) {
            const u64 slot = ((retired + i) & ring_mask) * 2;
            const i16 left = ring[slot];
            const i16 right = ring[slot + 1];
            // mix() adds to what a slot holds, so a slot left uncleared would sound again one lap,
            // 8192 frames, later.
            ring[slot] = 0;
            ring[slot + 1] = 0;
            if (out != nullptr) {
                out[2 * i] = left;
                out[2 * i + 1] = right;
            }
            // Widened to 32 bits first, as the absolute value of -32768 does not fit in an int16.
            peak = std::max({peak, std::abs(std::int32_t{left}), std::abs(std::int32_t{right})});
            sum_squares += double(left) * left + double(right) * right;
        }
        second_frames += count;
        second_silent += silent;
        total_frames += count;
        total_silent += silent;
        if (!played) {
            second_dropped += count;
            total_dropped += count;
        }
        retired += count;
        // Dropped frames are written as well as played ones, which keeps the dump continuous in
        // time.
        if (dump && out != nullptr && count > 0) {
            std::string error;
            if (dump->write(out, static_cast<std::size_t>(count * 4), &error)) {
                dump_values += count * 2;
            } else {
                drop_dump(error);
            }
        }
        // Checked once per call, so the window may hold more than 44100 frames; the RMS therefore
        // divides by the real count, times two for the channels.
        if (second_frames >= sample_rate) {
            const double rms = std::sqrt(sum_squares / (2.0 * double(second_frames)));
            ++seconds;
            rewrite_header();
            if (tracing) {
                std::fprintf(stdout, "[audio] %llus frames=%llu peak=%d rms=%.1f silent=%llu dropped=%llu\n",
                             static_cast<unsigned long long>(seconds), static_cast<unsigned long long>(second_frames),
                             peak, rms, static_cast<unsigned long long>(second_silent),
                             static_cast<unsigned long long>(second_dropped));
                std::fflush(stdout);
            }
            second_frames = 0;
            second_silent = 0;
            second_dropped = 0;
            peak = 0;
            sum_squares = 0.0;
        }
    }

    // Lock held: `count` frames from the ring's read position into scratch.
    void retire_into_scratch(u64 count, bool played) {
        // Only grows, so after the largest request no further allocation happens on the audio
        // thread.
        if (scratch.size() < count * 2) scratch.resize(count * 2);
        retire(count, scratch.data(), played);
    }
};

void SDLCALL AudioSink::Impl::device_callback(void* user, SDL_AudioStream* stream, int additional, int) {
    // `additional` is in bytes and a stereo frame takes 4; anything less, zero included, asks for
    // no whole frame.
    if (additional < 4) return;
    auto* self = static_cast<Impl*>(user);
    std::lock_guard lock(self->mutex);
    const u64 frames = static_cast<u64>(additional) / 4;
    self->retire_into_scratch(frames, true);
    // SDL copies the data into the stream, so scratch is free for reuse once the lock is released.
    SDL_PutAudioStreamData(stream, self->scratch.data(), static_cast<int>(frames * 4));
}

AudioSink& AudioSink::instance() {
    static AudioSink sink;
    return sink;
}

AudioSink::AudioSink() : impl(std::make_unique<Impl>()) {}

AudioSink::~AudioSink() { shutdown(); }

// The flag is set before anything can fail, so a failed start is not tried again. The dump is
// opened ahead of the ZORVIK_NO_AUDIO test and is thus written in silent runs too.
void AudioSink::initialize() {
    Impl& s = *impl;
    if (s.initialised) return;
    s.initialised = true;
    s.tracing = std::getenv("ZORVIK_TRACE_AUDIO") != nullptr;
    s.enabled = std::getenv("ZORVIK_NO_AUDIO") == nullptr;
    const AudioSettings settings = audio_settings();
    s.gain = settings.mute ? 0.0f : static_cast<float>(settings.volume) / 100.0f;

    std::filesystem::path dump_path;
    try {
        dump_path = environment_path("ZORVIK_AUDIO_DUMP");
    } catch (const std::exception&) {
        std::cerr << "Audio: cannot write the path in ZORVIK_AUDIO_DUMP (not UTF-8)\n";
    }
    if (!dump_path.empty()) {
        s.dump_name = printable_path(dump_path);
        auto writer = std::make_unique<vosk::platform::AtomicFileWriter>(dump_path);
        const std::array<unsigned char, wav_header_size> zeros{};
        // Reserves the 44 header bytes so that samples can be appended behind them;
        // rewrite_header() fills them in later.
        if (!writer->open() || !writer->write(zeros.data(), zeros.size())) {
            std::cerr << "Audio: cannot write " << s.dump_name << "\n";
        } else {
            std::lock_guard lock(s.mutex);
            s.dump = std::move(writer);
            std::cout << "Audio: writing the mix to " << s.dump_name << "\n";
        }
    }

    if (!s.enabled) {
        std::cout << "Audio: disabled by ZORVIK_NO_AUDIO\n";
        return;
    }
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
        std::cerr << "Audio: SDL_InitSubSystem failed (" << SDL_GetError() << "); running silent\n";
        return;
    }
    s.audio_subsystem = true;
    const SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, static_cast<int>(sample_rate)};
    SDL_AudioStream* stream =
        SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, &Impl::device_callback, &s);
    if (stream == nullptr) {
        std::cerr << "Audio: SDL_OpenAudioDeviceStream failed (" << SDL_GetError() << "); running silent\n";
        return;
    }
    s.stream = stream;
    // SDL opens the device paused, so the gain is in place before the first sample is played.
    SDL_SetAudioStreamGain(stream, s.gain);
    SDL_ResumeAudioStreamDevice(stream);
    std::cout << "Audio: 44100 Hz stereo playback open\n";
}

void AudioSink::mix(u64& cursor, const i16* frames, u64 count, std::uint32_t left, std::uint32_t right) {
    if (count == 0) return;
    Impl& s = *impl;
    std::lock_guard lock(s.mutex);
    if (count > ring_frames) {
        // Only the newest ring's worth can ever be heard.
        const u64 skipped = count - ring_frames;
        cursor += skipped;
        frames += skipped * 2;
        count = ring_frames;
    }
    // Catches up a late or fresh cursor: with retired 10000, a cursor of 10100 is below 10512 and
    // moves to 12048. The skipped stretch is a gap in that channel.
    if (cursor < s.retired + late_margin) cursor = s.retired + restart_lead;
    // Makes room by retiring the oldest frames unplayed. With retired 10000, cursor 17000 and
    // count 2048 the end is 19048, 856 past the ring's limit of 18192, so 856 frames go. As count
    // is at most the ring's size, retired never passes the cursor.
    if (cursor + count > s.retired + ring_frames) {
        s.retire_into_scratch(cursor + count - s.retired - ring_frames, false);
    }
    // 0x8000 is full volume, 1.0 in 15-bit fixed point: a sample of 20000 at 0x4000 becomes 10000.
    // The cap also keeps the product within 32 bits.
    const std::int32_t lv = static_cast<std::int32_t>(std::min<std::uint32_t>(left, 0x8000));
    const std::int32_t rv = static_cast<std::int32_t>(std::min<std::uint32_t>(right, 0x8000));
    for (u64 i = 0; i < count; ++i) {
        const u64 slot = ((cursor + i) & ring_mask) * 2;
        s.ring[slot] = saturate(s.ring[slot] + ((frames[2 * i] * lv) >> 15));
        s.ring[slot + 1] = saturate(s.ring[slot + 1] + ((frames[2 * i + 1] * rv) >> 15));
    }
    cursor += count;
    s.high_water = std::max(s.high_water, cursor);
    if (s.stream == nullptr && s.high_water > s.retired + restart_lead) {
        // Without a device the sink plays itself, so the dump keeps up.
        s.retire_into_scratch(s.high_water - s.retired - restart_lead, true);
    }
}

// While paused, the callback stops draining, and mix() drops the oldest frames once the ring is
// full.
void AudioSink::set_paused(bool paused) {
    SDL_AudioStream* stream = impl->stream;
    if (stream == nullptr) return;
    if (paused) {
        SDL_PauseAudioStreamDevice(stream);
    } else {
        SDL_ResumeAudioStreamDevice(stream);
    }
}

void AudioSink::set_volume(float gain) {
    Impl& s = *impl;
    s.gain = std::clamp(gain, 0.0f, 1.0f);
    if (s.stream == nullptr) return;
    SDL_SetAudioStreamGain(s.stream, s.gain);
    std::cout << "Audio: output gain " << SDL_GetAudioStreamGain(s.stream) << "\n";
}

bool AudioSink::has_device() const { return impl->stream != nullptr; }

// The stream goes first so that no callback can take frames any more; the rest of the ring is then
// drained into the dump, its header completed, and the file committed.
void AudioSink::shutdown() {
    Impl& s = *impl;
    if (s.shut_down) return;
    s.shut_down = true;
    if (s.stream != nullptr) {
        // Destroyed outside the lock: SDL waits for a running callback, which
        // takes it. When something shut the audio subsystem down already, SDL
        // destroyed the stream with it.
        if (SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_DestroyAudioStream(s.stream);
        s.stream = nullptr;
    }
    if (s.audio_subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s.audio_subsystem = false;
    }
    std::lock_guard lock(s.mutex);
    if (s.dump) {
        // What was mixed but not yet taken out belongs to the mix too.
        if (s.high_water > s.retired) s.retire_into_scratch(s.high_water - s.retired, true);
        s.rewrite_header();
        std::string error;
        // Tested again because rewrite_header() may just have dropped the dump.
        if (s.dump && !s.dump->commit(&error)) s.drop_dump(error);
        s.dump.reset();
    }
    if (s.tracing) {
        std::fprintf(stdout, "[audio] total frames=%llu silent=%llu dropped=%llu\n",
                     static_cast<unsigned long long>(s.total_frames), static_cast<unsigned long long>(s.total_silent),
                     static_cast<unsigned long long>(s.total_dropped));
        std::fflush(stdout);
    }
}

u64 AudioSink::retired() const {
    std::lock_guard lock(impl->mutex);
    return impl->retired;
}

u64 AudioSink::high_water() const {
    std::lock_guard lock(impl->mutex);
    return impl->high_water;
}

// The position is masked, not checked: one already taken out reads as silence or as a later lap's
// sound.
std::pair<i16, i16> AudioSink::frame_at(u64 position) const {
    std::lock_guard lock(impl->mutex);
    const u64 slot = (position & ring_mask) * 2;
    return {impl->ring[slot], impl->ring[slot + 1]};
}

}  // namespace zorvik::audio
