/*
 * Turns a texture's guest bytes into a lookup key, and converts keys to and from hexadecimal text.
 * The key path first settles the stride and the hashed size, then hashes the texels as one span or
 * row by row, and last packs the address, the side logs and the palette hash into the 64-bit half.
 * Roundings and the order of steps are part of the result: change one and keys stop matching the
 * entries of existing packs. No state is kept between calls.
 */
#include "profiles/zorvik/gpu/texture_packs/texture_pack_key.h"

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zorvik::gpu {
namespace {

// Bits per texel of the GE formats; 0 for the formats without a key.
u32 bits_per_pixel(u8 format) {
    switch (format) {
    case 0:
    case 1:
    case 2:
    case 6:
        return 16;
    case 3:
    case 7:
        return 32;
    case 4:
    case 8:
        return 4;
    case 5:
    case 9:
    case 10:
        return 8;
    // compute_texture_pack_key divides 128 by this result, so it must turn 0 away first.
    default:
        return 0;
    }
}

u32 le32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, sizeof v);  // guest data is little-endian, like the host
    return v;
}

// Adds the two 16-bit halves separately, with no carry from the low into the high one: 0x0001FFFF
// + 0x00010001 gives 0x00020000, where a plain add gives 0x00030000.
u32 add16(u32 a, u32 b) { return ((a + b) & 0xFFFF) | (((a >> 16) + (b >> 16)) << 16); }

// Multiplies half by half and keeps the low 16 bits of each product: 0x00020003 by 0x00048000
// gives 0x00088000.
u32 mul16(u32 a, u32 b) { return ((a & 0xFFFF) * (b & 0xFFFF) & 0xFFFF) | (((a >> 16) * (b >> 16)) << 16); }

