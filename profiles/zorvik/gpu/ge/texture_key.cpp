#include "profiles/zorvik/gpu/ge/texture_key.h"

#include <cstring>

#include "runtime/env_switch.h"

namespace zorvik::gpu {
namespace {

constexpr u64 fnv_prime = 0x100000001B3ull;
constexpr u64 fnv_basis = 0xCBF29CE484222325ull;
constexpr u64 full_hash_limit = 65536;
constexpr u64 sample_step = 256;

bool sampled_keys() {
    static const bool on = kestle::env_is_set("ZORVIK_SAMPLED_TEXTURE_KEYS");
    return on;
}

void mix(u64& h, u64 value) { h = (h ^ value) * fnv_prime; }

bool is_clut(u32 format) { return format >= 4 && format <= 7; }

// Bytes of level 0 without the buffer width: a wider buffer does not change
// which texels are sampled.
u64 data_size(const TextureState& t) {
    const u64 texels = u64{t.width} * t.height;
    switch (t.format) {
    case 0:
    case 1:
    case 2:
    case 6:
        return texels * 2;
    case 3:
    case 7:
        return texels * 4;
    case 4:
        return texels / 2;
    case 5:
        return texels;
    case 8:
        return texels / 2;
    default:
        return texels;
    }
}

u32 le32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

u64 le64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Four independent lanes keep the multiplies of neighbouring words apart, so
// the full hash of up to 64 KiB stays cheap enough for every textured draw.
void mix_lanes(u64& h, const u8* data, u64 n) {
    u64 lanes[4] = {h, h ^ 0x9E3779B97F4A7C15ull, h ^ 0xC2B2AE3D27D4EB4Full,
                    h ^ 0x165667B19E3779F9ull};
    u64 j = 0;
    for (; j + 32 <= n; j += 32) {
        for (int k = 0; k < 4; ++k) {
            lanes[k] = (lanes[k] ^ le64(data + j + 8 * k)) * fnv_prime;
        }
    }
    for (u64 lane : lanes) {
        mix(h, lane);
    }
    for (; j < n; ++j) {
        mix(h, data[j]);
    }
}

}  // namespace

u64 texture_key(const kestle::GuestMemory& memory, const TextureState& t) {
    u64 h = (u64{t.address} ^ fnv_basis) * fnv_prime;
    mix(h, (u64{t.width} << 16) | t.height);
    mix(h, t.format);
    mix(h, t.buffer_width);
    mix(h, t.swizzled != 0 ? 1 : 0);
    const bool clut = is_clut(t.format);
    if (clut) {
        mix(h, t.clut_address);
        mix(h, t.clut_format);
    }
    const u64 n = data_size(t);
    // Three spare bytes let the last sampled word be read whole.
    if (const u8* data = memory.raw_pointer(t.address, n + 3)) {
        if (n > full_hash_limit || sampled_keys()) {
            for (u64 i = 0; i < n; i += sample_step) {
                mix(h, le32(data + i));
            }
        } else {
            mix_lanes(h, data, n);
        }
    } else {
        // Across a VRAM mirror edge or the end of memory: sample with checked
        // loads and stop where memory ends.
        for (u64 off = 0; off < n; off += sample_step) {
            const u32 address = t.address + static_cast<u32>(off);
            if (!memory.contains(address, 4)) {
                break;
            }
            mix(h, memory.load32(address));
        }
    }
    // Only the CLUT's first word enters the key: a palette changed past it
    // keeps the key.
    if (clut && t.clut_address != 0 && memory.contains(t.clut_address, 4)) {
        mix(h, memory.load32(t.clut_address));
    }
    return h;
}

}  // namespace zorvik::gpu
