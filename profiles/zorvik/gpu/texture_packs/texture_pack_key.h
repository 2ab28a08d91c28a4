#pragma once

// Keys of replacement textures: where a game texture lies, its size and a
// hash of its texel and palette bytes. The scheme and all its constants follow
// the texture-pack format that packs for this console are made in, so packs
// made elsewhere match here.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "profiles/zorvik/gpu/ge/draw_call.h"
#include "runtime/guest_memory.h"

namespace zorvik::gpu {

struct TexturePackKey {
    u64 cache_key = 0;  // address << 32 | log2 height << 8 | log2 width, CLUT mixed in
    u32 data_hash = 0;

    bool operator==(const TexturePackKey&) const = default;
};

// The hash of key tables (TexturePack::KeyHash).
struct TexturePackKeyHash {
    std::size_t operator()(const TexturePackKey& key) const {
        return static_cast<std::size_t>((key.cache_key * 0x9E3779B97F4A7C15ull) ^ u64{key.data_hash});
    }
};

enum class TexturePackHash : u8 { xxh32 = 0, xxh64 = 1, quick = 2 };

struct TexturePackOptions {
    TexturePackHash hash = TexturePackHash::xxh64;
    bool ignore_address = false;
    bool reduce_hash = false;
    float reduce_hash_value = 0.5f;
    u32 skip_last_dxt1_blocks_128x64 = 0;
    u32 skip_last_dxt1_blocks_128x128 = 0;
    // (masked address << 32) | (width << 16) | height -> the hashed part.
    std::unordered_map<u64, std::pair<u32, u32>> hash_ranges;
    // (hashed width << 16) | hashed height -> fraction of the bytes hashed.
    std::unordered_map<u32, float> reduce_hash_ranges;
};

// Seeds of the data and palette hashes.
inline constexpr u32 texture_pack_data_seed = 0xBACD7814;
inline constexpr u32 texture_pack_clut_seed = 0xC0108888;

// The key of a game texture; false, leaving `key` alone, for a format without
// a key (11 and up), a zero side, or bytes outside guest memory. The hashed
// size is written once it is known, also when the key is refused later.
// `height_hint` is the number of rows seen in use of a 512-row texture, 0 when
// unknown. Allocates nothing.
bool compute_texture_pack_key(const kestle::GuestMemory& memory, const TextureState& texture, u16 height_hint,
                              const TexturePackOptions& options, TexturePackKey& key, u32& hashed_width,
                              u32& hashed_height);

// The "quick" data hash; `guest_address` only selects the plain fallback for
// unaligned data.
u32 texture_pack_quick(const u8* data, u64 length, u32 guest_address);

// 16 + 8 lower-case hexadecimal digits, no separator.
std::string format_texture_pack_key(TexturePackKey key);

// Reads the text form; up to 16 digits of cache key, up to 8 of data hash,
// then an optional "_<level>". False for empty text or no digit at all.
bool parse_texture_pack_key(std::string_view text, TexturePackKey& key, int& level);

// The entry of `table` that a computed key matches, trying its partial keys
// in the pack format's fixed order; null when none is present.
template <class Table>
const typename Table::mapped_type* lookup_texture_pack_key(const Table& table, TexturePackKey key,
                                                           bool ignore_address) {
    const u64 k = key.cache_key;
    const u32 d = key.data_hash;
    const u64 low = k & 0xFFFFFFFFull;
    const u64 high = k & 0xFFFFFFFF00000000ull;
    const struct {
        u64 cache_key;
        u32 data_hash;
        bool with_address;
    } candidates[] = {
        {k, d, false},   {low, 0, false},  {k, 0, true},  {low, d, false},
        {high, d, true}, {high, 0, true},  {0, d, false},
    };
    for (const auto& c : candidates) {
        if (c.with_address && ignore_address) continue;
        const auto it = table.find(TexturePackKey{c.cache_key, c.data_hash});
        if (it != table.end()) return &it->second;
    }
    return nullptr;
}

}  // namespace zorvik::gpu
