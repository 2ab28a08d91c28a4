/*
 * Answers the game's ATRAC calls from a table of six tracks whose index is the ID the game holds.
 * Registering a buffer parses its header, opens a decoder and fills a slot; later calls find the
 * track through a0, and release empties the slot again. Playback is driven by the track's
 * position: decoding maps it to a coded frame and an offset, fetches that frame through
 * decode_atrac_frame, and then advances or loops. Seeking just changes the position, and the frame
 * fetcher notices the jump by itself. A handler must finish its call exactly once, on error paths
 * too.
 */
#include "profiles/zorvik/hle/media/atrac_module.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "profiles/zorvik/hle/media/atrac_context.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "runtime/guest_memory.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace zorvik {

namespace {

using audio::AtracCodec;
using audio::AtracContext;
using kestle::AllegrexContext;
using kestle::Runtime;
using u8 = std::uint8_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;

constexpr u32 slot_count = 6;

// A null entry is a free ID. The table lives for the whole run, and clearing an entry destroys the
// track together with its decoder.
std::array<std::unique_ptr<AtracContext>, slot_count>& slots() {
    static std::array<std::unique_ptr<AtracContext>, slot_count> table;
    return table;
}

bool tracing() {
    static const bool on = std::getenv("ZORVIK_TRACE_ATRAC") != nullptr;
    return on;
}

void finish_atrac(AllegrexContext& ctx, const char* name, u32 result, const std::string& detail = {}) {
    if (tracing()) {
        std::string line = "[atrac] ";
        line += name;
        line += "(" + kestle::hex32(arg(ctx, 0)) + ", " + kestle::hex32(arg(ctx, 1)) + ", " +
                kestle::hex32(arg(ctx, 2)) + ", " + kestle::hex32(arg(ctx, 3)) + ") -> " + kestle::hex32(result);
        if (!detail.empty()) line += " " + detail;
        line += "\n";
        std::cerr << line;
    }
    kernel().finish(ctx, result);
}

// The track of the ID in a0, or null after finishing the call with the
// error.
AtracContext* track_or_finish(AllegrexContext& ctx, const char* name) {
    const u32 id = arg(ctx, 0);
    if (id >= slot_count) {
        finish_atrac(ctx, name, audio::atrac_error_bad_id);
        return nullptr;
    }
    AtracContext* track = slots()[id].get();
    // An ID in range but with an empty slot has its own code. Either way the call is over when
    // null comes back, so the caller must return without finishing it again.
    if (track == nullptr) finish_atrac(ctx, name, audio::atrac_error_unused_id);
    return track;
}

void store_if(kestle::GuestMemory& memory, u32 address, u32 value) {
    if (address != 0) memory.store32(address, value);
}

void set_data_and_get_id(Runtime& runtime, AllegrexContext& ctx) {
    constexpr const char* name = "sceAtracSetDataAndGetID";
    const u32 buffer = arg(ctx, 0);
    const u32 size = arg(ctx, 1);
    // The track stays outside the table until the header has parsed and the decoder has opened, so
    // a failed call frees it on return and takes no ID.
    auto track = std::make_unique<AtracContext>();
    if (const u32 error = audio::read_wave_header(runtime.memory(), buffer, size, *track); error != 0) {
        finish_atrac(ctx, name, error, "bad header");
        return;
    }
    if (size < track->file_size) {
        log_once("atrac-partial", "[atrac] a track does not fit its buffer; streaming is not implemented");
    }
    if (!track->decoder.open(track->codec, track->channels, track->block_align, track->extradata)) {
        finish_atrac(ctx, name, audio::atrac_error_bad_codec, "decoder refused the stream");
        return;
    }
    auto& table = slots();
    const auto free = std::find(table.begin(), table.end(), nullptr);
    if (free == table.end()) {
        finish_atrac(ctx, name, audio::atrac_error_no_id);
        return;
    }
    track->buffer_address = buffer;
    track->buffer_size = size;
    // Built before the move below, after which track is null.
    const std::string detail = "file=" + std::to_string(track->file_size) + " align=" +
                               std::to_string(track->block_align) + " channels=" + std::to_string(track->channels) +
                               " end=" + std::to_string(track->end_sample) + " loop=" +
                               std::to_string(track->loop_start) + ".." + std::to_string(track->loop_end) +
                               " skip=" + std::to_string(track->skip);
    *free = std::move(track);
    finish_atrac(ctx, name, static_cast<u32>(free - table.begin()), detail);
}

void release_id(Runtime&, AllegrexContext& ctx) {
    if (track_or_finish(ctx, "sceAtracReleaseAtracID") == nullptr) return;
    slots()[arg(ctx, 0)].reset();
    finish_atrac(ctx, "sceAtracReleaseAtracID", 0);
}

// Hands out what is left of one coded frame from the current position, so a call yields at most
// 1024 or 2048 samples. An ATRAC3 track with skip 69 starts at position 0 in frame 0, offset 69,
// and gets 1024 - 69 = 955 samples; the next call begins at coded sample 1024, which is frame 1,
// offset 0.
void decode_data(Runtime& runtime, AllegrexContext& ctx) {
    constexpr const char* name = "sceAtracDecodeData";
    AtracContext* t = track_or_finish(ctx, name);
    if (t == nullptr) return;
    kestle::GuestMemory& memory = runtime.memory();
    const u32 out = arg(ctx, 1);
    const u32 samples_out = arg(ctx, 2);
    const u32 end_out = arg(ctx, 3);
    // Everything is loaded already: no frames remain to be added.
    store_if(memory, arg(ctx, 4), 0xFFFFFFFF);
    if (t->position > t->end_sample) {
        store_if(memory, samples_out, 0);
        store_if(memory, end_out, 1);
        finish_atrac(ctx, name, audio::atrac_error_all_decoded);
        return;
    }
    // A position already past the loop end, for example after a seek, plays on to the end of the
    // track and leaves the loop count alone.
    const bool looping = t->loop_start >= 0 && t->loop_count != 0 && t->position <= t->loop_end;
    const i32 limit = looping ? t->loop_end : t->end_sample;
    const u64 fs = audio::atrac_frame_samples(t->codec);
    const u64 s = static_cast<u64>(t->position) + t->skip;
    const i64 f = static_cast<i64>(s / fs);
    const u64 offset = s % fs;
    // Both limits are inclusive sample numbers, hence the + 1. Since position never exceeds limit
    // here, n is at least 1.
    const u64 n = std::min<u64>(static_cast<u64>(i64{limit} - t->position + 1), fs - offset);
    const bool ok = audio::decode_atrac_frame(memory, *t, f);
    if (out != 0) {
        // The source skips 2 * offset values because pcm is interleaved, and each stereo sample
        // takes 4 bytes. If the output range has no direct pointer, the copy is left out but
        // playback still advances.
        if (u8* p = memory.raw_pointer(out, n * 4)) std::memcpy(p, t->pcm.data() + 2 * offset, n * 4);
    }
    const i32 old = t->position;
    t->position = static_cast<i32>(t->position + static_cast<i64>(n));
    // The count is the number of jumps back still to come: with 1, the loop section plays twice
    // and the track then runs on to its end. A negative count is not lowered here, so it loops
    // until the game changes it.
    if (t->position > limit && looping) {
        t->position = t->loop_start;
        if (t->loop_count > 0) t->loop_count -= 1;
    }
    // Tested after the jump back, so a loop that closes on the last sample is not reported as the
    // end.
    const bool ended = t->position > t->end_sample;
    store_if(memory, samples_out, static_cast<u32>(n));
    store_if(memory, end_out, ended ? 1 : 0);
    std::string detail = "at=" + std::to_string(old) + " count=" + std::to_string(n) + " next=" +
                         std::to_string(t->position);
    if (!ok) detail += " (silent)";
    if (ended) detail += " end";
    finish_atrac(ctx, name, 0, detail);
}

void get_remain_frame(Runtime& runtime, AllegrexContext& ctx) {
    if (track_or_finish(ctx, "sceAtracGetRemainFrame") == nullptr) return;
    store_if(runtime.memory(), arg(ctx, 1), 0xFFFFFFFF);
    finish_atrac(ctx, "sceAtracGetRemainFrame", 0);
}

void get_sound_sample(Runtime& runtime, AllegrexContext& ctx) {
    const AtracContext* t = track_or_finish(ctx, "sceAtracGetSoundSample");
    if (t == nullptr) return;
    store_if(runtime.memory(), arg(ctx, 1), static_cast<u32>(t->end_sample));
    store_if(runtime.memory(), arg(ctx, 2), static_cast<u32>(t->loop_start));
    store_if(runtime.memory(), arg(ctx, 3), static_cast<u32>(t->loop_end));
    finish_atrac(ctx, "sceAtracGetSoundSample", 0);
}

// Works from 352800 = 44100 * 8 bits, divided by 1000 and by the 1024 or 2048 samples of a frame.
// An ATRAC3 frame of 384 bytes gives y = 135475 and 132 kbps. ATRAC3plus is rounded to a multiple
// of 16: 744 bytes give y = 262483, then 128 + 8 = 136, and masking leaves 128.
u32 bitrate_of(const AtracContext& t) {
    const u32 y = t.block_align * 352800u / 1000u;
    return t.codec == AtracCodec::atrac3 ? (y + 511) >> 10 : ((y >> 11) + 8) & ~15u;
}

void get_bitrate(Runtime& runtime, AllegrexContext& ctx) {
    constexpr const char* name = "sceAtracGetBitrate";
    const AtracContext* t = track_or_finish(ctx, name);
    if (t == nullptr) return;
    // A missing output pointer is the game's error, not a reason to stop.
    if (arg(ctx, 1) == 0) {
        finish_atrac(ctx, name, audio::atrac_error_no_pointer);
        return;
    }
    const u32 kbps = bitrate_of(*t);
    runtime.memory().store32(arg(ctx, 1), kbps);
    finish_atrac(ctx, name, 0, "kbps=" + std::to_string(kbps));
}

void set_loop_num(Runtime&, AllegrexContext& ctx) {
    AtracContext* t = track_or_finish(ctx, "sceAtracSetLoopNum");
    if (t == nullptr) return;
    if (t->loop_start < 0) {
        finish_atrac(ctx, "sceAtracSetLoopNum", audio::atrac_error_no_loop);
        return;
    }
    t->loop_count = static_cast<i32>(arg(ctx, 1));
    finish_atrac(ctx, "sceAtracSetLoopNum", 0);
}

void get_loop_status(Runtime& runtime, AllegrexContext& ctx) {
    const AtracContext* t = track_or_finish(ctx, "sceAtracGetLoopStatus");
    if (t == nullptr) return;
    store_if(runtime.memory(), arg(ctx, 1), static_cast<u32>(t->loop_count));
    store_if(runtime.memory(), arg(ctx, 2), t->loop_start >= 0 && t->loop_count != 0 ? 1 : 0);
    finish_atrac(ctx, "sceAtracGetLoopStatus", 0);
}

void get_next_decode_position(Runtime& runtime, AllegrexContext& ctx) {
    constexpr const char* name = "sceAtracGetNextDecodePosition";
    const AtracContext* t = track_or_finish(ctx, name);
    if (t == nullptr) return;
    // At the end this reports the same error as decoding would, and leaves the output word
    // unwritten.
    if (t->position > t->end_sample) {
        finish_atrac(ctx, name, audio::atrac_error_all_decoded);
        return;
    }
    store_if(runtime.memory(), arg(ctx, 1), static_cast<u32>(t->position));
    finish_atrac(ctx, name, 0, "position=" + std::to_string(t->position));
}

void get_stream_data_info(Runtime& runtime, AllegrexContext& ctx) {
    const AtracContext* t = track_or_finish(ctx, "sceAtracGetStreamDataInfo");
    if (t == nullptr) return;
    store_if(runtime.memory(), arg(ctx, 1), t->buffer_address);
    store_if(runtime.memory(), arg(ctx, 2), 0);
    store_if(runtime.memory(), arg(ctx, 3), t->file_size);
    finish_atrac(ctx, "sceAtracGetStreamDataInfo", 0);
}

void get_buffer_info_for_resetting(Runtime& runtime, AllegrexContext& ctx) {
    constexpr const char* name = "sceAtracGetBufferInfoForResetting";
    const AtracContext* t = track_or_finish(ctx, name);
    if (t == nullptr) return;
    const u32 info = arg(ctx, 2);
    const auto sample = static_cast<i32>(arg(ctx, 1));
    if (info == 0) {
        finish_atrac(ctx, name, audio::atrac_error_no_pointer);
        return;
    }
    if (sample < 0 || sample > t->end_sample) {
        finish_atrac(ctx, name, audio::atrac_error_bad_sample);
        return;
    }
    // The whole file counts as loaded, so the answer does not depend on the sample asked for. The
    // game's structure is filled as 8 consecutive words, 32 bytes from the address in a2.
    const u32 words[8] = {t->buffer_address, 0, 0, t->file_size, t->buffer_address, 0, 0, 0};
    for (u32 i = 0; i < 8; ++i) runtime.memory().store32(info + 4 * i, words[i]);
    finish_atrac(ctx, name, 0);
}

void reset_play_position(Runtime&, AllegrexContext& ctx) {
    constexpr const char* name = "sceAtracResetPlayPosition";
    AtracContext* t = track_or_finish(ctx, name);
    if (t == nullptr) return;
    const auto sample = static_cast<i32>(arg(ctx, 1));
    if (sample < 0 || sample > t->end_sample) {
        finish_atrac(ctx, name, audio::atrac_error_bad_sample);
        return;
    }
    // The decoder is not touched here: the next decode sees that the frame is out of sequence and
    // primes it. The loop count also stays as it was.
    t->position = sample;
    finish_atrac(ctx, name, 0);
}

}  // namespace

