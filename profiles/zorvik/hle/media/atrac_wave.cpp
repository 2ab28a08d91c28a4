/*
 * Turns the first bytes of a RIFF/WAVE file into the track fields that decoding needs.
 * read_wave_header copies the window out of guest memory, and parse_wave_header walks its chunks
 * up to the data chunk, then derives the playable range and the loop. The parser does not clear
 * fields whose chunks are absent, so it needs a freshly constructed AtracContext. On an error the
 * track may be partly filled.
 */
#include <algorithm>
#include <cstring>
#include <limits>

#include "profiles/zorvik/hle/media/atrac_context.h"
#include "runtime/guest_memory.h"

namespace zorvik::audio {

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Does no bounds check: the caller must have made sure that the 4 bytes from `at` are inside the
// span.
u32 le32(std::span<const u8> b, u64 at) {
    return u32{b[at]} | (u32{b[at + 1]} << 8) | (u32{b[at + 2]} << 16) | (u32{b[at + 3]} << 24);
}

u32 le16(std::span<const u8> b, u64 at) { return u32{b[at]} | (u32{b[at + 1]} << 8); }

bool id_is(std::span<const u8> b, u64 at, const char* id) { return std::memcmp(b.data() + at, id, 4) == 0; }

constexpr u32 format_atrac3 = 0x0270;
constexpr u32 format_extensible = 0xFFFE;

}  // namespace

u32 parse_wave_header(std::span<const u8> bytes, u32 size, AtracContext& t) {
    if (size < 12) return atrac_error_size_too_small;
    const u64 n = std::min<u64>({bytes.size(), size, atrac_header_window});
    if (n < 12) return atrac_error_size_too_small;
    if (!id_is(bytes, 0, "RIFF") || !id_is(bytes, 8, "WAVE")) return atrac_error_bad_data;
    t.file_size = le32(bytes, 4) + 8;
    if (n < 20) return atrac_error_bad_data;

    bool fmt_seen = false;
    bool fact_seen = false;
    u32 fact_samples = 0;
    u32 sample_offset = 0;
    bool smpl_loop = false;
    u32 smpl_start = 0;
    u32 smpl_end = 0;
    u64 pos = 12;
    // The first chunk may be the data chunk itself; then no fmt was seen.
    if (!id_is(bytes, pos, "data")) {
        for (;;) {
            const u64 body = pos + 8;
            const u32 chunk = le32(bytes, pos + 4);
            // A chunk before the data chunk must lie whole within the window; this check covers
            // the body reads below. The data chunk's body may reach beyond it, as only its 8-byte
            // header is read.
            if (body + chunk > n) return atrac_error_size_too_small;
            if (id_is(bytes, pos, "fmt ") && chunk >= 16) {
                const u32 tag = le16(bytes, body);
                t.channels = le16(bytes, body + 2);
                t.block_align = le16(bytes, body + 12);
                if (tag == format_atrac3) {
                    t.codec = AtracCodec::atrac3;
                    if (chunk >= 32) t.extradata.assign(bytes.begin() + static_cast<std::ptrdiff_t>(body + 18),
                                                        bytes.begin() + static_cast<std::ptrdiff_t>(body + 32));
                } else if (tag == format_extensible) {
                    t.codec = AtracCodec::atrac3plus;
                } else {
                    return atrac_error_unknown_format;
                }
                fmt_seen = true;
            } else if (id_is(bytes, pos, "fact") && chunk >= 4) {
                fact_samples = le32(bytes, body);
                fact_seen = true;
                if (chunk >= 8) sample_offset = le32(bytes, body + 4);
            } else if (id_is(bytes, pos, "smpl") && chunk >= 36 && le32(bytes, body + 28) != 0 && chunk >= 60) {
                // The loop table starts 36 bytes into the body and one entry takes 24, hence the
                // 60. Only the first loop is used.
                smpl_start = le32(bytes, body + 44);
                smpl_end = le32(bytes, body + 48);
                smpl_loop = true;
            }
            // RIFF pads odd chunks to an even length: a 5-byte body is followed by one spare byte.
            const u64 next = body + chunk + (chunk & 1);
            if (next + 8 > n) break;
            if (id_is(bytes, next, "data")) {
                t.data_offset = static_cast<u32>(next + 8);
                t.data_size = le32(bytes, next + 4);
                break;
            }
            pos = next;
        }
    }
    if (!fmt_seen || t.data_offset == 0) return atrac_error_bad_data;
    if (t.channels == 0 || t.channels > 2 || t.block_align == 0) return atrac_error_bad_codec;

    const u32 lead = t.codec == AtracCodec::atrac3plus ? 368 : 69;
    t.skip = sample_offset + lead;
    // For ATRAC3 with 38400 data bytes in 384-byte frames, coded is 100 * 1024 = 102400. A
    // sample_offset of 1024 makes skip 1093, so 101307 samples are playable, and a fact count of
    // 100000 lowers that to an end_sample of 99999.
    const u64 coded = u64{t.data_size / t.block_align} * atrac_frame_samples(t.codec);
    u64 playable = coded > t.skip ? coded - t.skip : 0;
    if (fact_seen) playable = std::min<u64>(playable, fact_samples);
    // Positions are signed 32-bit on the guest side.
    playable = std::min<u64>(playable, u64{std::numeric_limits<std::int32_t>::max()});
    if (playable == 0) return atrac_error_bad_data;
    t.end_sample = static_cast<std::int32_t>(playable - 1);
    if (smpl_loop && smpl_start >= sample_offset && smpl_end >= smpl_start) {
        // The smpl positions include sample_offset, while track positions do not: a start of 2048
        // with an offset of 1024 becomes 1024.
        t.loop_start = static_cast<std::int32_t>(smpl_start - sample_offset);
        t.loop_end = std::min(t.end_sample, static_cast<std::int32_t>(smpl_end - sample_offset));
    }
    return 0;
}

u32 read_wave_header(const kestle::GuestMemory& memory, u32 address, u32 size, AtracContext& track) {
    if (size < 12) return atrac_error_size_too_small;
    std::vector<u8> bytes(std::min(size, atrac_header_window));
    memory.copy_out(address, bytes);
    return parse_wave_header(bytes, size, track);
}

}  // namespace zorvik::audio
