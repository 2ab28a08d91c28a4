/*
 * Holds the cache's decisions as plain functions of a draw, a texture state or a setting. The pack
 * row rules build on used_rows: the first draw sets a row count, and later draws can only raise
 * it.
 */
#include "profiles/zorvik/gpu/texture_cache_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zorvik::gpu {

TextureKeyInput texture_key_input(const TextureState& texture) {
    TextureKeyInput input;
    input.address = texture.address;
    input.buffer_width = texture.buffer_width;
    // Both sizes share one word: 512 x 256 becomes 0x2000100.
    input.size = u32{texture.width} << 16 | texture.height;
    input.format = texture.format;
    input.clut_address = texture.clut_address;
    input.clut_format = texture.clut_format;
    input.swizzled = texture.swizzled;
    return input;
}

u32 texture_cache_limit_from(const char* text) {
    if (!text || !*text) return max_cached_textures;
    u64 value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return max_cached_textures;
        // "64" goes through 6 to 64. The cut just below also keeps a long digit string from
        // overflowing.
        value = value * 10 + u64(*c - '0');
        // Anything this large is cut to the maximum anyway.
        if (value > max_cached_textures) return max_cached_textures;
    }
    return value == 0 ? max_cached_textures : u32(value);
}

u32 texture_cache_limit() {
    static const u32 limit = texture_cache_limit_from(std::getenv("ZORVIK_TEXTURE_CACHE_LIMIT"));
    return limit;
}

// 0 or 1 threads give 1 worker, 4 give 2, and 8 give 3.
u32 decode_worker_count(u32 hardware_threads) { return std::clamp<u32>(std::max<u32>(hardware_threads, 1) / 2, 1, 3); }

u32 used_rows(const DrawCall& call) {
    if (!call.through) return 512;
    float largest = 0.0f;
    bool any = false;
    for (const Vertex& v : call.vertices) {
        // A NaN in the first vertex stays, because no comparison with it is true; a later NaN is
        // passed over.
        if (!any || v.v > largest) largest = v.v;
        any = true;
    }
    if (!any || !(largest > 0.0f)) return 0;  // NaN counts as no row
    return largest >= 512.0f ? 512u : u32(largest);
}

u16 initial_pack_rows(const DrawCall& call, u16 texture_height) {
    if (texture_height != 512) return 0;
    if (!call.through) return 512;
    const u32 rows = used_rows(call);
    // At least 272 rows, the height of the PSP's screen: a largest v of 200 gives 272, and 300
    // gives 300.
    return rows == 0 ? 0 : u16(std::max<u32>(rows, 272));
}

u16 refreshed_pack_rows(u16 rows, const DrawCall& call) {
    if (rows >= 512) return rows;
    if (!call.through) return 512;
    const u32 used = used_rows(call);
    if (rows == 0) return used == 0 ? 0 : u16(std::max<u32>(used, 272));
    // Growth goes straight to 512, so a texture changes rows at most twice: from 300, a draw using
    // 350 gives 512, while one using 280 keeps 300.
    return used > rows ? 512 : rows;
}

}  // namespace zorvik::gpu