namespace audio {

// Keeps the decoder in step with the frame numbers. Frame next_frame continues without a reset; a
// jump to frame 10 resets, decodes 8 and 9 into a discarded buffer, then decodes 10. Near the
// start there is less to prime with: frame 1 is preceded by frame 0 alone.
bool decode_atrac_frame(const kestle::GuestMemory& memory, AtracContext& t, i64 f) {
    // The cached frame is served as it stands, silent or not, without a retry.
    if (f == t.cached_frame) return true;
    const u64 fs = atrac_frame_samples(t.codec);
    t.pcm.assign(fs * 2, 0);
    std::vector<u8> block(t.block_align, 0);
    // Readable frames lie whole within the data chunk, the game's buffer and
    // guest memory; any other frame plays as silence.
    const u64 data_end = std::min<u64>(u64{t.data_offset} + t.data_size, t.buffer_size);
    const auto read_frame = [&](i64 k) {
        if (k < 0) return false;
        // The 64-bit sums keep a large frame number or offset from wrapping around to an address
        // that would pass the checks.
        const u64 start = u64{t.data_offset} + static_cast<u64>(k) * t.block_align;
        const u64 address = u64{t.buffer_address} + start;
        if (start + t.block_align > data_end || address > 0xFFFFFFFFu ||
            !memory.contains(static_cast<u32>(address), t.block_align)) {
            return false;
        }
        memory.copy_out(static_cast<u32>(address), block);
        return true;
    };
    if (f != t.next_frame) {
        t.decoder.reset();
        std::vector<std::int16_t> discard(fs * 2);
        for (i64 k = std::max<i64>(f - 2, 0); k < f; ++k) {
            if (read_frame(k)) t.decoder.decode(block, discard.data());
        }
    }
    bool ok = read_frame(f) && t.decoder.decode(block, t.pcm.data()) != 0;
    if (!ok) std::fill(t.pcm.begin(), t.pcm.end(), std::int16_t{0});
    // Advanced on failure too, so one bad frame plays as silence and the next one continues
    // without a reset.
    t.next_frame = f + 1;
    t.cached_frame = f;
    return ok;
}

}  // namespace audio

