/*
 * Turns guest textures into 32-bit pixels with red in the low byte and alpha in the high byte. A
 * live decode checks size and range, copies the bytes to a scratch buffer, undoes swizzling there
 * and converts row by row; block formats are finished during the preparation. A slow reference
 * decoder can replace the fast converter or check its result. Snapshots split the work in two: one
 * call copies texture and CLUT bytes out of guest memory, and a later one converts them without
 * reading the guest. Scratch buffers and the CLUT cache are not shared between threads.
 */
#include "profiles/zorvik/gpu/ge/texture_decode.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "profiles/zorvik/gpu/ge/button_icons.h"
#include "profiles/zorvik/game/perf/perf_counters.h"
#include "runtime/env_switch.h"

namespace zorvik::gpu {
namespace {

// Fills the output before decoding, so it remains wherever the stored bytes run out before the
// pixels do.
constexpr u32 opaque_black = 0xFF000000;
// Limits the output to 1024 x 1024 pixels, 4 MiB, whatever the guest asks for.
constexpr u32 max_side = 1024;

// The order matters as well as the values: clut4 to clut32 and dxt1 to dxt5 are tested as ranges.
enum Format : u8 {
    rgb565 = 0,
    rgba5551 = 1,
    rgba4444 = 2,
    rgba8888 = 3,
    clut4 = 4,
    clut8 = 5,
    clut16 = 6,
    clut32 = 7,
    dxt1 = 8,
    dxt3 = 9,
    dxt5 = 10,
};

bool no_fast_decode() {
    static const bool on = kestle::env_is_set("ZORVIK_NO_FAST_TEXTURE_DECODE");
    return on;
}

bool check_decode() {
    static const bool on = kestle::env_is_set("ZORVIK_CHECK_TEXTURE_DECODE");
    return on;
}

// The environment switch is read once, while the perf side is asked again on each call.
bool reuse_buffers() {
    static const bool no_reuse = kestle::env_is_set("ZORVIK_NO_BUFFER_REUSE");
    return !no_reuse && !perf::alternate_off(perf::NewPath::reuse);
}

bool side_ok(const TextureState& t) {
    return t.width != 0 && t.height != 0 && t.width <= max_side && t.height <= max_side;
}

bool is_clut(u32 format) { return format >= clut4 && format <= clut32; }

// Bits per pixel of the formats that have rows; 0 for the block formats and
// for 11-15.
u32 row_format_bits(u32 format) {
    switch (format) {
    case rgb565:
    case rgba5551:
    case rgba4444:
    case clut16:
        return 16;
    case rgba8888:
    case clut32:
        return 32;
    case clut4:
        return 4;
    case clut8:
        return 8;
    default:
        return 0;
    }
}

struct Layout {
    u32 bits = 0;
    u32 row_bytes = 0;
    u64 length = 0;
};

// A buffer width of 0 falls back to the texture width. For clut4 with buffer width 512 and height
// 272, a row takes 4 * 512 / 8 = 256 bytes and the texture 69632. Formats without rows get length
// 0, which the callers turn into a failure.
Layout layout_of(const TextureState& t) {
    Layout l;
    l.bits = row_format_bits(t.format);
    const u32 stride = t.buffer_width != 0 ? t.buffer_width : t.width;
    l.row_bytes = l.bits * stride / 8;
    l.length = u64{t.height} * l.row_bytes;
    return l;
}

// A per-thread buffer reused from call to call, or a fresh one while reuse is
// switched off for measurement.
class Scratch {
public:
    // Binds to the caller's buffer or to own_, so what get returns must not be used after this
    // object is gone.
    explicit Scratch(std::vector<u8>& reused) : buffer_(reuse_buffers() ? reused : own_) {}
    std::vector<u8>& get() { return buffer_; }

private:
    std::vector<u8> own_;
    std::vector<u8>& buffer_;
};

// Two buffers, because unswizzle needs its copy while the texture bytes are still in use.
thread_local std::vector<u8> texture_scratch;
thread_local std::vector<u8> swizzle_scratch;

// Integer division rounds down: 31 becomes 255 and 16 becomes 131. The 4-bit factor 17 is exact,
// as 15 * 17 = 255.
u32 expand5(u32 v) { return v * 255 / 31; }
u32 expand6(u32 v) { return v * 255 / 63; }
u32 expand4(u32 v) { return v * 17; }

u32 rgba(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }

// Red sits in the low bits, so 0x001F becomes 0xFF0000FF.
u32 from_rgb565(u32 p) {
    return rgba(expand5(p & 0x1F), expand6((p >> 5) & 0x3F), expand5((p >> 11) & 0x1F), 255);
}

u32 from_rgba5551(u32 p) {
    return rgba(expand5(p & 0x1F), expand5((p >> 5) & 0x1F), expand5((p >> 10) & 0x1F),
                (p & 0x8000) != 0 ? 255 : 0);
}

u32 from_rgba4444(u32 p) {
    return rgba(expand4(p & 0xF), expand4((p >> 4) & 0xF), expand4((p >> 8) & 0xF),
                expand4((p >> 12) & 0xF));
}

// The fast converter expands channels through tables placed at their
// channel's byte, so a pixel is three or four loads and ORs.
struct ChannelTables {
    std::array<u32, 32> red5{}, green5{}, blue5{};
    std::array<u32, 64> green6{};
    std::array<u32, 16> red4{}, green4{}, blue4{}, alpha4{};

