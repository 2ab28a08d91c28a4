/*
 * Implements the game's PCM output channels: reserving and configuring them, copying sample
 * buffers out of guest memory, and mixing them into the host sink. An output call stages the
 * buffer as stereo, measures its peak for the load trace and the fast-loading logic, and mixes it
 * unless fast loading or fast forward keeps it silent. Apart from sound, each channel keeps a
 * busy_until time that stands for its playback queue; the calling thread is delayed by it, so the
 * game runs at the pace of its audio even when nothing is heard.
 */
#include "profiles/zorvik/hle/media/audio_output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "profiles/zorvik/hle/media/audio_sink.h"
#include "profiles/zorvik/hle/kernel/fast_forward.h"
#include "profiles/zorvik/hle/kernel/fast_loading.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/load_trace.h"
#include "profiles/zorvik/hle/media/media_state.h"
#include "profiles/zorvik/hle/kernel/memory_services.h"
#include "runtime/guest_memory.h"
#include "runtime/runtime.h"

namespace zorvik {

namespace {

using kestle::AllegrexContext;
using kestle::Runtime;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u32 channel_count = 8;
constexpr u32 mono_bit = 0x10;

// One buffer serves all channels and keeps its capacity between calls; its contents hold only
// until the next buffer is staged.
std::vector<std::int16_t>& staging() {
    static std::vector<std::int16_t> buffer;
    return buffer;
}

// Volume 0x8000 is unity, since products are shifted right by 15: a sample of 20000 at 0x4000
// counts as 10000. Larger volumes are capped to unity for this measurement alone; the mixer gets
// them uncapped.
int peak_of(const std::vector<std::int16_t>& frames, u32 left, u32 right) {
    const std::int32_t lv = static_cast<std::int32_t>(std::min<u32>(left, 0x8000));
    const std::int32_t rv = static_cast<std::int32_t>(std::min<u32>(right, 0x8000));
    int peak = 0;
    for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
        peak = std::max({peak, std::abs((frames[i] * lv) >> 15), std::abs((frames[i + 1] * rv) >> 15)});
    }
    return peak;
}

void channel_reserve(Runtime&, AllegrexContext& ctx) {
    auto& channels = media_state().audio_channels;
    const auto requested = static_cast<std::int32_t>(arg(ctx, 0));
    u32 channel = static_cast<u32>(requested);
    // Any negative number asks for the first free channel. With none free the index is one past
    // the last, which the check below turns into the error.
    if (requested < 0) {
        const auto free = std::find_if(channels.begin(), channels.end(), [](const AudioChannel& c) { return !c.reserved; });
        channel = static_cast<u32>(free - channels.begin());
    }
    if (channel >= channel_count || channels[channel].reserved) {
        kernel().finish(ctx, audio_error_channel);
        return;
    }
    // Overwriting the whole entry also clears busy_until and mix_cursor, so a new owner does not
    // wait for the previous one's sound.
    channels[channel] = AudioChannel{true, arg(ctx, 1), arg(ctx, 2), 0, 0};
    kernel().finish(ctx, channel);
}

void channel_release(Runtime&, AllegrexContext& ctx) {
    if (arg(ctx, 0) < channel_count) media_state().audio_channels[arg(ctx, 0)].reserved = false;
    kernel().finish(ctx, 0);
}

void set_channel_data_len(Runtime&, AllegrexContext& ctx) {
    if (arg(ctx, 0) < channel_count) media_state().audio_channels[arg(ctx, 0)].sample_count = arg(ctx, 1);
    kernel().finish(ctx, 0);
}

void change_channel_config(Runtime&, AllegrexContext& ctx) {
    if (arg(ctx, 0) < channel_count) media_state().audio_channels[arg(ctx, 0)].format = arg(ctx, 1);
    kernel().finish(ctx, 0);
}

void channel_rest_length(Runtime&, AllegrexContext& ctx) {
    Kernel& k = kernel();
    if (arg(ctx, 0) >= channel_count) {
        k.finish(ctx, audio_error_channel);
        return;
    }
    const AudioChannel& channel = media_state().audio_channels[arg(ctx, 0)];
    const u64 now = k.now_us();
    const u64 left_us = channel.busy_until > now ? channel.busy_until - now : 0;
    // The time left is converted back to samples, rounded down; at a rate of 44100, 10000
    // microseconds would give 441.
    k.finish(ctx, static_cast<u32>(left_us * audio::AudioSink::sample_rate / 1000000));
}

}  // namespace