u32 data_hash(TexturePackHash kind, const u8* bytes, u32 length, u32 guest_address) {
    switch (kind) {
    case TexturePackHash::xxh32:
        return XXH32(bytes, length, texture_pack_data_seed);
    case TexturePackHash::quick:
        return texture_pack_quick(bytes, length, guest_address);
    case TexturePackHash::xxh64:
    default:
        // Only the low 32 bits of the 64-bit hash are kept.
        return static_cast<u32>(XXH64(bytes, length, texture_pack_data_seed));
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// atoi's reading of a level; out-of-range values saturate instead of being
// undefined.
int read_level(std::string_view text) {
    // strtol needs a terminated string, which a view does not promise. It stops at the first
    // character that is no digit: "2.png" reads as 2, "x" as 0.
    const std::string copy(text);
    const long value = std::strtol(copy.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

}  // namespace

bool compute_texture_pack_key(const kestle::GuestMemory& memory, const TextureState& texture, u16 height_hint,
                              const TexturePackOptions& options, TexturePackKey& key, u32& hashed_width,
                              u32& hashed_height) {
    const u32 bpp = bits_per_pixel(texture.format);
    if (bpp == 0) return false;
    const u32 w = texture.width;
    const u32 h = texture.height;
    if (w == 0 || h == 0) return false;

    // Clears the low four and the top four bits: 0x48001238 becomes 0x08001230.
    const u32 address = texture.address & 0x0FFFFFF0u;
    const u32 stride_unit = 128 / bpp;  // pixels in 16 bytes
    // Rounds down to whole 16-byte units, but never to 0. At 4 bits per texel a unit is 32 pixels,
    // so a buffer width of 100 becomes 96 and one of 16 becomes 32.
    u32 stride = (texture.buffer_width & 0x7FFu) / stride_unit * stride_unit;
    if (stride == 0) stride = stride_unit;

    u32 width_hashed = w;
    u32 height_hashed = h;
    u32 rows = h;
    const u64 range_key = (u64{address} << 32) | (u64{w} << 16) | h;
    // An entry for exactly this address and size wins over the row hint, which counts only for
    // 512-row textures.
    if (const auto range = options.hash_ranges.find(range_key); range != options.hash_ranges.end()) {
        width_hashed = range->second.first;
        height_hashed = range->second.second;
        rows = height_hashed;
    } else if (h == 512 && height_hint >= 1 && height_hint <= 511) {
        rows = height_hint;  // the reported height stays 512
    }
    hashed_width = width_hashed;
    hashed_height = height_hashed;

    float fraction = 1.0f;
    if (options.reduce_hash) {
        // Looked up by the rows really hashed, so a hinted texture uses its hint here and not 512.
        const u32 reduce_key = (width_hashed << 16) | rows;
        const auto found = options.reduce_hash_ranges.find(reduce_key);
        fraction = found != options.reduce_hash_ranges.end() ? found->second : options.reduce_hash_value;
        fraction = std::clamp(fraction, 0.0f, 1.0f);
    }

    u32 hash = 0;
    if (stride <= width_hashed) {
        // Contiguous rows: one span.
        u32 length = ((rows - 1) * stride + width_hashed) * bpp / 8;
        // The product is cut to whole bytes; other arithmetic could give another length and so
        // another hash.
        length = static_cast<u32>(static_cast<float>(length) * fraction);
        if (texture.format == 8 && w == 128 && (h == 64 || h == 128)) {
            // Each skipped block takes 8 bytes off the end, after the reduction. A full 128x64
            // texture has 4096 bytes, so skipping 2 blocks hashes 4080; skipping too many leaves 0
            // instead of wrapping.
            const u64 skip = 8ull * (h == 64 ? options.skip_last_dxt1_blocks_128x64
                                             : options.skip_last_dxt1_blocks_128x128);
            length = skip >= length ? 0 : static_cast<u32>(length - skip);
        }
        const u8* bytes = memory.raw_pointer(address, length);
        if (bytes == nullptr) return false;
        hash = data_hash(options.hash, bytes, length, address);
    } else {
        // Rows with padding are hashed one at a time, so bytes between them never count. The
        // fraction shortens each row here, not the number of rows.
        const u32 row_bytes = static_cast<u32>(static_cast<float>(width_hashed * bpp / 8) * fraction);
        const u32 pitch = stride * bpp / 8;
        // The span is checked in 64 bits: a wrapped length would let the rows
        // run past what was checked.
        const u64 span = (u64{rows} - 1) * pitch + row_bytes;
        const u8* bytes = memory.raw_pointer(address, span);
        if (bytes == nullptr) return false;
        for (u32 r = 0; r < rows; ++r) {
            const u64 offset = u64{r} * pitch;
            // Multiplying before mixing in the next row makes the order of rows matter.
            hash = (hash * 11) ^ data_hash(options.hash, bytes + offset, row_bytes,
                                           address + static_cast<u32>(offset));
        }
    }

    u64 cache_key = options.ignore_address ? 0 : u64{address} << 32;
    // The trailing zero count is the log2 only for powers of two: 256 gives 8, but 272 gives 4.
    // Neither side is 0 here.
    cache_key |= u64{static_cast<u32>(std::countr_zero(static_cast<u16>(h)))} << 8;
    cache_key |= static_cast<u32>(std::countr_zero(static_cast<u16>(w)));

    if (texture.format >= 4 && texture.format <= 7) {
        const u32 start = (texture.clut_format_word >> 16) & 0x1F;
        const u32 entry_bytes = texture.clut_format == 3 ? 64 : 32;
        // The start offset lengthens the hashed part instead of moving it, as hashing begins at
        // the palette address. Start 2 with 64-byte steps and 512 palette bytes asks for 640.
        const u64 wanted = u64{start} * entry_bytes + texture.clut_bytes;
        const u32 length = static_cast<u32>(std::min<u64>(texture.clut_bytes_max, wanted));
        const u8* clut = length == 0 ? nullptr : memory.raw_pointer(texture.clut_address & 0x0FFFFFF0u, length);
        // An empty or unreadable palette does not refuse the key, unlike unreadable texels; the
        // hash of no bytes is mixed in.
        const u32 clut_hash = clut != nullptr ? XXH32(clut, length, texture_pack_clut_seed)
                                              : XXH32(nullptr, 0, texture_pack_clut_seed);
        cache_key ^= u64{texture.clut_format_word};
        cache_key ^= u64{clut_hash};
    }

    key.cache_key = cache_key;
    key.data_hash = hash;
    return true;
}

u32 texture_pack_quick(const u8* data, u64 length, u32 guest_address) {
    if ((guest_address & 15) != 0 || (length & 63) != 0) {
        u32 r = 0;
        // Takes 8 bytes a step and ignores a shorter tail: of 20 bytes, the last 4 do not count.
        for (u64 o = 0; o + 8 <= length; o += 8) {
            r = (r + le32(data + o)) ^ le32(data + o + 4);
        }
        return r;
    }
    u32 c[4] = {0, 0, 0, 0};
    u32 m[4] = {0x9BD9C00B, 0xB6514B73, 0x43094D9B, 0x00010083};
    for (u64 block = 0; block < length; block += 64) {
        const u8* b = data + block;
        // Each lane reads one 32-bit column of the block's four 16-byte rows; lane 0 takes offsets
        // 0, 16, 32 and 48.
        for (int lane = 0; lane < 4; ++lane) {
            const u32 v0 = le32(b + 4 * lane);
            const u32 v1 = le32(b + 16 + 4 * lane);
            const u32 v2 = le32(b + 32 + 4 * lane);
            const u32 v3 = le32(b + 48 + 4 * lane);
            u32 x = add16(c[lane], mul16(v0, m[lane]));
            x ^= v1;
            x += v2;
            x ^= mul16(v3, m[lane]);
            c[lane] = x;
            // The multiplier moves on with each block, so a block's effect depends on its
            // position.
            m[lane] = add16(m[lane], 0x24552455);
        }
    }
    u32 result = 0;
    for (int lane = 0; lane < 4; ++lane) result += c[lane] + m[lane];
    return result;
}

std::string format_texture_pack_key(TexturePackKey key) {
    char text[32];
    std::snprintf(text, sizeof text, "%016llx%08x", static_cast<unsigned long long>(key.cache_key),
                  static_cast<unsigned>(key.data_hash));
    return text;
}

bool parse_texture_pack_key(std::string_view text, TexturePackKey& key, int& level) {
    key = TexturePackKey{};
    level = 0;
    if (text.empty()) return false;
    std::size_t i = 0;
    // Shorter text fills the low digits: "1234" is cache key 0x1234 with data hash 0. A data hash
    // is read only after 16 full digits.
    for (; i < text.size() && i < 16; ++i) {
        const int d = hex_digit(text[i]);
        if (d < 0) break;
        key.cache_key = (key.cache_key << 4) | static_cast<u64>(d);
    }
    if (i == 0) return false;
    for (std::size_t n = 0; i < text.size() && n < 8; ++i, ++n) {
        const int d = hex_digit(text[i]);
        if (d < 0) break;
        key.data_hash = (key.data_hash << 4) | static_cast<u32>(d);
    }
    // The '_' must directly follow the digits, as in "12_3" for level 3; other trailing text is
    // ignored and the call still succeeds.
    if (i < text.size() && text[i] == '_') level = read_level(text.substr(i + 1));
    return true;
}

}  // namespace zorvik::gpu