void register_atrac(HleRegistrar& registrar) {
    if (!audio::AtracDecoder::available()) {
        std::cout << "Audio: built without FFmpeg; streamed music is silent\n";
        return;
    }
    register_atrac_functions(registrar);
}

void register_atrac_functions(HleRegistrar& registrar) {
    constexpr const char* module = "sceAtrac3plus";
    registrar.add(module, "sceAtracSetDataAndGetID", set_data_and_get_id);
    registrar.add(module, "sceAtracReleaseAtracID", release_id);
    registrar.add(module, "sceAtracDecodeData", decode_data);
    registrar.add(module, "sceAtracGetRemainFrame", get_remain_frame);
    registrar.add(module, "sceAtracGetSoundSample", get_sound_sample);
    registrar.add(module, "sceAtracGetBitrate", get_bitrate);
    registrar.add(module, "sceAtracSetLoopNum", set_loop_num);
    registrar.add(module, "sceAtracGetLoopStatus", get_loop_status);
    registrar.add(module, "sceAtracGetNextDecodePosition", get_next_decode_position);
    registrar.add(module, "sceAtracGetStreamDataInfo", get_stream_data_info);
    registrar.add(module, "sceAtracGetBufferInfoForResetting", get_buffer_info_for_resetting);
    registrar.add(module, "sceAtracResetPlayPosition", reset_play_position);
}

}  // namespace zorvik
