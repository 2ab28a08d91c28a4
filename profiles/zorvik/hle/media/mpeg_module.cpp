/*
 * Holds the state shared by the MPEG handlers, moves packs from the game's ring buffer into a
 * context's demuxer, and chooses which handlers are bound. A handler finds its context through
 * context_of(), pulls units with feed_video() or feed_audio(), and ends in finish_mpeg(), which
 * traces the call and passes the result to the kernel. If either decoder is missing,
 * register_mpeg() binds short answers that report the stream as finished instead.
 */
#include "profiles/zorvik/hle/media/mpeg_module.h"

#include <cstdlib>
#include <iostream>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/media/mpeg_context.h"
#include "runtime/guest_memory.h"
#include "runtime/thread_identity.h"

namespace zorvik {

namespace mpeg {

// Built at the first call and shared by all handlers without a lock, which relies on their running
// on one thread.
MpegState& mpeg_state() {
    static MpegState state;
    return state;
}

// The first guest argument is the handle. find() is used so that an unknown handle gives null and
// does not add an empty entry. The map keeps ownership; the pointer is good until the context is
// deleted or replaced.
MpegContext* context_of(const kestle::AllegrexContext& ctx) {
    auto& contexts = mpeg_state().contexts;
    const auto it = contexts.find(arg(ctx, 0));
    return it == contexts.end() ? nullptr : it->second.get();
}

namespace {

// Reads packs one by one until a unit of the wanted kind is ready. True means a unit can be taken;
// false means the ring ran dry first, or the stream ended without another unit. Packs read for one
// kind may also complete units of the other, which stay in the demuxer.
template <bool video>
bool feed(kestle::GuestMemory& memory, MpegContext& c) {
    const auto ready = [&] { return video ? c.demuxer.video_ready() : c.demuxer.audio_ready(); };
    if (c.ring_address == 0) return ready();
    const std::uint32_t record = c.ring_address;
    const std::uint32_t capacity = memory.load32(record + ring::packets);
    const std::uint32_t data = memory.load32(record + ring::data);
    std::vector<std::uint8_t> pack(pack_bytes);
    // A limit of 0 means the length is not known, and then the stream never counts as done.
    const auto stream_done = [&] { return c.packet_limit != 0 && c.packets_read >= c.packet_limit; };
    for (;;) {
        // Tested before each read, so no more packs leave the ring than the unit needs and the
        // game sees the slots free up gradually.
        if (ready()) return true;
        const std::uint32_t available = memory.load32(record + ring::available);
        // An empty ring is the end only if all packets were read; otherwise the game still has to
        // fill it. At the end the demuxer is told so and asked once more, as that may release a
        // last unit. The capacity test also guards the modulo below.
        if (available == 0 || capacity == 0) {
            if (!stream_done()) return false;
            c.demuxer.end_of_stream();
            return ready();
        }
        // The index comes from guest memory, so it is brought into range before it addresses a
        // slot. With 8 slots, index 7 is read and 0 is stored as the next.
        const std::uint32_t index = memory.load32(record + ring::read_index) % capacity;
        memory.copy_out(data + index * pack_bytes, pack);
        c.demuxer.push_pack(pack);
        c.packets_read += 1;
        memory.store32(record + ring::read_index, (index + 1) % capacity);
        // One pack fewer each round, so the loop ends at the latest when the ring is empty.
        memory.store32(record + ring::available, available - 1);
        if (stream_done()) c.demuxer.end_of_stream();
    }
}

}  // namespace

bool feed_video(kestle::GuestMemory& memory, MpegContext& context) { return feed<true>(memory, context); }
bool feed_audio(kestle::GuestMemory& memory, MpegContext& context) { return feed<false>(memory, context); }

bool tracing() {
    // The environment is read once, at the first call; a later change has no effect.
    static const bool on = std::getenv("ZORVIK_TRACE_MPEG") != nullptr;
    return on;
}

// The common end of the handlers. The detail text and the count of traced arguments matter only
// while tracing; the result reaches the game either way.
void finish_mpeg(kestle::AllegrexContext& ctx, const char* name, std::uint32_t result, const std::string& detail,
                 std::uint32_t traced) {
    if (tracing()) {
        std::string line = "[mpeg] ";
        line += name;
        line += "(";
        for (std::uint32_t i = 0; i < traced; ++i) {
            if (i > 0) line += ", ";
            line += kestle::hex32(arg(ctx, i));
        }
        line += ") -> " + kestle::hex32(result);
        if (!detail.empty()) line += " " + detail;
        line += "\n";
        // Written as one string, so the parts of a line stay together.
        std::cerr << line;
    }
    kernel().finish(ctx, result);
}

}  // namespace mpeg

namespace {

void skip_zero(kestle::Runtime&, kestle::AllegrexContext& ctx) { kernel().finish(ctx, 0); }

// The decode and fetch calls answer that no unit is left, which lets a game's playback loop end
// instead of waiting for pictures.
void skip_finished(kestle::Runtime&, kestle::AllegrexContext& ctx) {
    log_once("mpeg-skip", "[mpeg] built without FFmpeg; reporting the stream as finished");
    kernel().finish(ctx, mpeg::error_no_unit);
}

}  // namespace

void register_movie_skip(HleRegistrar& registrar) {
    constexpr const char* module = "sceMpeg";
    for (const char* name : {"sceMpegInit", "sceMpegFinish", "sceMpegDelete", "sceMpegRegistStream",
                             "sceMpegUnRegistStream", "sceMpegFlushAllStream", "sceMpegInitAu", "sceMpegAvcInitYCbCr",
                             "sceMpegRingbufferDestruct", "sceMpegFreeAvcEsBuf"}) {
        registrar.try_add(module, name, skip_zero);
    }
    for (const char* name : {"sceMpegGetAvcAu", "sceMpegGetAtracAu", "sceMpegAvcDecode", "sceMpegAtracDecode",
                             "sceMpegAvcDecodeYCbCr", "sceMpegAvcDecodeStopYCbCr", "sceMpegAvcDecodeStop",
                             "sceMpegAvcDecodeDetail",
                             "sceMpegAvcConvertToYuv420"}) {
        registrar.try_add(module, name, skip_finished);
    }
}

// Both decoders are needed: with only one of them the whole movie is skipped, not just its sound
// or its picture.
void register_mpeg(HleRegistrar& registrar) {
    if (!movie::AvcDecoder::available() || !audio::AtracDecoder::available()) {
        register_movie_skip(registrar);
        return;
    }
    mpeg::register_ringbuffer(registrar);
    mpeg::register_library(registrar);
    mpeg::register_decoding(registrar);
    mpeg::register_jpeg(registrar);
}

bool mpeg_active() { return !mpeg::mpeg_state().contexts.empty(); }

}  // namespace zorvik
