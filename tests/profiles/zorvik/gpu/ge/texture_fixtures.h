#pragma once

#include <initializer_list>
#include <vector>

#include "profiles/zorvik/gpu/ge/draw_call.h"
#include "runtime/guest_memory.h"

// Texture fixtures for the decoder tests: little-endian byte builders and a
// set of textures in every row format that the decoders must agree on.
namespace zorvik::gpu::testing {

using kestle::u16;
using kestle::u32;
using kestle::u64;
using kestle::u8;

constexpr u32 texture_ram_size = 0x2000000;
constexpr u32 texture_base = 0x08100000;
constexpr u32 clut_base = 0x08200000;

inline std::vector<u8> le16(std::initializer_list<u16> values) {
    std::vector<u8> bytes;
    for (u16 v : values) {
        bytes.push_back(static_cast<u8>(v));
        bytes.push_back(static_cast<u8>(v >> 8));
    }
    return bytes;
}

inline std::vector<u8> le32(std::initializer_list<u32> values) {
    std::vector<u8> bytes;
    for (u32 v : values) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<u8>(v >> (8 * i)));
        }
    }
    return bytes;
}

inline void put(kestle::GuestMemory& memory, u32 address, const std::vector<u8>& bytes) {
    memory.copy_in(address, bytes);
}

// A CLUT of 512 u32 entries, entry i = 0xAB000000 | i, so a pixel names the
// index it was looked up with.
inline std::vector<u8> index_clut() {
    std::vector<u8> bytes;
    for (u32 i = 0; i < 512; ++i) {
        for (int b = 0; b < 4; ++b) {
            bytes.push_back(static_cast<u8>((0xAB000000u | i) >> (8 * b)));
        }
    }
    return bytes;
}

inline TextureState texture_at(u32 address, u8 format, u16 width, u16 height) {
    TextureState t;
    t.enabled = 1;
    t.address = address;
    t.format = format;
    t.width = width;
    t.height = height;
    t.clut_address = clut_base;
    t.clut_mask = 0xFF;
    return t;
}

// Deterministic bytes (xorshift) so failures reproduce.
inline std::vector<u8> noise(u64 seed, std::size_t size) {
    std::vector<u8> bytes(size);
    u64 x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (u8& b : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<u8>(x >> 24);
    }
    return bytes;
}

// Twenty-five textures of the row formats (direct and CLUT), linear and
// swizzled, with buffer widths wider and narrower than the texture and
// varied CLUT shift, mask, offset and entry format. Their bytes and a CLUT of
// noise are written into memory.
inline std::vector<TextureState> decoder_fixtures(kestle::GuestMemory& memory) {
    put(memory, clut_base, noise(99, 2048));
    struct Spec {
        u8 format;
        u16 width;
        u16 height;
        u32 buffer_width;
        u8 swizzled;
        u32 clut_format;
        u32 shift;
        u32 mask;
        u32 offset;
    };
    static constexpr Spec specs[] = {
        {0, 32, 32, 0, 0, 0, 0, 0, 0},      {1, 32, 16, 0, 1, 0, 0, 0, 0},
        {2, 64, 8, 0, 0, 0, 0, 0, 0},       {3, 16, 16, 32, 0, 0, 0, 0, 0},
        {0, 16, 16, 64, 1, 0, 0, 0, 0},     {1, 8, 8, 8, 1, 0, 0, 0, 0},
        {2, 128, 32, 0, 1, 0, 0, 0, 0},     {3, 32, 64, 0, 1, 0, 0, 0, 0},
        {3, 64, 8, 32, 0, 0, 0, 0, 0},      {4, 32, 32, 0, 0, 3, 0, 0x0F, 0},
        {4, 64, 16, 0, 1, 0, 0, 0x0F, 3},   {4, 16, 8, 0, 1, 1, 1, 0x07, 5},
        {5, 32, 32, 0, 0, 3, 0, 0xFF, 0},   {5, 16, 16, 64, 1, 2, 2, 0x3F, 17},
        {5, 64, 64, 0, 1, 1, 0, 0xFF, 1},   {6, 32, 16, 0, 0, 3, 4, 0xFF, 0},
        {6, 16, 32, 0, 1, 0, 8, 0x7F, 9},   {7, 8, 8, 0, 0, 3, 24, 0xFF, 0},
        {7, 16, 16, 0, 1, 2, 3, 0x1F, 31},  {0, 256, 256, 0, 1, 0, 0, 0, 0},
        {5, 256, 128, 512, 0, 3, 0, 0xFF, 1}, {3, 4, 4, 1, 0, 0, 0, 0, 0},
        {4, 2, 2, 0, 0, 3, 0, 0x0F, 0},      {6, 2, 2, 0, 1, 3, 0, 0xFF, 31},
        {7, 32, 8, 48, 1, 0, 16, 0xFF, 7},
    };
    std::vector<TextureState> textures;
    u32 address = texture_base;
    u64 seed = 1;
    for (const Spec& s : specs) {
        TextureState t = texture_at(address, s.format, s.width, s.height);
        t.buffer_width = s.buffer_width;
        t.swizzled = s.swizzled;
        t.clut_format = s.clut_format;
        t.clut_shift = s.shift;
        t.clut_mask = s.mask;
        t.clut_offset = s.offset;
        // Enough bytes for any row layout the formats can give, at 4 bytes a texel.
        const std::size_t size =
            std::size_t{4} * (s.buffer_width != 0 ? s.buffer_width : s.width) * s.height + 16;
        put(memory, address, noise(seed++, size));
        textures.push_back(t);
        address += static_cast<u32>((size + 0xFFF) & ~std::size_t{0xFFF});
    }
    return textures;
}

}  // namespace zorvik::gpu::testing