namespace audio {

// Makes stereo out of either layout: 1024 samples are 2048 source bytes in mono and 4096 in
// stereo. When it returns false, `out` is unchanged.
bool stage_guest_pcm(const kestle::GuestMemory& memory, u32 address, u32 n, bool mono, std::vector<std::int16_t>& out) {
    if (address == 0 || n == 0) return false;
    const u64 bytes = u64{n} * (mono ? 1 : 2) * 2;
    const auto* source = static_cast<const unsigned char*>(memory.raw_pointer(address, bytes));
    if (source == nullptr) return false;
    out.resize(u64{n} * 2);
    if (mono) {
        for (u64 i = 0; i < n; ++i) {
            std::int16_t sample;
            // Copied by bytes, as the guest address need not be aligned for 16-bit access.
            std::memcpy(&sample, source + 2 * i, 2);
            out[2 * i] = sample;
            out[2 * i + 1] = sample;
        }
    } else {
        std::memcpy(out.data(), source, bytes);
    }
    return true;
}

}  // namespace audio

namespace {

void output(Runtime& runtime, AllegrexContext& ctx, u32 left, u32 right, u32 buffer) {
    Kernel& k = kernel();
    const u32 c = arg(ctx, 0);
    if (c >= channel_count) {
        k.finish(ctx, audio_error_channel);
        return;
    }
    AudioChannel& channel = media_state().audio_channels[c];
    const u32 n = channel.sample_count;
    if (buffer != 0 && n != 0) {
        std::vector<std::int16_t>& frames = staging();
        if (audio::stage_guest_pcm(runtime.memory(), buffer, n, (channel.format & mono_bit) != 0, frames)) {
            const int peak = peak_of(frames, left, right);
            load_trace::note_audio_peak(peak);
            // note_audio has to see each staged buffer's peak, so it stands first; when it returns
            // true the buffer is not mixed.
            if (!fast_loading::note_audio(peak) && !fast_forward::active()) {
                audio::AudioSink::instance().mix(channel.mix_cursor, frames.data(), n, left, right);
            }
        } else {
            log_once("audio-buffer", "[audio] output buffer is not a single mapped range; dropping it");
        }
    }
    // Paced as if played, whether or not anything was mixed.
    const u64 now = k.now_us();
    const u64 duration = u64{n} * 1000000 / audio::AudioSink::sample_rate;
    const u64 old_busy = channel.busy_until;
    // The queue has run dry, so timing restarts from now and the call returns at once.
    if (old_busy < now) {
        channel.busy_until = now + duration;
        k.finish(ctx, n);
        return;
    }
    // Waits for the previous buffer only, so the new one is still queued on return. With now at
    // 10000, old_busy at 15000 and a duration of 10000, busy_until becomes 25000 and the thread is
    // delayed by 5000.
    channel.busy_until += duration;
    if (old_busy > now) {
        k.delay_current(ctx, old_busy - now, n);
    } else {
        k.finish(ctx, n);
    }
}

// a0 channel, a1 one volume for both sides, a2 buffer.
void output_blocking(Runtime& runtime, AllegrexContext& ctx) { output(runtime, ctx, arg(ctx, 1), arg(ctx, 1), arg(ctx, 2)); }

}  // namespace

void output_panned(Runtime& runtime, AllegrexContext& ctx) { output(runtime, ctx, arg(ctx, 1), arg(ctx, 2), arg(ctx, 3)); }

void bind_audio_functions(HleRegistrar& registrar) {
    constexpr const char* module = "sceAudio";
    registrar.add(module, "sceAudioChReserve", channel_reserve);
    registrar.add(module, "sceAudioChRelease", channel_release);
    registrar.add(module, "sceAudioSetChannelDataLen", set_channel_data_len);
    registrar.add(module, "sceAudioChangeChannelConfig", change_channel_config);
    registrar.add(module, "sceAudioChangeChannelVolume", finish_with_zero);
    registrar.add(module, "sceAudioGetChannelRestLength", channel_rest_length);
    registrar.add(module, "sceAudioOutputPannedBlocking", output_panned);
    registrar.try_add(module, "sceAudioOutputPanned", output_panned);
    registrar.add(module, "sceAudioOutputBlocking", output_blocking);
}

}  // namespace zorvik
