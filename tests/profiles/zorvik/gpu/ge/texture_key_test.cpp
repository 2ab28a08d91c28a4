/*
 * Checks which guest bytes and which TextureState fields move the value of texture_key. Most tests
 * take a reference key, disturb a byte or a field, and expect the key to differ or to stay the
 * same; one recomputes a whole key by hand. Textures up to 64 KiB are hashed in full and larger
 * ones by a sample every 256 bytes, and sampling also applies when the range has no host pointer
 * or when an environment switch asks for it. Each test builds its own guest memory, so only that
 * switch outlives a test.
 */
#include "profiles/zorvik/gpu/ge/texture_key.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "tests/profiles/zorvik/gpu/ge/texture_fixtures.h"

namespace zorvik::gpu {
namespace {

using namespace testing;

// One past the last byte of RAM: 0x08000000 + 0x2000000 = 0x0A000000.
constexpr u32 ram_end = 0x08000000 + texture_ram_size;

// Flips one byte, takes the key, and puts the byte back.
u64 key_with_flipped_byte(kestle::GuestMemory& memory, const TextureState& t, u32 address) {
    const u8 old = memory.load8(address);
    // XOR with a nonzero constant changes the byte whatever it held, so an unchanged key means the
    // byte was not hashed.
    memory.store8(address, static_cast<u8>(old ^ 0x5A));
    const u64 key = texture_key(memory, t);
    memory.store8(address, old);
    return key;
}

TEST(TextureKey, EveryByteUpTo64KiBEntersTheKey) {
    kestle::GuestMemory memory(texture_ram_size);
    put(memory, texture_base, noise(5, 65536 + 64));
    const TextureState t = texture_at(texture_base, 3, 128, 128);  // exactly 64 KiB
    const u64 key = texture_key(memory, t);
    // The offsets sit on both sides of the 8-byte word, 32-byte block and 256-byte sample
    // boundaries, and end at the last byte, so neither a skipped lane nor sampling could pass.
    for (u32 offset : {0u, 1u, 7u, 8u, 31u, 32u, 255u, 256u, 4097u, 65535u}) {
        EXPECT_NE(key_with_flipped_byte(memory, t, texture_base + offset), key) << offset;
    }
    // The helper restores each byte, so the first key must come back; this also shows that the key
    // is repeatable.
    EXPECT_EQ(texture_key(memory, t), key);
    EXPECT_EQ(key_with_flipped_byte(memory, t, texture_base + 65536), key) << "past the data";
}

TEST(TextureKey, LargeTexturesHashOneWordPer256Bytes) {
    kestle::GuestMemory memory(texture_ram_size);
    put(memory, texture_base, noise(6, 1 << 20));
    const TextureState t = texture_at(texture_base, 3, 512, 512);  // 1 MiB
    const u64 key = texture_key(memory, t);
    // A sample is the four bytes at a multiple of 256: offsets 0 to 3, 256 to 259, and so on. The
    // last one starts at 1048576 - 256 = 1048320.
    for (u32 offset : {0u, 3u, 256u, 259u, 1048320u}) {
        EXPECT_NE(key_with_flipped_byte(memory, t, texture_base + offset), key) << offset;
    }
    // These fall between samples: 1000 is 3 * 256 + 232, well past the four bytes read at 768.
    for (u32 offset : {4u, 255u, 260u, 1000u, 1048575u}) {
        EXPECT_EQ(key_with_flipped_byte(memory, t, texture_base + offset), key) << offset;
    }
}

// The whole algorithm written out for one 40-byte texture: one 32-byte block
// through the four lanes, then eight single bytes.
TEST(TextureKey, FortyByteTextureMatchesTheWrittenOutHash) {
    kestle::GuestMemory memory(texture_ram_size);
    const std::vector<u8> bytes = noise(7, 40);
    put(memory, texture_base, bytes);
    // 5 x 2 texels at 4 bytes each give the 40 bytes.
    const TextureState t = texture_at(texture_base, 3, 5, 2);
    constexpr u64 p = 0x100000001B3ull;
    auto fnv = [](u64 h, u64 v) { return (h ^ v) * p; };
    // State goes in before the data: address, then width and height packed in one word, then the
    // format. Changing this order in texture_key changes the result and fails the test.
    u64 h = (u64{texture_base} ^ 0xCBF29CE484222325ull) * p;
    h = fnv(h, (5u << 16) | 2u);
    h = fnv(h, 3);
    h = fnv(h, 0);
    h = fnv(h, 0);
    // The lanes start from the state hash but with different constants, so swapping equal-sized
    // words between lanes gives another key. They are folded back into h in lane order.
    u64 lanes[4] = {h, h ^ 0x9E3779B97F4A7C15ull, h ^ 0xC2B2AE3D27D4EB4Full, h ^ 0x165667B19E3779F9ull};
    for (int k = 0; k < 4; ++k) {
        u64 word;
        std::memcpy(&word, bytes.data() + 8 * k, 8);
        lanes[k] = (lanes[k] ^ word) * p;
    }
    for (u64 lane : lanes) {
        h = fnv(h, lane);
    }
    for (int j = 32; j < 40; ++j) {
        h = fnv(h, bytes[j]);
    }
    EXPECT_EQ(texture_key(memory, t), h);
}

TEST(TextureKey, StateFieldsThatEnterTheKey) {
    kestle::GuestMemory memory(texture_ram_size);
    put(memory, texture_base, noise(8, 8192));
    const TextureState base = texture_at(texture_base, 1, 32, 32);
    const u64 key = texture_key(memory, base);
    struct Change {
        const char* name;
        std::function<void(TextureState&)> apply;
        bool changes;
    };
    const Change changes[] = {
        {"address", [](TextureState& t) { t.address += 2; }, true},
        {"width", [](TextureState& t) { t.width = 16; }, true},
        {"height", [](TextureState& t) { t.height = 16; }, true},
        {"format of the same size", [](TextureState& t) { t.format = 2; }, true},
        {"buffer width", [](TextureState& t) { t.buffer_width = 64; }, true},
        {"swizzle", [](TextureState& t) { t.swizzled = 1; }, true},
        {"enable bit", [](TextureState& t) { t.enabled = 0; }, false},
        {"filters and clamps", [](TextureState& t) { t.min_filter = 1; t.clamp_u = 1; }, false},
        {"CLUT of a direct format", [](TextureState& t) { t.clut_address += 64; t.clut_format = 2; }, false},
    };
    for (const Change& c : changes) {
        // Each change starts from a fresh copy of base, so one case cannot hide behind the change
        // of an earlier one.
        TextureState t = base;
        c.apply(t);
        EXPECT_EQ(texture_key(memory, t) != key, c.changes) << c.name;
    }
}

TEST(TextureKey, ClutEntersByAddressFormatAndFirstWord) {
    kestle::GuestMemory memory(texture_ram_size);
    put(memory, texture_base, noise(9, 1024));
    put(memory, clut_base, index_clut());
    TextureState t = texture_at(texture_base, 5, 32, 32);
    t.clut_format = 3;
    const u64 key = texture_key(memory, t);
    // Entries are 4 bytes here, so + 4 is the first byte of entry 1 and + 3 the last byte of entry
    // 0, the only entry whose content counts.
    EXPECT_EQ(key_with_flipped_byte(memory, t, clut_base + 4), key) << "entry 1";
    EXPECT_EQ(key_with_flipped_byte(memory, t, clut_base + 2047), key) << "entry 511";
    EXPECT_NE(key_with_flipped_byte(memory, t, clut_base + 3), key) << "first word";
    TextureState other = t;
    other.clut_format = 2;
    EXPECT_NE(texture_key(memory, other), key);
    other = t;
    other.clut_address = clut_base + 0x1000;
    // With the bytes copied over, the first word is the same in both places and only the address
    // can tell the keys apart.
    memory.copy_in(other.clut_address, index_clut());
    EXPECT_NE(texture_key(memory, other), key) << "same CLUT bytes elsewhere";

    // A CLUT outside guest memory or at address 0 adds nothing and reads nothing.
    other.clut_address = 0x00010000;
    const u64 outside = texture_key(memory, other);
    // Only two of the first word's four bytes lie inside RAM, so this read has to be skipped as
    // well.
    other.clut_address = ram_end - 2;
    EXPECT_NO_THROW(texture_key(memory, other));
    other.clut_address = 0;
    EXPECT_NO_THROW(texture_key(memory, other));
    EXPECT_NE(outside, key);
}

TEST(TextureKey, WithoutAHostPointerSamplesWithCheckedLoads) {
    kestle::GuestMemory memory(texture_ram_size);
    // Across the 2 MiB VRAM mirror edge: offset 256 is VRAM byte 0.
    const TextureState vram = texture_at(0x041FFF00, 3, 16, 16);
    const u64 key = texture_key(memory, vram);
    // The texture has just 1024 bytes, yet offset 4 does not count: sampling is used here because
    // of the missing pointer, not the size.
    EXPECT_EQ(key_with_flipped_byte(memory, vram, 0x041FFF04), key);
    EXPECT_NE(key_with_flipped_byte(memory, vram, 0x04000000), key);

    // Ending exactly at the end of RAM leaves no room for the three spare
    // bytes; half outside stops sampling where RAM ends.
    for (u32 address : {ram_end - 1024, ram_end - 512}) {
        const TextureState t = texture_at(address, 3, 16, 16);
        u64 k = 0;
        ASSERT_NO_THROW(k = texture_key(memory, t));
        EXPECT_NE(key_with_flipped_byte(memory, t, address + 256), k);
        EXPECT_EQ(key_with_flipped_byte(memory, t, address + 260), k);
    }
    const TextureState outside = texture_at(0x00010000, 3, 1024, 1024);
    EXPECT_NO_THROW(texture_key(memory, outside));
}

// Own process: the switch is read once.
TEST(TextureKeySwitch, SampledKeysForSmallTexturesToo) {
    ASSERT_EQ(setenv("ZORVIK_SAMPLED_TEXTURE_KEYS", "1", 1), 0);
    kestle::GuestMemory memory(texture_ram_size);
    put(memory, texture_base, noise(10, 1024));
    const TextureState t = texture_at(texture_base, 3, 16, 16);
    const u64 key = texture_key(memory, t);
    // Without the switch offset 4 would enter the key, as a texture of 1024 bytes is hashed in
    // full.
    EXPECT_EQ(key_with_flipped_byte(memory, t, texture_base + 4), key);
    EXPECT_NE(key_with_flipped_byte(memory, t, texture_base + 256), key);
}

}  // namespace
}  // namespace zorvik::gpu
