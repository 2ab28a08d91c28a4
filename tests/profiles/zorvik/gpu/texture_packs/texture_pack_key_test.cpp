/*
 * Checks texture pack keys through their whole life: computed from a texture in guest memory,
 * written as text and parsed back, then looked up in a table through a series of partial keys. The
 * key tests are tables of cases. Each names the span of bytes that should be hashed, and the test
 * hashes that span itself and compares the result with compute_texture_pack_key. They share one
 * guest memory, filled once with noise and handed out as const. A replaced operator new counts
 * allocations per thread, which lets one test show that computing a key allocates nothing.
 */
#include "profiles/zorvik/gpu/texture_packs/texture_pack_key.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "tests/profiles/zorvik/gpu/ge/texture_fixtures.h"

// Counts allocations of the calling thread, so a test can show that a call
// allocates nothing.
namespace {
thread_local long allocations = 0;
}

// Replaces the global operator for the whole test program, so it has to behave like a normal one.
// malloc(0) may return null, which would look like exhausted memory here, so an empty request asks
// for 1 byte.
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
#include "tests/support/malloc_new_forms.h"

namespace zorvik::gpu {
namespace {

using namespace testing;

// First address past the test RAM. A texture at ram_end - 1024 with 64x64 32-bit texels needs
// 16384 bytes and therefore cannot fit.
constexpr u32 ram_end = 0x08000000 + texture_ram_size;

// Sets the buffer width apart from the texture width, so cases can use rows wider than the texture
// or raw values such as 0 and 0x800 | 64.
TextureState tex(u8 format, u16 width, u16 height, u32 buffer_width, u32 address = texture_base) {
    TextureState t = texture_at(address, format, width, height);
    t.buffer_width = buffer_width;
    return t;
}

// Noise makes each span distinct. Over zeroed memory, a hash taken at the wrong address would
// still match.
const kestle::GuestMemory& filled_memory() {
    static kestle::GuestMemory memory(texture_ram_size);
    // The initializer of a static local runs once, so later calls return the same bytes without
    // filling them again.
    static const bool filled = [] {
        put(memory, texture_base, noise(11, 2 << 20));
        put(memory, clut_base, noise(12, 4096));
        put(memory, ram_end - 0x10000, noise(13, 0x10000));
        return true;
    }();
    (void)filled;
    return memory;
}

// Expected hash of one span. For xxh64 only the low 32 bits are kept, since the data half of a key
// is 32 bits wide. The quick case calls the tested library's own function, so its values are
// pinned separately in QuickHashValues. Only that kind uses the address.
u32 direct_hash(TexturePackHash kind, const u8* bytes, u32 length, u32 address) {
    switch (kind) {
    case TexturePackHash::xxh32:
        return XXH32(bytes, length, 0xBACD7814);
    case TexturePackHash::xxh64:
        return static_cast<u32>(XXH64(bytes, length, 0xBACD7814) & 0xFFFFFFFFu);
    case TexturePackHash::quick:
        return texture_pack_quick(bytes, length, address);
    }
    return 0;
}

// One texture with its options and the key parts expected from it. In rejected cases a hashed size
// of 0xDEAD means the output must stay unwritten, and length, size_bits and clut_length are not
// read.
struct KeyCase {
    const char* name;
    TextureState texture;
    std::function<void(TexturePackOptions&)> options;
    u16 hint;
    bool ok;
    u32 hashed_width;
    u32 hashed_height;
    // The last row counts only its own texels, not a full stride. With buffer width 0, 64 texels
    // of 4 bits are 32 bytes and the stride is 16, so 4 rows span 3 * 16 + 32 = 80. With buffer
    // width 21 at 32 bits, 84 bytes round down to 80, giving 3 * 80 + 128 = 368.
    u32 length;      // bytes hashed in one span from the masked address
    // For 64x32 this is (5 << 8) | 6. It comes from the texture's own size, so a hash range of
    // 512x100 still leaves 9 and 9 for a 512x512 texture.
    u64 size_bits;   // log2 height << 8 | log2 width
    // Start index 2 gives 2 * 64 + 64 = 192 bytes, below the largest load of 1024. Start index 10
    // would pass the largest load of 256 and is cut to it.
    int clut_length; // -1: not a palette format
};

// Packs the start index into the mode word and sets it nowhere else. Format 3 with start 2 gives
// 0xC502FF03. The full word matters because it is mixed into the key.
TextureState with_clut(TextureState t, u32 format, u32 start, u32 last_load, u32 largest, u32 address = clut_base) {
    t.clut_format = format;
    t.clut_format_word = 0xC5000000u | (start << 16) | 0x0000FF00u | format;
    t.clut_bytes = last_load;
    t.clut_bytes_max = largest;
    t.clut_address = address;
    return t;
}

void no_change(TexturePackOptions&) {}

TEST(TexturePackKey, KeysMatchTheFormatsRules) {
    const u32 range_address = texture_base;
    const std::vector<KeyCase> cases = {
        {"16-bit rows, xxh64", tex(1, 64, 32, 64), no_change, 0, true, 64, 32, 4096, (5 << 8) | 6, -1},
        {"32-bit rows, xxh32", tex(3, 32, 16, 32), [](auto& o) { o.hash = TexturePackHash::xxh32; }, 0, true, 32,
         16, 2048, (4 << 8) | 5, -1},
        {"quick hash", tex(3, 32, 16, 32), [](auto& o) { o.hash = TexturePackHash::quick; }, 0, true, 32, 16, 2048,
         (4 << 8) | 5, -1},
        {"address masked to 16 bytes", tex(1, 64, 32, 64, 0x40000000u | (texture_base + 8)), no_change, 0, true,
         64, 32, 4096, (5 << 8) | 6, -1},
        {"format 11 has no key", tex(11, 64, 32, 64), no_change, 0, false, 0xDEAD, 0xDEAD, 0, 0, -1},
        {"format 15 has no key", tex(15, 64, 32, 64), no_change, 0, false, 0xDEAD, 0xDEAD, 0, 0, -1},
        {"width 0 has no key", tex(1, 0, 32, 64), no_change, 0, false, 0xDEAD, 0xDEAD, 0, 0, -1},
        {"height 0 has no key", tex(1, 64, 0, 64), no_change, 0, false, 0xDEAD, 0xDEAD, 0, 0, -1},
        {"bytes past the end of RAM", tex(3, 64, 64, 64, ram_end - 1024), no_change, 0, false, 64, 64, 0, 0, -1},
        {"512 rows hinted to 272", tex(3, 512, 512, 512), no_change, 272, true, 512, 512, 272 * 512 * 4,
         (9 << 8) | 9, -1},
        {"hint ignored under a hash range", tex(3, 512, 512, 512),
         [=](auto& o) { o.hash_ranges[(u64{range_address} << 32) | (512u << 16) | 512u] = {512, 100}; }, 272, true,
         512, 100, 100 * 512 * 4, (9 << 8) | 9, -1},
        {"hint ignored below 512 rows", tex(3, 256, 256, 256), no_change, 100, true, 256, 256, 256 * 256 * 4,
         (8 << 8) | 8, -1},
        {"reduce_hash without a range hashes half", tex(1, 64, 32, 64), [](auto& o) { o.reduce_hash = true; }, 0,
         true, 64, 32, 2048, (5 << 8) | 6, -1},
        {"reduce range of 2.0 counts as 1.0", tex(1, 64, 32, 64),
         [](auto& o) {
             o.reduce_hash = true;
             // Ranges are keyed by width in the upper half and height in the lower. Unclamped, 2.0
             // would ask for 8192 bytes, twice what the texture has.
             o.reduce_hash_ranges[(64u << 16) | 32u] = 2.0f;
         },
         0, true, 64, 32, 4096, (5 << 8) | 6, -1},
        {"negative reduce range hashes nothing", tex(1, 64, 32, 64),
         [](auto& o) {
             o.reduce_hash = true;
             // The texture still gets a key: its data hash is that of an empty span.
             o.reduce_hash_ranges[(64u << 16) | 32u] = -1.0f;
         },
         0, true, 64, 32, 0, (5 << 8) | 6, -1},
        {"reduce range keyed by the hinted height", tex(3, 512, 512, 512),
         [](auto& o) {
             o.reduce_hash = true;
             // The hint lowers 512 rows to 272 before the range is looked up, so a quarter of 272
             // * 512 * 4 bytes is hashed. Under height 512 the entry would be missed and the
             // default half would apply.
             o.reduce_hash_ranges[(512u << 16) | 272u] = 0.25f;
         },
         272, true, 512, 512, 272 * 512, (9 << 8) | 9, -1},
        {"reduce_hash off ignores ranges", tex(1, 64, 32, 64),
         [](auto& o) { o.reduce_hash_ranges[(64u << 16) | 32u] = 0.25f; }, 0, true, 64, 32, 4096, (5 << 8) | 6, -1},
        {"DXT1 128x64 skips 4 blocks", tex(8, 128, 64, 128), [](auto& o) { o.skip_last_dxt1_blocks_128x64 = 4; }, 0,
         true, 128, 64, 4096 - 32, (6 << 8) | 7, -1},
        {"DXT1 128x128 skips 2 blocks", tex(8, 128, 128, 128),
         [](auto& o) { o.skip_last_dxt1_blocks_128x128 = 2; }, 0, true, 128, 128, 8192 - 16, (7 << 8) | 7, -1},
        {"DXT1 skip beyond the length hashes nothing", tex(8, 128, 64, 128),
         [](auto& o) { o.skip_last_dxt1_blocks_128x64 = 1000; }, 0, true, 128, 64, 0, (6 << 8) | 7, -1},
        {"DXT1 skip only for 128 wide", tex(8, 64, 64, 64), [](auto& o) { o.skip_last_dxt1_blocks_128x64 = 4; }, 0,
         true, 64, 64, 2048, (6 << 8) | 6, -1},
        {"DXT3 never skips", tex(9, 128, 64, 128), [](auto& o) { o.skip_last_dxt1_blocks_128x64 = 4; }, 0, true,
         128, 64, 8192, (6 << 8) | 7, -1},
        {"buffer width 0 strides 16 bytes (32 4-bit texels)", tex(4, 64, 4, 0), no_change, 0, true, 64, 4, 80,
         (2 << 8) | 6, 0},
        {"buffer width rounded down to 16 bytes", tex(3, 32, 4, 21), no_change, 0, true, 32, 4, 368, (2 << 8) | 5,
         -1},
        {"buffer width above 0x7FF masked", tex(1, 64, 2, 0x800 | 64), no_change, 0, true, 64, 2, 256, (1 << 8) | 6,
         -1},
        {"ignore_address keeps the key below 2^32", tex(1, 64, 32, 64), [](auto& o) { o.ignore_address = true; }, 0,
         true, 64, 32, 4096, (5 << 8) | 6, -1},
        {"CLUT8, 32-bit entries, start index 2", with_clut(tex(5, 32, 32, 32), 3, 2, 64, 1024), no_change, 0, true,
         32, 32, 1024, (5 << 8) | 5, 2 * 64 + 64},
        {"CLUT4 capped by the largest load", with_clut(tex(4, 32, 32, 32), 1, 10, 64, 256), no_change, 0, true, 32,
         32, 512, (5 << 8) | 5, 256},
        {"CLUT outside memory hashes nothing", with_clut(tex(7, 8, 8, 8), 3, 0, 64, 64, 0x00100000), no_change, 0,
         true, 8, 8, 256, (3 << 8) | 3, 0},
        {"CLUT of no bytes", with_clut(tex(6, 8, 8, 8), 1, 0, 0, 0), no_change, 0, true, 8, 8, 128, (3 << 8) | 3, 0},
    };
    const kestle::GuestMemory& memory = filled_memory();
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TexturePackOptions options;
        c.options(options);
        // Recognisable values that show whether a refused call left the key alone.
        const TexturePackKey untouched{0x1111, 0x2222};
        TexturePackKey key = untouched;
        u32 hashed_width = 0xDEAD;
        u32 hashed_height = 0xDEAD;
        const bool ok = compute_texture_pack_key(memory, c.texture, c.hint, options, key, hashed_width, hashed_height);
        ASSERT_EQ(ok, c.ok);
        // Checked for refused textures too. A bad format or a zero side leaves both sizes
        // unwritten, while a texture running past RAM has them set to 64 before the refusal.
        EXPECT_EQ(hashed_width, c.hashed_width);
        EXPECT_EQ(hashed_height, c.hashed_height);
        if (!ok) {
            EXPECT_EQ(key, untouched);
            continue;
        }
        // Drops the top four and the low four bits. The case that sets 0x40000000 and adds 8 is
        // therefore hashed from a 16-byte boundary.
        const u32 address = c.texture.address & 0x0FFFFFF0u;
        const u8* bytes = memory.raw_pointer(address, c.length);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(key.data_hash, direct_hash(options.hash, bytes, c.length, address));
        // The upper half holds the masked address, or zero under ignore_address, and the lower
        // half the log2 sizes.
        u64 cache_key = (options.ignore_address ? 0 : u64{address} << 32) | c.size_bits;
        if (c.clut_length >= 0) {
            const u8* clut = memory.raw_pointer(c.texture.clut_address & 0x0FFFFFF0u, c.clut_length);
            // A palette with no bytes or outside memory contributes the hash of an empty span
            // instead of making the key fail. Mode word and hash are both 32 bits wide, so the
            // address half of the key stays as it is.
            const u32 clut_hash = c.clut_length > 0 && clut != nullptr ? XXH32(clut, c.clut_length, 0xC0108888)
                                                                       : XXH32("", 0, 0xC0108888);
            cache_key ^= c.texture.clut_format_word;
            cache_key ^= clut_hash;
            // The CLUT mode word carries its command byte into the key.
            EXPECT_EQ((key.cache_key >> 24) & 0xFF, (0xC5u ^ (clut_hash >> 24)) & 0xFF);
        }
        EXPECT_EQ(key.cache_key, cache_key);
        if (options.ignore_address) {
            EXPECT_LT(key.cache_key, u64{1} << 32);
        }
    }
}

// Rows wider apart than the hashed width hash one by one and fold with *11.
TEST(TexturePackKey, StridedRowsFoldPerRowHashes) {
    const kestle::GuestMemory& memory = filled_memory();
    // Each case gives the row count, the bytes hashed per row and the distance between rows. 64
    // texels of 32 bits are 256 bytes, and a buffer width of 128 puts the rows 512 bytes apart.
    // The 240x136 range hashes 480 of every 512 bytes.
    struct Case {
        const char* name;
        TextureState texture;
        std::function<void(TexturePackOptions&)> options;
        u32 rows;
        u32 row_bytes;
        u32 pitch;
    } cases[] = {
        {"32-bit, stride twice the width", tex(3, 64, 4, 128), no_change, 4, 256, 512},
        {"half of each row with reduce_hash", tex(3, 64, 4, 128), [](auto& o) { o.reduce_hash = true; }, 4, 128, 512},
        {"DXT1 skip does not apply", tex(8, 128, 64, 256), [](auto& o) { o.skip_last_dxt1_blocks_128x64 = 4; }, 64,
         64, 128},
        {"hash range narrower than the buffer", tex(1, 256, 256, 256),
         [](auto& o) { o.hash_ranges[(u64{texture_base} << 32) | (256u << 16) | 256u] = {240, 136}; }, 136, 480,
         512},
        {"quick hash per row", tex(3, 64, 4, 128), [](auto& o) { o.hash = TexturePackHash::quick; }, 4, 256, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TexturePackOptions options;
        c.options(options);
        TexturePackKey key;
        u32 w = 0;
        u32 h = 0;
        ASSERT_TRUE(compute_texture_pack_key(memory, c.texture, 0, options, key, w, h));
        u32 expected = 0;
        for (u32 r = 0; r < c.rows; ++r) {
            const u32 address = texture_base + r * c.pitch;
            // Starting from 0, the first row's hash enters unchanged. Multiplying before each XOR
            // makes row order count, and the u32 product wraps on purpose. The quick hash receives
            // the address of each row, not of the texture.
            expected = (expected * 11) ^ direct_hash(options.hash, memory.raw_pointer(address, c.row_bytes),
                                                     c.row_bytes, address);
        }
        EXPECT_EQ(key.data_hash, expected);
    }

    // The last row must fit too, not only the first.
    TexturePackKey key;
    u32 w = 0;
    u32 h = 0;
    // The first three rows lie inside RAM; the fourth starts roughly 100 bytes before the end and
    // needs 256.
    const TextureState near_end = tex(3, 64, 4, 128, ram_end - 3 * 512 - 100);
    EXPECT_FALSE(compute_texture_pack_key(memory, near_end, 0, TexturePackOptions{}, key, w, h));
}

TEST(TexturePackKey, ComputingAKeyAllocatesNothing) {
    const kestle::GuestMemory& memory = filled_memory();
    TexturePackOptions options;
    options.reduce_hash = true;
    // Fills both range maps so the lookups search real entries. The entry for i = 0 matches the
    // 64x64 palette texture and narrows it to 32x32, which sends it through the row by row path.
    for (u32 i = 0; i < 64; ++i) {
        options.hash_ranges[(u64{texture_base + i * 16} << 32) | (64u << 16) | 64u] = {32, 32};
        options.reduce_hash_ranges[(i << 16) | i] = 0.5f;
    }
    const TextureState textures[] = {
        with_clut(tex(5, 64, 64, 64), 3, 1, 64, 1024),
        tex(3, 512, 512, 512),
        tex(3, 64, 4, 128),
        tex(8, 128, 64, 128),
    };
    TexturePackKey key;
    u32 w = 0;
    u32 h = 0;
    // Proves first that the replaced operator is in use; otherwise the zero growth below would
    // hold for any code. Calling the operator directly matters, because a compiler may drop an
    // unused new expression.
    const long counted = allocations;
    ::operator delete(::operator new(16));
    ASSERT_EQ(allocations, counted + 1) << "the counter must see allocations";
    for (TexturePackHash hash : {TexturePackHash::xxh32, TexturePackHash::xxh64, TexturePackHash::quick}) {
        options.hash = hash;
        for (const TextureState& t : textures) {
            // Taken right before the call. A trace or a string built between the two readings
            // would be counted as well.
            const long before = allocations;
            EXPECT_TRUE(compute_texture_pack_key(memory, t, 272, options, key, w, h));
            EXPECT_EQ(allocations, before);
        }
    }
}

std::vector<u8> quick_block_fixture() {
    std::vector<u8> block(64, 0);
    // Stores the value in little-endian order whatever the host, so the expected hash holds on
    // every machine.
    auto set = [&](std::size_t offset, u32 v) {
        for (int i = 0; i < 4; ++i) block[offset + i] = static_cast<u8>(v >> (8 * i));
    };
    set(0, 0x00020003);       // V0 lane 0: the halves multiply apart
    set(16 + 4, 0x00000001);  // V1 lane 1
    set(32 + 4, 0x0000FFFF);  // V2 lane 1: the add carries into the high half
    set(48 + 8, 0x00010001);  // V3 lane 2
    return block;
}

// Fixed values for the quick hash, needed because the key tests compute their expectation with
// this same function.
TEST(TexturePackKey, QuickHashValues) {
    std::vector<u8> ramp(128);
    // 37 is odd, so all 128 bytes differ and a skipped or swapped byte changes the hash.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<u8>(i * 37 + 11);
    const std::vector<u8> zeros(128, 0);
    const std::vector<u8> block = quick_block_fixture();
    // The block form needs a length in multiples of 64 and an address in multiples of 16; anything
    // else falls back to whole 32-bit words. That is why 75 bytes hash like 72. Nothing to hash
    // gives 0 in the fallback but not in the block form.
    struct Case {
        const char* name;
        const u8* data;
        u64 length;
        u32 address;
        u32 expected;
    } cases[] = {
        {"empty at an aligned address", zeros.data(), 0, 0x08800000, 0x9535599C},
        {"one zero block", zeros.data(), 64, 0x08800000, 0x2689EAF0},
        {"two zero blocks", zeros.data(), 128, 0x08800000, 0xB7DD7C44},
        {"lanes, halves and carries", block.data(), 64, 0x08800010, 0xA14678AC},
        {"two blocks of a ramp", ramp.data(), 128, 0x08800000, 0x6D186A8C},
        {"64 bytes at an address ending in 8 fall back", ramp.data(), 64, 0x08800008, 0x013BC380},
        {"72 bytes fall back", ramp.data(), 72, 0x08800000, 0xF5F83714},
        {"fallback ignores trailing bytes", ramp.data(), 75, 0x08800000, 0xF5F83714},
        {"fallback of nothing", ramp.data(), 0, 0x08800004, 0},
    };
    for (const Case& c : cases) {
        // The guest address alone picks the form: the same ramp pointer is hashed under addresses
        // ending in 0, 4 and 8.
        EXPECT_EQ(texture_pack_quick(c.data, c.length, c.address), c.expected) << c.name;
    }
}

TEST(TexturePackKey, TextFormAndParse) {
    struct Format {
        TexturePackKey key;
        const char* text;
    } formats[] = {
        {{0, 0}, "000000000000000000000000"},
        {{0x0810000000000506ull, 0x0000BEEFu}, "08100000000005060000beef"},
        {{0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFu}, "ffffffffffffffffffffffff"},
    };
    for (const Format& f : formats) {
        const std::string text = format_texture_pack_key(f.key);
        EXPECT_EQ(text, f.text);
        // Starts with wrong values, so the parser has to write the key and also the level 0 of a
        // name without a suffix.
        TexturePackKey back{1, 1};
        int level = 5;
        ASSERT_TRUE(parse_texture_pack_key(text, back, level));
        EXPECT_EQ(back, f.key);
        EXPECT_EQ(level, 0);
    }

    // The first 16 digits fill cache_key and the next 8 data_hash; a short field is read as a
    // plain number, so a 17th digit 7 gives a data hash of 7. A level counts only directly after
    // the digits read: "abc_7" gives 7, but 28 digits and "_3" give 0. Levels too big for an int
    // stop at its maximum.
    struct Parse {
        const char* text;
        bool ok;
        u64 cache_key;
        u32 data_hash;
        int level;
    } parses[] = {
        {"", false, 0, 0, 0},
        {"xyz", false, 0, 0, 0},
        {"_1", false, 0, 0, 0},
        {"abc", true, 0xABC, 0, 0},
        {"ABCDEF0123456789DEADBEEF", true, 0xABCDEF0123456789ull, 0xDEADBEEF, 0},
        {"0123456789abcdef01234567_1", true, 0x0123456789ABCDEFull, 0x01234567, 1},
        {"0123456789abcdef01234567_0", true, 0x0123456789ABCDEFull, 0x01234567, 0},
        {"0123456789abcdef01234567_12", true, 0x0123456789ABCDEFull, 0x01234567, 12},
        {"0123456789abcdef01234567_", true, 0x0123456789ABCDEFull, 0x01234567, 0},
        {"0123456789abcdef01234567.png", true, 0x0123456789ABCDEFull, 0x01234567, 0},
        {"0123456789abcdef0123456789ab_3", true, 0x0123456789ABCDEFull, 0x01234567, 0},
        {"abc_7", true, 0xABC, 0, 7},
        {"12345678901234567", true, 0x1234567890123456ull, 0x7, 0},
        {"0123456789abcdef01234567_99999999999", true, 0x0123456789ABCDEFull, 0x01234567, 2147483647},
    };
    for (const Parse& p : parses) {
        SCOPED_TRACE(p.text);
        TexturePackKey key{9, 9};
        int level = 9;
        ASSERT_EQ(parse_texture_pack_key(p.text, key, level), p.ok);
        // For refused text the outputs are left unchecked.
        if (!p.ok) continue;
        EXPECT_EQ(key.cache_key, p.cache_key);
        EXPECT_EQ(key.data_hash, p.data_hash);
        EXPECT_EQ(level, p.level);
    }
}

// Every candidate of the match order, removed one after the other: the next
// one present must be the one found.
TEST(TexturePackKey, LookupTriesPartialKeysInOrder) {
    const u64 k = 0x0881234000000909ull;
    const u32 d = 0xCAFEF00Du;
    // Listed in match order, with the value i + 1 for each. The upper half of k is the address and
    // the lower half the sizes, so every entry after the first clears one or two of address, sizes
    // and data hash.
    const TexturePackKey candidates[] = {
        {k, d}, {k & 0xFFFFFFFFull, 0}, {k, 0}, {k & 0xFFFFFFFFull, d}, {k & 0xFFFFFFFF00000000ull, d},
        {k & 0xFFFFFFFF00000000ull, 0}, {0, d},
    };
    for (bool ignore_address : {false, true}) {
        SCOPED_TRACE(ignore_address ? "ignore_address" : "with address");
        std::unordered_map<TexturePackKey, int, TexturePackKeyHash> table;
        for (int i = 0; i < 7; ++i) table[candidates[i]] = i + 1;
        table[{k ^ 1, d}] = 99;  // a neighbour never matches
        // Entries 3, 5 and 6 keep the address bits and are not tried under ignore_address. They
        // stay in the table, so the final null result also shows that they were passed over.
        const std::vector<int> order =
            ignore_address ? std::vector<int>{1, 2, 4, 7} : std::vector<int>{1, 2, 3, 4, 5, 6, 7};
        for (int expected : order) {
            const int* found = lookup_texture_pack_key(table, TexturePackKey{k, d}, ignore_address);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*found, expected);
            table.erase(candidates[expected - 1]);
        }
        EXPECT_EQ(lookup_texture_pack_key(table, TexturePackKey{k, d}, ignore_address), nullptr);
    }
}

// Each value isolates one part: {1, 0} the multiplier, {2, 5} the wrapping product with the XOR,
// and {0, 0xFFFFFFFF} a data hash widened without its sign.
TEST(TexturePackKey, TableHashMixesBothFields) {
    const TexturePackKeyHash hash;
    EXPECT_EQ(hash({1, 0}), static_cast<std::size_t>(0x9E3779B97F4A7C15ull));
    EXPECT_EQ(hash({2, 5}), static_cast<std::size_t>((2 * 0x9E3779B97F4A7C15ull) ^ 5));
    EXPECT_EQ(hash({0, 0xFFFFFFFFu}), static_cast<std::size_t>(0xFFFFFFFFull));
}

}  // namespace
}  // namespace zorvik::gpu
