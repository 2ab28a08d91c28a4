// The MPEG module's library functions: contexts, stream queries and
// registrations, access-unit records.

#include <memory>
#include <string>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/media/mpeg_context.h"
#include "runtime/guest_memory.h"

namespace zorvik::mpeg {

namespace {

using kestle::AllegrexContext;
using kestle::Runtime;
using u32 = std::uint32_t;

// Compared against load32 of the header's first word, while the header's size fields go through
// load_be32.
constexpr u32 psmf_magic = 0x464D5350;  // "PSMF" read little-endian

// Puts the byte at the lowest address on top, one byte at a time, so the address need not be
// aligned: bytes 00 00 08 00 give 0x800, or 2048.
u32 load_be32(const kestle::GuestMemory& memory, u32 address) {
    u32 v = 0;
    for (u32 i = 0; i < 4; ++i) v = (v << 8) | memory.load8(address + i);
    return v;
}

// Neither this nor sceMpegFinish touches mpeg_state(), so contexts live from sceMpegCreate to
// sceMpegDelete whatever these two do. The last argument of finish_mpeg is how many guest
// arguments the trace prints.
void init(Runtime&, AllegrexContext& ctx) { finish_mpeg(ctx, "sceMpegInit", 0, {}, 0); }
void finish_library(Runtime&, AllegrexContext& ctx) { finish_mpeg(ctx, "sceMpegFinish", 0, {}, 0); }
void query_mem_size(Runtime&, AllegrexContext& ctx) { finish_mpeg(ctx, "sceMpegQueryMemSize", work_area_bytes, {}, 1); }

void create(Runtime& runtime, AllegrexContext& ctx) {
    constexpr const char* name = "sceMpegCreate";
    const u32 handle = arg(ctx, 0);
    const u32 work = arg(ctx, 1);
    const u32 ring_record = arg(ctx, 3);
    // Checked before anything is written, so a refused call leaves guest memory and a context
    // already stored under this handle as they were.
    if (arg(ctx, 2) < work_area_bytes) {
        finish_mpeg(ctx, name, error_work_area, {}, 7);
        return;
    }
    auto context = std::make_unique<MpegContext>();
    context->handle = handle;
    context->data_address = work;
    context->ring_address = ring_record;
    // The limit of the last queried stream, for a game that asks for the stream offset before it
    // creates the context. In the other order query_stream_offset sets it on the context itself.
    context->packet_limit = mpeg_state().stream_packets;
    // The handle is the guest address of a word, and that address is also the key of the context
    // map. The word is made to point 48 bytes into the work area.
    runtime.memory().store32(handle, work + 48);
    // A zero ring record is accepted; feed() then delivers only what the demuxer already holds.
    if (ring_record != 0) runtime.memory().store32(ring_record + ring::library, handle);
    // A decoder that fails to open does not fail the call: the context is still stored and the
    // game gets 0.
    if (!context->video_decoder.open()) {
        log_once("mpeg-avc", "[mpeg] the H.264 decoder could not be opened; movies will be black");
    }
    // Creating again with the same handle replaces the old context and destroys it, so pointers
    // from context_of() must not be kept across this call.
    mpeg_state().contexts[handle] = std::move(context);
    finish_mpeg(ctx, name, 0, {}, 7);
}

// Erasing destroys the context with its demuxer and decoder. An unknown handle erases nothing and
// still gets 0.
void delete_context(Runtime&, AllegrexContext& ctx) {
    mpeg_state().contexts.erase(arg(ctx, 0));
    finish_mpeg(ctx, "sceMpegDelete", 0, {}, 1);
}

void query_stream_offset(Runtime& runtime, AllegrexContext& ctx) {
    constexpr const char* name = "sceMpegQueryStreamOffset";
    kestle::GuestMemory& memory = runtime.memory();
    const u32 header = arg(ctx, 1);
    const u32 out = arg(ctx, 2);
    // Without the magic the offset is reported as 0 with an error, and the packet limit of an
    // earlier stream stays in force.
    if (memory.load32(header) != psmf_magic) {
        memory.store32(out, 0);
        finish_mpeg(ctx, name, error_no_context, {}, 3);
        return;
    }
    const u32 offset = load_be32(memory, header + 8);
    const u32 size = load_be32(memory, header + 12);
    // The shift divides the stream size by 2048 and drops a remainder: 1048576 bytes make 512
    // packets. feed() compares this count with the packs it has read to find the end of the
    // stream.
    mpeg_state().stream_packets = size >> 11;
    // The shared count serves contexts created later; this line brings one that already exists up
    // to date.
    if (MpegContext* c = context_of(ctx)) c->packet_limit = mpeg_state().stream_packets;
    memory.store32(out, offset);
    finish_mpeg(ctx, name, 0, "offset=" + std::to_string(offset), 3);
}

void query_stream_size(Runtime& runtime, AllegrexContext& ctx) {
    constexpr const char* name = "sceMpegQueryStreamSize";
    const u32 size = load_be32(runtime.memory(), arg(ctx, 0) + 12);
    // A size that is not a whole number of packs is refused, and the output word is left
    // unwritten.
    if (size % pack_bytes != 0) {
        finish_mpeg(ctx, name, error_no_context, {}, 2);
        return;
    }
    runtime.memory().store32(arg(ctx, 1), size);
    finish_mpeg(ctx, name, 0, "size=" + std::to_string(size), 2);
}

void regist_stream(Runtime&, AllegrexContext& ctx) {
    MpegContext* c = context_of(ctx);
    if (c == nullptr) {
        finish_mpeg(ctx, "sceMpegRegistStream", 0, {}, 3);
        return;
    }
    // The stream's handle is an address inside the work area, 16 bytes apart for each
    // registration: with data_address 0x08900000 the first is 0x08900100 and the second
    // 0x08900110. Nothing is written there; the value serves as the key in c->streams.
    const u32 stream = c->data_address + 256 + 16 * c->streams_registered;
    // Counts registrations, not live streams. unregist_stream does not lower it, so a handle is
    // not given out twice within one context.
    c->streams_registered += 1;
    c->streams[stream] = arg(ctx, 1);
    finish_mpeg(ctx, "sceMpegRegistStream", stream, {}, 3);
}

void unregist_stream(Runtime&, AllegrexContext& ctx) {
    if (MpegContext* c = context_of(ctx)) c->streams.erase(arg(ctx, 1));
    finish_mpeg(ctx, "sceMpegUnRegistStream", 0, {}, 2);
}

// No buffer is allocated: each call answers 1, and sceMpegFreeAvcEsBuf has nothing to release.
void malloc_es_buf(Runtime&, AllegrexContext& ctx) { finish_mpeg(ctx, "sceMpegMallocAvcEsBuf", 1, {}, 1); }
void free_es_buf(Runtime&, AllegrexContext& ctx) { finish_mpeg(ctx, "sceMpegFreeAvcEsBuf", 0, {}, 2); }

// Fills a record of six words in guest memory: four of all ones, then the call's second argument,
// then zero. The context is not consulted.
void init_au(Runtime& runtime, AllegrexContext& ctx) {
    const u32 record = arg(ctx, 2);
    const u32 words[6] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, arg(ctx, 1), 0};
    for (u32 i = 0; i < 6; ++i) runtime.memory().store32(record + 4 * i, words[i]);
    finish_mpeg(ctx, "sceMpegInitAu", 0, {}, 3);
}

// Both sizes are fixed, so the answer does not depend on the context or on a registered stream.
void query_atrac_es_size(Runtime& runtime, AllegrexContext& ctx) {
    runtime.memory().store32(arg(ctx, 1), 2112);
    runtime.memory().store32(arg(ctx, 2), 8192);
    finish_mpeg(ctx, "sceMpegQueryAtracEsSize", 0, {}, 3);
}

// Drops what was demuxed or decoded ahead, so no unit from before the flush is handed out after
// it. Registered streams, the packet counters and the ring record in guest memory are left alone.
void flush_all_stream(Runtime&, AllegrexContext& ctx) {
    if (MpegContext* c = context_of(ctx)) {
        c->demuxer.reset();
        c->video_decoder.reset();
        c->pending_video.reset();
        c->pending_audio.reset();
    }
    finish_mpeg(ctx, "sceMpegFlushAllStream", 0, {}, 1);
}

}  // namespace