    // Filled through the same expand functions that the reference path uses, so both paths round
    // alike.
    ChannelTables() {
        for (u32 v = 0; v < 32; ++v) {
            red5[v] = expand5(v);
            green5[v] = expand5(v) << 8;
            blue5[v] = expand5(v) << 16;
        }
        for (u32 v = 0; v < 64; ++v) {
            green6[v] = expand6(v) << 8;
        }
        for (u32 v = 0; v < 16; ++v) {
            red4[v] = expand4(v);
            green4[v] = expand4(v) << 8;
            blue4[v] = expand4(v) << 16;
            alpha4[v] = expand4(v) << 24;
        }
    }
};

// Built during static initialisation and only read afterwards, so decoding threads share it
// without a lock.
const ChannelTables channel_tables;

u32 fast_rgb565(u32 p) {
    const ChannelTables& c = channel_tables;
    return c.red5[p & 0x1F] | c.green6[(p >> 5) & 0x3F] | c.blue5[(p >> 11) & 0x1F] | 0xFF000000u;
}

u32 fast_rgba5551(u32 p) {
    const ChannelTables& c = channel_tables;
    // Alpha without a branch: a set top bit gives 0 - 1 = 0xFFFFFFFF, which the shift turns into
    // 0xFF000000; a clear one gives 0. This needs p to have no bits above the sixteenth.
    return c.red5[p & 0x1F] | c.green5[(p >> 5) & 0x1F] | c.blue5[(p >> 10) & 0x1F] |
           (0u - (p >> 15)) << 24;
}

u32 fast_rgba4444(u32 p) {
    const ChannelTables& c = channel_tables;
    return c.red4[p & 0xF] | c.green4[(p >> 4) & 0xF] | c.blue4[(p >> 8) & 0xF] |
           c.alpha4[(p >> 12) & 0xF];
}

// A 16-bit pixel or 16-bit CLUT entry in one of the formats 0-2.
u32 from_16bit(u32 format, u32 p) {
    switch (format) {
    case rgb565:
        return from_rgb565(p);
    case rgba5551:
        return from_rgba5551(p);
    // Takes every remaining format as 4444, so callers must handle 32-bit CLUT entries before they
    // call.
    default:
        return from_rgba4444(p);
    }
}

// memcpy allows odd addresses, which a row in a byte buffer may have.
u16 read16(const u8* p) {
    u16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

u32 read32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The GE's field widths keep the index below 512; the masks keep it there
// for any state, since the CLUT cache has 512 places.
u32 clut_index(const TextureState& t, u32 raw) {
    // The offset counts in steps of 16 and is ORed in, not added. With shift 4, mask 0xFF and
    // offset 1, raw 0x25 gives 2 | 16 = 18. Masking the shift with 31 keeps it defined for a
    // 32-bit value.
    return (((raw >> (t.clut_shift & 31)) & t.clut_mask) | (t.clut_offset << 4)) & 0x1FF;
}

// Swizzled textures are stored as 16-byte x 8-line blocks, band after band
// and left to right within a band. Other sizes are used as stored.
void unswizzle(u8* data, u32 row_bytes, u32 height, std::vector<u8>& temp) {
    if (row_bytes % 16 != 0 || height % 8 != 0 || row_bytes == 0) {
        return;
    }
    const std::size_t size = std::size_t{row_bytes} * height;
    temp.resize(size);
    // Blocks and rows overlap within the same bytes, so the source has to be a copy.
    std::memcpy(temp.data(), data, size);
    const u8* src = temp.data();
    const u32 columns = row_bytes / 16;
    // With 32-byte rows, source bytes 16-31 land at offset 32, the second line of the first block,
    // and source byte 128 starts the second block at offset 16.
    for (u32 band = 0; band < height / 8; ++band) {
        u8* band_start = data + std::size_t{band} * 8 * row_bytes;
        for (u32 column = 0; column < columns; ++column) {
            u8* dst = band_start + std::size_t{column} * 16;
            for (u32 line = 0; line < 8; ++line) {
                std::memcpy(dst + std::size_t{line} * row_bytes, src, 16);
                src += 16;
            }
        }
    }
}

// CLUT entries converted once per decode and remembered by index.
class ClutCache {
public:
    template <class Fetch>
    u32 get(u32 index, Fetch&& fetch) {
        // A separate flag marks known entries because 0 is a valid colour. Only entries that
        // pixels use are fetched, so unused parts of a CLUT are not read. The index must be below
        // 512, as clut_index ensures.
        if (known_[index] == 0) [[unlikely]] {
            values_[index] = fetch(index);
            known_[index] = 1;
        }
        return values_[index];
    }

private:
    std::array<u32, 512> values_{};
    std::array<u8, 512> known_{};
};

// One CLUT entry read through guest loads; outside guest memory the load
// raises the guest memory error, which reaches the decoder's caller.
u32 guest_clut_entry(const kestle::GuestMemory& memory, const TextureState& t, u32 index) {
    // CLUT format 3 has 4-byte entries that are used as they are; the others have 2-byte entries.
    if (t.clut_format == 3) {
        return memory.load32(t.clut_address + 4 * index);
    }
    return from_16bit(t.clut_format, memory.load16(t.clut_address + 2 * index));
}

// The counterpart of guest_clut_entry for copied bytes: an entry past the end becomes opaque black
// instead of raising an error.
u32 snapshot_clut_entry(const std::vector<u8>& clut, u32 clut_format, u32 index) {
    const std::size_t size = clut_format == 3 ? 4 : 2;
    const std::size_t at = size * index;
    if (at + size > clut.size()) {
        return opaque_black;
    }
    if (clut_format == 3) {
        return read32(clut.data() + at);
    }
    return from_16bit(clut_format, read16(clut.data() + at));
}

// Row by row over the bytes; a row that starts past the end stays black, a
// row cut short converts the whole pixels it holds.
template <class Entry>
void convert_fast(const TextureState& t, u32 row_bytes, const u8* data, std::size_t size, u32* out,
                  Entry&& entry) {
    const u32 bits = row_format_bits(t.format);
    // Formats without rows leave here, before bits is used as a divisor.
    if (bits == 0) {
        return;
    }
    // The cache lives for one conversion, so a CLUT the guest rewrites afterwards cannot leave old
    // colours behind.
    ClutCache cache;
    auto lookup = [&](u32 raw) { return cache.get(clut_index(t, raw), entry); };
    for (u32 y = 0; y < t.height; ++y) {
        const u64 start = u64{y} * row_bytes;
        if (start >= size) {
            continue;
        }
        // With 10 bytes left and 32 bits per pixel, two whole pixels remain. The limit is the end
        // of the data, not of the row: if the buffer width is below the texture width, a row reads
        // on into the next one's bytes, as the reference does.
        const u64 whole = (size - start) * 8 / bits;
        const u32 n = static_cast<u32>(std::min<u64>(t.width, whole));
        const u8* row = data + start;
        u32* dst = out + std::size_t{y} * t.width;
        switch (t.format) {
        case rgb565:
            for (u32 x = 0; x < n; ++x) {
                dst[x] = fast_rgb565(read16(row + 2 * x));
            }
            break;
        case rgba5551:
            for (u32 x = 0; x < n; ++x) {
                dst[x] = fast_rgba5551(read16(row + 2 * x));
            }
            break;
        case rgba4444:
            for (u32 x = 0; x < n; ++x) {
                dst[x] = fast_rgba4444(read16(row + 2 * x));
            }
            break;
        case rgba8888:
            // These pixels already have the output's byte order.
            std::memcpy(dst, row, std::size_t{n} * 4);
            break;
        case clut4:
            for (u32 x = 0; x < n; ++x) {
                const u32 byte = row[x / 2];
                // The even pixel is the low half of the byte: 0xA3 gives index 3, then 10.
                dst[x] = lookup((x & 1) != 0 ? byte >> 4 : byte & 0xF);
            }
            break;
        case clut8:
            for (u32 x = 0; x < n; ++x) {
                dst[x] = lookup(row[x]);
            }
            break;
        case clut16:
            for (u32 x = 0; x < n; ++x) {
                dst[x] = lookup(read16(row + 2 * x));
            }
            break;
        case clut32:
            for (u32 x = 0; x < n; ++x) {
                // The 32-bit value is an index, not a colour; clut_index shifts and masks it down.
                dst[x] = lookup(read32(row + 4 * x));
            }
            break;
        default:
            break;
        }
    }
}

// One guest load per byte, per-pixel byte positions and one CLUT read per
// pixel: deliberately nothing shared with convert_fast.
void decode_reference(const kestle::GuestMemory& memory, const TextureState& t, const Layout& l,
                      std::vector<u8>& bytes, std::vector<u32>& out) {
    // The caller passes out at full size and filled with black, because pixels past the end of the
    // bytes are skipped below.
    bytes.resize(l.length);
    for (u64 i = 0; i < l.length; ++i) {
        bytes[i] = memory.load8(t.address + static_cast<u32>(i));
    }
    if (t.swizzled != 0) {
        Scratch temp(swizzle_scratch);
        unswizzle(bytes.data(), l.row_bytes, t.height, temp.get());
    }
    if (t.format > clut32) {
        return;
    }
    // For clut4, bits / 8 is 0, yet one byte must be read.
    const u64 pixel_bytes = std::max<u32>(l.bits / 8, 1);
    for (u32 y = 0; y < t.height; ++y) {
        for (u32 x = 0; x < t.width; ++x) {
            // The product is formed before the division, so 4-bit pixel 5 is found in byte 20 / 8
            // = 2 of its row.
            const u64 at = u64{y} * l.row_bytes + u64{x} * l.bits / 8;
            if (at + pixel_bytes > bytes.size()) {
                continue;
            }
            u32 raw = 0;
            for (u64 b = 0; b < pixel_bytes; ++b) {
                // The lowest address supplies the lowest bits, whatever the host's byte order.
                raw |= u32{bytes[at + b]} << (8 * b);
            }
            u32 pixel = 0;
            switch (t.format) {
            case rgb565:
            case rgba5551:
            case rgba4444:
                pixel = from_16bit(t.format, raw);
                break;
            case rgba8888:
                pixel = raw;
                break;
            case clut4:
                raw = (x % 2 == 1) ? (raw >> 4) & 0xF : raw & 0xF;
                pixel = guest_clut_entry(memory, t, clut_index(t, raw));
                break;
            default:
                pixel = guest_clut_entry(memory, t, clut_index(t, raw));
                break;
            }
            out[std::size_t{y} * t.width + x] = pixel;
        }
    }
}

struct CheckCounters {
    u64 compared = 0;
    u64 differed = 0;
};

// Diagnostic of the emulation thread only, hence no lock.
CheckCounters& check_counters() {
    static CheckCounters counters;
    return counters;
}

// Reads the guest again and overwrites bytes, so the fast conversion must be finished with them.
// The comparison covers whole pixels, alpha included.
void check_against_reference(const kestle::GuestMemory& memory, const TextureState& t,
                             const Layout& l, std::vector<u8>& bytes,
                             const std::vector<u32>& fast) {
    std::vector<u32> reference(std::size_t{t.width} * t.height, opaque_black);
    decode_reference(memory, t, l, bytes, reference);
    CheckCounters& counters = check_counters();
    ++counters.compared;
    const bool differs = reference != fast;
    if (differs) {
        ++counters.differed;
    }
    // Each difference is printed, and every 25th comparison too, so that a run without differences
    // still shows that the check is working.
    if (counters.compared % 25 == 0 || differs) {
        std::printf("[texture-check] %llu textures compared, %llu differed\n",
                    static_cast<unsigned long long>(counters.compared),
                    static_cast<unsigned long long>(counters.differed));
        std::fflush(stdout);
    }
}

// DXT colours are 565 with red in the high bits, unlike texture pixels.
void dxt_colour(u32 c, u32 (&rgb)[3]) {
    rgb[0] = expand5((c >> 11) & 0x1F);
    rgb[1] = expand6((c >> 5) & 0x3F);
    rgb[2] = expand5(c & 0x1F);
}

// Bytes 0-3 hold the 2-bit colour indices, one byte per row, bytes 4-7 the two end colours, and
// bytes 8-15 the alpha data of dxt3 and dxt5. For dxt1 only the first 8 bytes are read.
void decode_block(u32 format, const u8* block, u32 (&pixels)[16]) {
    const u32 c0 = read16(block + 4);
    const u32 c1 = read16(block + 6);
    u32 palette[4][3];
    dxt_colour(c0, palette[0]);
    dxt_colour(c1, palette[1]);
    // Only dxt1 uses the order of the packed end colours as a switch: with c0 <= c1, index 2 is
    // their mean and index 3 is transparent black.
    const bool three_colour = format == dxt1 && c0 <= c1;
    for (int ch = 0; ch < 3; ++ch) {
        const u32 a = palette[0][ch];
        const u32 b = palette[1][ch];
        if (three_colour) {
            palette[2][ch] = (a + b) / 2;
            palette[3][ch] = 0;
        } else {
            // Ends of 255 and 0 give 170 and 85.
            palette[2][ch] = (2 * a + b) / 3;
            palette[3][ch] = (a + 2 * b) / 3;
        }
    }
    u32 alphas[8] = {};
    u64 alpha_codes = 0;
    if (format == dxt5) {
        const u32 a0 = block[14];
        const u32 a1 = block[15];
        alphas[0] = a0;
        alphas[1] = a1;
        // Ends 200 and 100 give eight steps, code 2 being (6 * 200 + 100) / 7 = 185. In the order
        // 100 and 200 there are six steps, code 2 being (4 * 100 + 200) / 5 = 120, and codes 6 and
        // 7 mean 0 and 255.
        if (a0 > a1) {
            for (u32 c = 2; c < 8; ++c) {
                alphas[c] = ((8 - c) * a0 + (c - 1) * a1) / 7;
            }
        } else {
            for (u32 c = 2; c < 6; ++c) {
                alphas[c] = ((6 - c) * a0 + (c - 1) * a1) / 5;
            }
            alphas[6] = 0;
            alphas[7] = 255;
        }
        // Joins six bytes into one 48-bit number because 3-bit codes cross byte edges: pixel 5
        // uses bits 15-17, which lie in block bytes 9 and 10.
        for (int i = 0; i < 6; ++i) {
            alpha_codes |= u64{block[8 + i]} << (8 * i);
        }
    }
    for (u32 k = 0; k < 16; ++k) {
        const u32 row = k / 4;
        const u32 column = k % 4;
        // The leftmost pixel has the lowest bits, so a row byte of 0xE4 gives indices 0, 1, 2, 3.
        const u32 index = (block[row] >> (2 * column)) & 3;
        u32 alpha = 255;
        if (format == dxt1) {
            alpha = (three_colour && index == 3) ? 0 : 255;
        } else if (format == dxt3) {
            const u32 byte = block[8 + k / 2];
            alpha = expand4((k % 2 == 0) ? byte & 0xF : byte >> 4);
        } else {
            alpha = alphas[(alpha_codes >> (3 * k)) & 7];
        }
        pixels[k] = rgba(palette[index][0], palette[index][1], palette[index][2], alpha);
    }
}

// Blocks lie one after another from the texture address; the buffer width
// and the swizzle flag do not apply to them.
bool decode_blocks(const kestle::GuestMemory& memory, const TextureState& t, std::vector<u32>& out) {
    const u32 block_size = t.format == dxt1 ? 8 : 16;
    // Rounds up to whole blocks: a width of 10 takes 3 blocks.
    const u32 across = (u32{t.width} + 3) / 4;
    const u32 down = (u32{t.height} + 3) / 4;
    u8 block[16];
    u32 pixels[16];
    for (u32 by = 0; by < down; ++by) {
        for (u32 bx = 0; bx < across; ++bx) {
            const u32 address = t.address + (by * across + bx) * block_size;
            // The range is checked block by block, so after a failure out holds the blocks decoded
            // so far.
            if (!memory.contains(address, block_size)) {
                return false;
            }
            if (const u8* p = memory.raw_pointer(address, block_size)) {
                std::memcpy(block, p, block_size);
            } else {
                for (u32 i = 0; i < block_size; ++i) {
                    block[i] = memory.load8(address + i);
                }
            }
            decode_block(t.format, block, pixels);
            for (u32 k = 0; k < 16; ++k) {
                const u32 x = bx * 4 + k % 4;
                const u32 y = by * 4 + k / 4;
                // Drops the pixels of edge blocks that lie beyond a side not divisible by 4.
                if (x < t.width && y < t.height) {
                    out[std::size_t{y} * t.width + x] = pixels[k];
                }
            }
        }
    }
    return true;
}

// Steps shared by both decoders before they differ: size limits, the black
// fill, the block path, the byte range.
enum class Prepared { failed, done_blocks_ok, done_blocks_failed, rows };

// Sets l only when the result is rows. A bad size leaves out untouched; a bad range or a format
// without rows leaves it black. The size test comes first because it bounds the allocation.
Prepared prepare(const kestle::GuestMemory& memory, const TextureState& t, std::vector<u32>& out,
                 Layout& l) {
    if (!side_ok(t)) {
        return Prepared::failed;
    }
    out.assign(std::size_t{t.width} * t.height, opaque_black);
    // Block formats must branch off before the layout, which would give them 0 bits and so a
    // failure.
    if (t.format >= dxt1 && t.format <= dxt5) {
        return decode_blocks(memory, t, out) ? Prepared::done_blocks_ok : Prepared::done_blocks_failed;
    }
    l = layout_of(t);
    if (l.bits == 0 || l.length == 0 || !memory.contains(t.address, l.length)) {
        return Prepared::failed;
    }
    return Prepared::rows;
}

bool decode(const kestle::GuestMemory& memory, const TextureState& t, std::vector<u32>& out,
            bool fast) {
    Layout l;
    switch (prepare(memory, t, out, l)) {
    case Prepared::failed:
    case Prepared::done_blocks_failed:
        return false;
    case Prepared::done_blocks_ok:
        return true;
    case Prepared::rows:
        break;
    }
    // Has to live until the end of the function, since bytes may refer to its own vector.
    Scratch scratch(texture_scratch);
    std::vector<u8>& bytes = scratch.get();
    if (!fast) {
        decode_reference(memory, t, l, bytes, out);
        return true;
    }
    bytes.resize(l.length);
    if (const u8* p = memory.raw_pointer(t.address, l.length)) {
        // Works on a copy because unswizzling writes in place and must not change guest memory.
        std::memcpy(bytes.data(), p, l.length);
    } else {
        // In the window but across a 2 MiB VRAM mirror edge: the loads wrap.
        for (u64 i = 0; i < l.length; ++i) {
            bytes[i] = memory.load8(t.address + static_cast<u32>(i));
        }
    }
    if (t.swizzled != 0) {
        Scratch temp(swizzle_scratch);
        unswizzle(bytes.data(), l.row_bytes, t.height, temp.get());
    }
    convert_fast(t, l.row_bytes, bytes.data(), bytes.size(), out.data(),
                 [&](u32 index) { return guest_clut_entry(memory, t, index); });
    // Must come before the icons are applied: the reference has none, so every texture with an
    // icon would count as different.
    if (check_decode()) {
        check_against_reference(memory, t, l, bytes, out);
    }
    apply_button_icons(t.width, t.height, out);
    return true;
}

}  // namespace

bool decode_texture(const kestle::GuestMemory& memory, const TextureState& texture,
                    std::vector<u32>& out) {
    return decode(memory, texture, out, !no_fast_decode());
}

bool decode_texture_reference(const kestle::GuestMemory& memory, const TextureState& texture,
                              std::vector<u32>& out) {
    return decode(memory, texture, out, false);
}

// Accepts only row formats whose bytes lie behind one host pointer, and for CLUT formats the full
// 512 entries as well, even if the pixels use fewer. After false the snapshot must not be decoded,
// as its fields may still belong to an earlier texture.
bool snapshot_texture(const kestle::GuestMemory& memory, const TextureState& texture,
                      TextureSnapshot& snapshot) {
    if (!side_ok(texture)) {
        return false;
    }
    const Layout l = layout_of(texture);
    if (l.bits == 0 || l.length == 0 || !memory.contains(texture.address, l.length)) {
        return false;
    }
    const u8* data = memory.raw_pointer(texture.address, l.length);
    if (data == nullptr) {
        return false;
    }
    // A reused snapshot would otherwise keep the CLUT of its last texture.
    snapshot.clut.clear();
    if (is_clut(texture.format)) {
        // Every index a CLUT lookup can form (below 512) lies in this range.
        const u32 clut_length = texture.clut_format == 3 ? 2048 : 1024;
        const u8* clut = memory.raw_pointer(texture.clut_address, clut_length);
        if (clut == nullptr) {
            return false;
        }
        snapshot.clut.assign(clut, clut + clut_length);
    }
    snapshot.state = texture;
    snapshot.row_bytes = l.row_bytes;
    snapshot.data.assign(data, data + l.length);
    return true;
}

// Reads only the snapshot and never guest memory. Unswizzling happens in place and the swizzled
// flag stays set, so take a new snapshot before decoding a swizzled texture again.
bool decode_snapshot(TextureSnapshot& snapshot, std::vector<u32>& out) {
    const TextureState& t = snapshot.state;
    if (t.width > max_side || t.height > max_side) {
        return false;
    }
    out.assign(std::size_t{t.width} * t.height, opaque_black);
    // unswizzle trusts the sizes it is given, so it runs only if the data holds every row; shorter
    // data is converted as stored.
    const u64 stored = u64{snapshot.row_bytes} * t.height;
    if (t.swizzled != 0 && stored <= snapshot.data.size()) {
        Scratch temp(swizzle_scratch);
        unswizzle(snapshot.data.data(), snapshot.row_bytes, t.height, temp.get());
    }
    const std::vector<u8>& clut = snapshot.clut;
    const u32 clut_format = t.clut_format;
    convert_fast(t, snapshot.row_bytes, snapshot.data.data(), snapshot.data.size(), out.data(),
                 [&](u32 index) { return snapshot_clut_entry(clut, clut_format, index); });
    apply_button_icons(t.width, t.height, out);
    return true;
}

}  // namespace zorvik::gpu
