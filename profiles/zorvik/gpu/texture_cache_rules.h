// The texture cache's rules that need no GPU: the per-list lookup key, the
// count limit, the decode worker count, the rows a draw uses of a texture
// for the pack lookup, and the least-recently-used victim.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "profiles/zorvik/gpu/ge/draw_call.h"

namespace zorvik::gpu {

struct Texture;

// The texture state the per-list map compares; ordered field by field.
struct TextureKeyInput {
    u32 address = 0;
    u32 buffer_width = 0;
    u32 size = 0;  // width << 16 | height
    u32 format = 0;
    u32 clut_address = 0;
    u32 clut_format = 0;
    u8 swizzled = 0;

    friend bool operator==(const TextureKeyInput&, const TextureKeyInput&) = default;
    friend auto operator<=>(const TextureKeyInput&, const TextureKeyInput&) = default;
};

TextureKeyInput texture_key_input(const TextureState& texture);

// One entry of the per-list map: the content key and, while `generation`
// equals the cache's, the cached texture it was found as.
struct ListTexture {
    u64 key = 0;
    Texture* texture = nullptr;
    u64 generation = 0;
};

inline constexpr u32 max_cached_textures = 1024;

// The count limit for a ZORVIK_TEXTURE_CACHE_LIMIT value (null: unset): a
// decimal number; unset, not a number or 0 give 1024, larger values 1024.
u32 texture_cache_limit_from(const char* text);
// ZORVIK_TEXTURE_CACHE_LIMIT, read once.
u32 texture_cache_limit();

// Decode workers for a count of hardware threads: half of them, 1 to 3.
u32 decode_worker_count(u32 hardware_threads);

// Rows of a texture the draw reaches: 512 outside through mode; in through
// mode the largest v clamped to 0..512 (0 without vertices).
u32 used_rows(const DrawCall& call);
// Pack rows of a texture first drawn by `call` (only 512-row textures count).
u16 initial_pack_rows(const DrawCall& call, u16 texture_height);
// Pack rows after another draw of a 512-row texture whose rows were `rows`.
u16 refreshed_pack_rows(u16 rows, const DrawCall& call);

// The cache entry to evict: the smallest stamp, the first key among equals.
// `end()` for an empty cache.
template <class Map>
typename Map::iterator least_recently_used(Map& cache) {
    auto victim = cache.end();
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (victim == cache.end() || it->second.serial < victim->second.serial) victim = it;
    }
    return victim;
}

}  // namespace zorvik::gpu