// Binds each handler to the name the game imports. The same names appear as strings in the
// handlers, where they only label the trace, so a rename has to be made in both places.
void register_library(HleRegistrar& registrar) {
    constexpr const char* module = "sceMpeg";
    registrar.add(module, "sceMpegInit", init);
    registrar.add(module, "sceMpegFinish", finish_library);
    registrar.add(module, "sceMpegQueryMemSize", query_mem_size);
    registrar.add(module, "sceMpegCreate", create);
    registrar.add(module, "sceMpegDelete", delete_context);
    registrar.add(module, "sceMpegQueryStreamOffset", query_stream_offset);
    registrar.add(module, "sceMpegQueryStreamSize", query_stream_size);
    registrar.add(module, "sceMpegRegistStream", regist_stream);
    registrar.add(module, "sceMpegUnRegistStream", unregist_stream);
    registrar.add(module, "sceMpegMallocAvcEsBuf", malloc_es_buf);
    registrar.add(module, "sceMpegFreeAvcEsBuf", free_es_buf);
    registrar.add(module, "sceMpegInitAu", init_au);
    registrar.add(module, "sceMpegQueryAtracEsSize", query_atrac_es_size);
    registrar.add(module, "sceMpegFlushAllStream", flush_all_stream);
}

}  // namespace zorvik::mpeg
