// The MPEG module's unit and decoding functions, and the JPEG library's
// colour conversion of stored pictures.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/media/mpeg_context.h"
#include "profiles/zorvik/hle/media/picture_store.h"
#include "runtime/guest_memory.h"

namespace zorvik::mpeg {

namespace {

using kestle::AllegrexContext;
using kestle::Runtime;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Stands in when the game passes a frame width of 0.
constexpr u32 default_frame_width = 512;
// 4096 values of 16 bits, so atrac_decode hands 8192 bytes to the game per call.
constexpr u32 pcm_values = 2 * 2048;  // one ATRAC3plus frame, stereo

// An address of 0 means that the game does not want the flag.
void store_flag(kestle::GuestMemory& memory, u32 address, bool flag) {
    if (address != 0) memory.store32(address, flag ? 1 : 0);
}

std::string picture_detail(const MpegContext& c, bool got) {
    return got ? "picture " + std::to_string(c.pictures_decoded) : "none";
}

// The pending unit into the context's picture; true when one came out.
bool decode_pending(MpegContext& c) {
    // The unit is dropped whether or not a picture came out, so no unit is fed to the decoder
    // twice. A false result is no error, as a video decoder may take a unit and give its picture
    // later. The callers do the counting in pictures_decoded.
    if (!c.pending_video) return false;
    const bool got = c.video_decoder.decode(c.pending_video->data, c.picture);
    c.pending_video.reset();
    return got;
}

// One body serves both kinds of unit. It moves the next unit from the demuxer into the context's
// pending slot, where the decode call picks it up, and tells the game its times through the record
// in a2. A unit still pending from an earlier call is replaced.
template <bool video>
void get_au(Runtime& runtime, AllegrexContext& ctx) {
    constexpr const char* name = video ? "sceMpegGetAvcAu" : "sceMpegGetAtracAu";
    MpegContext* c = context_of(ctx);
    if (c == nullptr) {
        finish_mpeg(ctx, name, error_no_context, {}, 4);
        return;
    }
    kestle::GuestMemory& memory = runtime.memory();
    // A true result means the demuxer has a unit ready, which is what makes the pop and the
    // dereference below valid. An empty ring gives error_no_unit, and the game can ask again after
    // refilling it.
    if (!(video ? feed_video(memory, *c) : feed_audio(memory, *c))) {
        finish_mpeg(ctx, name, error_no_unit, {}, 4);
        return;
    }
    std::optional<movie::AccessUnit>& pending = video ? c->pending_video : c->pending_audio;
    pending = video ? c->demuxer.pop_video() : c->demuxer.pop_audio();
    const movie::AccessUnit& unit = *pending;
    if (const u32 record = arg(ctx, 2); record != 0) {
        // Each time is written as two words, the high one first: 0x100000005 becomes 1, then 5.
        // The cast to unsigned keeps the bit pattern of a negative time. The word at offset 16 is
        // left as the game had it.
        const auto pts = static_cast<u64>(unit.pts);
        const auto dts = static_cast<u64>(unit.dts);
        memory.store32(record, static_cast<u32>(pts >> 32));
        memory.store32(record + 4, static_cast<u32>(pts));
        memory.store32(record + 8, static_cast<u32>(dts >> 32));
        memory.store32(record + 12, static_cast<u32>(dts));
        memory.store32(record + 20, static_cast<u32>(unit.data.size()));
    }
    if (const u32 attribute = arg(ctx, 3); attribute != 0) memory.store32(attribute, video ? 1 : 0);
    std::string detail = "pts=" + std::to_string(unit.pts);
    if (video) detail += " size=" + std::to_string(unit.data.size());
    finish_mpeg(ctx, name, 0, detail, 4);
}

void query_ycbcr_size(Runtime& runtime, AllegrexContext& ctx) {
    // Six bytes for every two-by-two block of pixels, four of brightness and two of colour, plus
    // 128. A 480 by 272 picture gives 240 * 136 * 6 + 128 = 195968. Odd sizes round down.
    runtime.memory().store32(arg(ctx, 4), (arg(ctx, 3) / 2) * (arg(ctx, 2) / 2) * 6 + 128);
    finish_mpeg(ctx, "sceMpegAvcQueryYCbCrSize", 0, {}, 5);
}

void init_ycbcr(Runtime&, AllegrexContext& ctx) { finish_mpeg(ctx, "sceMpegAvcInitYCbCr", 0, {}, 5); }

// Decodes the pending unit into the picture store instead of a frame buffer. The result is 0 even
// when no picture came out; the flag in a3 is what tells the game.
void decode_ycbcr(Runtime& runtime, AllegrexContext& ctx) {
    constexpr const char* name = "sceMpegAvcDecodeYCbCr";
    MpegContext* c = context_of(ctx);
    if (c == nullptr) {
        finish_mpeg(ctx, name, error_no_context, {}, 4);
        return;
    }
    kestle::GuestMemory& memory = runtime.memory();
    const bool got = decode_pending(*c);
    if (got) {
        c->pictures_decoded += 1;
        // a2 points to a word that holds the buffer's address, hence the load. jpeg_csc and
        // convert_to_yuv420 look up stored pictures by such an address.
        movie::store_picture(memory, memory.load32(arg(ctx, 2)), c->picture);
    }
    store_flag(memory, arg(ctx, 3), got);
    finish_mpeg(ctx, name, 0, picture_detail(*c, got), 4);
}

// Decodes like decode_ycbcr, but writes the pixels straight to the frame buffer whose address is
// stored at a3. a2 is the row width in pixels, and the flag's address is the fifth argument.
void decode_rgba(Runtime& runtime, AllegrexContext& ctx) {
    constexpr const char* name = "sceMpegAvcDecode";
    MpegContext* c = context_of(ctx);
    if (c == nullptr) {
        finish_mpeg(ctx, name, error_no_context, {}, 4);
        return;
    }
    kestle::GuestMemory& memory = runtime.memory();
    const bool got = decode_pending(*c);
    if (got) {
        c->pictures_decoded += 1;
        const u32 stride = arg(ctx, 2) != 0 ? arg(ctx, 2) : default_frame_width;
        movie::write_rgba(memory, c->picture, memory.load32(arg(ctx, 3)), stride, c->picture.width, c->picture.height);
    }
    store_flag(memory, arg(ctx, 4), got);
    finish_mpeg(ctx, name, 0, picture_detail(*c, got), 4);
}

void decode_stop_ycbcr(Runtime& runtime, AllegrexContext& ctx) {
    constexpr const char* name = "sceMpegAvcDecodeStopYCbCr";
    MpegContext* c = context_of(ctx);
    if (c == nullptr) {
        finish_mpeg(ctx, name, error_no_context, {}, 3);
        return;
    }
    kestle::GuestMemory& memory = runtime.memory();
    // Takes a picture the decoder still holds, without feeding it a unit. One call gives at most
    // one picture, and the flag tells the game whether it got one.
    const bool got = c->video_decoder.drain(c->picture);
    if (got) movie::store_picture(memory, memory.load32(arg(ctx, 1)), c->picture);
    store_flag(memory, arg(ctx, 2), got);
    finish_mpeg(ctx, name, 0, {}, 3);
}

// The pictures the decoder still holds at the end of a movie, into a frame
// buffer as sceMpegAvcDecode writes it: a0 handle, a1 frame width, a2
// pointer to the frame buffer address, a3 flag out.
void decode_stop_rgba(Runtime& runtime, AllegrexContext& ctx) {
    constexpr const char* name = "sceMpegAvcDecodeStop";
    MpegContext* c = context_of(ctx);
    if (c == nullptr) {
        finish_mpeg(ctx, name, error_no_context, {}, 4);
        return;
    }
    kestle::GuestMemory& memory = runtime.memory();
    const bool got = c->video_decoder.drain(c->picture);
    if (got) {
        const u32 stride = arg(ctx, 1) != 0 ? arg(ctx, 1) : default_frame_width;
        movie::write_rgba(memory, c->picture, memory.load32(arg(ctx, 2)), stride, c->picture.width, c->picture.height);
    }
    store_flag(memory, arg(ctx, 3), got);
    finish_mpeg(ctx, name, 0, got ? "picture" : "none", 4);
}

void decode_detail(Runtime& runtime, AllegrexContext& ctx) {
    const MpegContext* c = context_of(ctx);
    // With an unknown handle or a null output address nothing is written, and the result is still
    // 0.
    if (const u32 out = arg(ctx, 1); c != nullptr && out != 0) {
        // The count covers pictures from the two decode calls; those drained by the stop calls are
        // not in it.
        const u32 words[4] = {0, static_cast<u32>(c->pictures_decoded), c->picture.width, c->picture.height};
        for (u32 i = 0; i < 4; ++i) runtime.memory().store32(out + 4 * i, words[i]);
    }
    finish_mpeg(ctx, "sceMpegAvcDecodeDetail", 0, {}, 2);
}

void convert_to_yuv420(Runtime& runtime, AllegrexContext& ctx) {
    constexpr const char* name = "sceMpegAvcConvertToYuv420";
    // No pixels are converted here: the picture found under the address in a2 is stored again
    // under the one in a1. When none is found the destination is left alone and the call still
    // succeeds.
    const std::optional<movie::Picture> source = movie::find_picture(arg(ctx, 2));
    if (!source) {
        finish_mpeg(ctx, name, 0, "no picture", 4);
        return;
    }
    movie::store_picture(runtime.memory(), arg(ctx, 1), *source);
    finish_mpeg(ctx, name, 0, {}, 4);
}

// Hands the game a full frame of samples on every call with a valid handle. With no pending unit,
// or after a failed decode, the frame is silence and the result is still 0.
void atrac_decode(Runtime& runtime, AllegrexContext& ctx) {
    constexpr const char* name = "sceMpegAtracDecode";
    MpegContext* c = context_of(ctx);
    if (c == nullptr) {
        finish_mpeg(ctx, name, error_no_context, {}, 4);
        return;
    }
    std::array<std::int16_t, pcm_values> pcm{};
    bool decoded = false;
    if (c->pending_audio) {
        const u64 unit_bytes = c->demuxer.audio_unit_bytes;
        // The decoder is opened once, at the first unit, when the demuxer knows the unit size. The
        // codec gets eight bytes less than that size, so 384 becomes 376. The lower test keeps the
        // subtraction from wrapping below zero, and the upper one keeps the result within a signed
        // 32-bit value.
        if (!c->audio_decoder.is_open() && unit_bytes > 8 && unit_bytes - 8 <= 0x7FFFFFFF) {
            // A channel count of 0 from the demuxer is taken as mono.
            const u32 channels = c->demuxer.audio_channels() != 0 ? c->demuxer.audio_channels() : 1;
            c->audio_decoder.open(audio::AtracCodec::atrac3plus, channels, static_cast<u32>(unit_bytes - 8), {});
        }
        decoded = c->audio_decoder.decode(c->pending_audio->data, pcm.data()) != 0;
        // Clears whatever samples a failed decode may have left in the buffer.
        if (!decoded) pcm.fill(0);
        c->pending_audio.reset();
    }
    // An output range outside guest memory gives null; the samples are then dropped, though the
    // unit has been used up.
    if (std::uint8_t* out = runtime.memory().raw_pointer(arg(ctx, 2), pcm_values * 2)) {
        // Guest memory is little-endian, as is every host this runs on.
        std::memcpy(out, pcm.data(), pcm_values * 2);
    }
    finish_mpeg(ctx, name, 0, decoded ? std::string() : "silent", 4);
}

void jpeg_csc(Runtime& runtime, AllegrexContext& ctx) {
    constexpr const char* name = "sceJpegCsc";
    const std::optional<movie::Picture> picture = movie::find_picture(arg(ctx, 1));
    // Width in the high half and height in the low half: 0x01E00110 is 480 by 272.
    const u32 size = arg(ctx, 2);
    const u32 buffer_width = arg(ctx, 3);
    // Rows wider than the buffer would run into one another, so such a call is turned away just
    // like one with no stored picture.
    if (!picture || buffer_width < (size >> 16)) {
        finish_mpeg(ctx, name, 0, "no picture", 5);
        return;
    }
    // The smaller of the stored and the requested size is used, so that no pixels beyond the
    // stored picture are read.
    movie::write_rgba(runtime.memory(), *picture, arg(ctx, 0), buffer_width, std::min(picture->width, size >> 16),
                      std::min(picture->height, size & 0xFFFF));
    finish_mpeg(ctx, name, 0, {}, 5);
}

}  // namespace

void register_decoding(HleRegistrar& registrar) {
    constexpr const char* module = "sceMpeg";
    registrar.add(module, "sceMpegGetAvcAu", get_au<true>);
    registrar.add(module, "sceMpegGetAtracAu", get_au<false>);
    registrar.add(module, "sceMpegAvcQueryYCbCrSize", query_ycbcr_size);
    registrar.add(module, "sceMpegAvcInitYCbCr", init_ycbcr);
    registrar.add(module, "sceMpegAvcDecodeYCbCr", decode_ycbcr);
    registrar.add(module, "sceMpegAvcDecode", decode_rgba);
    registrar.add(module, "sceMpegAvcDecodeStopYCbCr", decode_stop_ycbcr);
    registrar.add(module, "sceMpegAvcDecodeStop", decode_stop_rgba);
    registrar.add(module, "sceMpegAvcDecodeDetail", decode_detail);
    registrar.add(module, "sceMpegAvcConvertToYuv420", convert_to_yuv420);
    registrar.add(module, "sceMpegAtracDecode", atrac_decode);
}

// Bound under its own module name, but it reads the picture store that the MPEG decode calls fill.
void register_jpeg(HleRegistrar& registrar) { registrar.add("sceJpeg", "sceJpegCsc", jpeg_csc); }

}  // namespace zorvik::mpeg
