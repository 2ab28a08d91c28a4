/*
 * Checks that guest textures turn into the right 32-bit pixels along three paths: decode_texture,
 * decode_texture_reference, and snapshot_texture followed by decode_snapshot, which works from a
 * copy of the bytes. A table of small textures with worked-out pixels goes through the paths
 * first; later tests compare the paths with one another over the shared fixtures. The rest covers
 * refused sizes and formats, ranges that leave guest memory, CLUT lookups at their edges and
 * snapshots whose fields do not fit together. Failures differ in what they leave in the output,
 * and several tests pin that down. The last two tests set an environment variable before their
 * first decode.
 */
#include "profiles/zorvik/gpu/ge/texture_decode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "runtime/error.h"
#include "tests/profiles/zorvik/gpu/ge/texture_fixtures.h"

namespace zorvik::gpu {
namespace {

using namespace testing;

// What a decode leaves where it could not produce a pixel. Pixels hold red in the low byte and
// alpha in the high byte.
constexpr u32 black = 0xFF000000;

struct PixelCase {
    const char* name;
    u8 format;
    u16 width;
    u16 height;
    // In texels. 0 means that the rows follow each other at the texture's own width.
    u32 buffer_width;
    u8 swizzled;
    u32 clut_format;
    u32 clut_shift;
    u32 clut_mask;
    // Counts in steps of 16 entries. The entry used is ((value >> shift) & mask) | (offset * 16):
    // with offset 1, value 3 picks entry 0x13, and value 255 stays at 0xFF, since the offset is
    // combined with OR and not added.
    u32 clut_offset;
    std::vector<u8> data;
    // Left empty for formats that look nothing up.
    std::vector<u8> clut;
    // Row by row, width * height pixels, without the padding of a wider buffer.
    std::vector<u32> expected;
};

// Builds one 16-byte block: four bytes of colour indices, the two colours, six bytes of alpha
// codes, then the two alpha end points. The colour is white throughout, so the resulting pixels
// differ in alpha alone.
std::vector<u8> dxt5_alpha(u8 a0, u8 a1) {
    // Pixel k takes code k % 8 from the 48-bit field at bytes 8-13.
    u64 codes = 0;
    // Three bits per pixel make 48 bits, hence the u64. Codes 0 to 7 take up 24 bits, 0xFAC688,
    // and repeat, so the six bytes are 88 C6 FA 88 C6 FA.
    for (u32 k = 0; k < 16; ++k) {
        codes |= u64{k % 8} << (3 * k);
    }
    std::vector<u8> block = {0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x00};  // white, index 0
    for (int i = 0; i < 6; ++i) {
        block.push_back(static_cast<u8>(codes >> (8 * i)));
    }
    block.push_back(a0);
    block.push_back(a1);
    return block;
}

// by_code has to list eight alphas, one per code, because the loop indexes it with k % 8. Pixel 9
// has code 1 and so takes the second alpha.
std::vector<u32> white_with_alphas(std::initializer_list<u32> by_code) {
    std::vector<u32> codes(by_code);
    std::vector<u32> pixels;
    for (u32 k = 0; k < 16; ++k) {
        pixels.push_back((codes[k % 8] << 24) | 0x00FFFFFF);
    }
    return pixels;
}

// Expected pixels are hand-computed from the GE formats (channel expansion
// floor(v * 255 / 31), floor(v * 255 / 63), v * 17), not from the decoder.
std::vector<PixelCase> pixel_cases() {
    // Red sits in the low byte, so red is 0xFF0000FF. In the rgb565 format red is also in the low
    // bits: 0x8410 has red 16, green 32 and blue 16, which expand to 131, 129 and 131 and give
    // 0xFF838183.
    constexpr u32 red = 0xFF0000FF, green = 0xFF00FF00, blue = 0xFFFF0000, white = 0xFFFFFFFF;
    // DXT1 palette of red and blue (colour 0 > colour 1).
    constexpr u32 e2 = 0xFF5500AA, e3 = 0xFFAA0055;
    // The colours inside DXT blocks have red in the high bits, the reverse of the plain rgb565
    // format: 0xF800 is blue in the first case and red in the dxt1 ones. 4-bit texels are read low
    // half first, so the bytes 0x21, 0xF3 give 1, 2, 3, 15. With shift 1, mask 3 and offset 2
    // these pick entries 0x20, 0x21, 0x21 and 0x23. The 0x1234 values in the buffer width case are
    // padding that must not show up in the output.
    std::vector<PixelCase> cases = {
        {"rgb565", 0, 4, 1, 0, 0, 0, 0, 0, 0, le16({0xF800, 0x07E0, 0x001F, 0x8410}), {},
         {blue, green, red, 0xFF838183}},
        {"rgba5551", 1, 4, 1, 0, 0, 0, 0, 0, 0, le16({0x8000, 0x7FFF, 0x801F, 0x0210}), {},
         {0xFF000000, 0x00FFFFFF, red, 0x00008383}},
        {"rgba4444", 2, 4, 1, 0, 0, 0, 0, 0, 0, le16({0xF000, 0x1234, 0xFFFF, 0x0F0F}), {},
         {0xFF000000, 0x11223344, white, 0x00FF00FF}},
        {"rgba8888", 3, 2, 1, 0, 0, 0, 0, 0, 0, {0x11, 0x22, 0x33, 0x44, 0xFF, 0x00, 0x80, 0x7F},
         {}, {0x44332211, 0x7F8000FF}},
        {"rgb565 buffer width 8",
         0, 4, 2, 8, 0, 0, 0, 0, 0,
         le16({0x001F, 0x07E0, 0xF800, 0xFFFF, 0x1234, 0x1234, 0x1234, 0x1234,  //
               0x0000, 0x001F, 0x001F, 0x0000, 0x1234, 0x1234, 0x1234, 0x1234}),
         {},
         {red, green, blue, white, black, red, red, black}},
        {"clut4 shift 1 mask 3 offset 2", 4, 4, 1, 0, 0, 3, 1, 0x3, 2, {0x21, 0xF3}, index_clut(),
         {0xAB000020, 0xAB000021, 0xAB000021, 0xAB000023}},
        {"clut8 offset 1", 5, 4, 1, 0, 0, 3, 0, 0xFF, 1, {3, 0, 15, 255}, index_clut(),
         {0xAB000013, 0xAB000010, 0xAB00001F, 0xAB0000FF}},
        {"clut8 shift 4 mask 0x0F", 5, 2, 1, 0, 0, 3, 4, 0x0F, 0, {0xA7, 0x5F}, index_clut(),
         {0xAB00000A, 0xAB000005}},
        {"clut16 shift 8", 6, 2, 1, 0, 0, 3, 8, 0xFF, 0, le16({0x1234, 0xFF01}), index_clut(),
         {0xAB000012, 0xAB0000FF}},
        {"clut32 shift 24 offset 31", 7, 2, 1, 0, 0, 3, 24, 0x1F, 31, le32({0x03000000, 0xFFFFFFFF}),
         index_clut(), {0xAB0001F3, 0xAB0001FF}},
        {"clut8 rgb565 entries", 5, 2, 1, 0, 0, 0, 0, 0xFF, 0, {0, 1}, le16({0xF800, 0x001F}),
         {blue, red}},
        {"clut8 rgba5551 entries", 5, 2, 1, 0, 0, 1, 0, 0xFF, 0, {0, 1}, le16({0x7C00, 0x83E0}),
         {0x00FF0000, green}},
        {"clut8 rgba4444 entries", 5, 2, 1, 0, 0, 2, 0, 0xFF, 0, {0, 1}, le16({0x8421, 0x0000}),
         {0x88442211, 0x00000000}},
        {"dxt1 four colours",
         8, 4, 4, 0, 0, 0, 0, 0, 0,
         {0xE4, 0xE4, 0x1B, 0x00, 0x00, 0xF8, 0x1F, 0x00},
         {},
         {red, blue, e2, e3, red, blue, e2, e3, e3, e2, blue, red, red, red, red, red}},
        {"dxt1 equal colours are three-colour with transparent black",
         8, 4, 4, 0, 0, 0, 0, 0, 0,
         {0xE4, 0xFF, 0xFF, 0xFF, 0xE0, 0x07, 0xE0, 0x07},
         {},
         {green, green, green, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"dxt1 colour 0 below colour 1",
         8, 4, 4, 0, 0, 0, 0, 0, 0,
         {0xE4, 0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0xF8},
         {},
         {blue, red, 0xFF7F007F, 0, blue, blue, blue, blue, blue, blue, blue, blue, blue, blue,
          blue, blue}},
        {"dxt1 partial block of a 2x2 texture",
         8, 2, 2, 0, 0, 0, 0, 0, 0,
         {0xE4, 0xE4, 0x1B, 0x00, 0x00, 0xF8, 0x1F, 0x00},
         {},
         {red, blue, red, blue}},
        {"dxt3 four colours with 4-bit alpha",
         9, 4, 4, 0, 0, 0, 0, 0, 0,
         {0xE4, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE},
         {},
         {0x00000000, 0x11FFFFFF, 0x22555555, 0x33AAAAAA, 0x44000000, 0x55000000, 0x66000000,
          0x77000000, 0x88000000, 0x99000000, 0xAA000000, 0xBB000000, 0xCC000000, 0xDD000000,
          0xEE000000, 0xFF000000}},
        {"dxt5 alpha 0 above alpha 1", 10, 4, 4, 0, 0, 0, 0, 0, 0, dxt5_alpha(255, 0), {},
         white_with_alphas({255, 0, 218, 182, 145, 109, 72, 36})},
        {"dxt5 alpha 0 = 0, alpha 1 = 255", 10, 4, 4, 0, 0, 0, 0, 0, 0, dxt5_alpha(0, 255), {},
         white_with_alphas({0, 255, 51, 102, 153, 204, 0, 255})},
    };

    // Four solid blocks: blocks follow row of blocks after row of blocks; the
    // buffer width and the swizzle flag do not apply.
    PixelCase order{"dxt1 block order ignores buffer width and swizzle", 8, 8, 8, 64, 1,
                    0, 0, 0, 0, {}, {}, {}};
    // Each value goes in as colour 0 with all index bits zero, so its block comes out in one
    // colour.
    for (u16 c : {u16{0xF800}, u16{0x07E0}, u16{0x001F}, u16{0xFFFF}}) {
        const std::vector<u8> block = {0, 0, 0, 0, static_cast<u8>(c), static_cast<u8>(c >> 8), 0, 0};
        order.data.insert(order.data.end(), block.begin(), block.end());
    }
    for (u32 y = 0; y < 8; ++y) {
        for (u32 x = 0; x < 8; ++x) {
            // The blocks land top left, top right, bottom left, bottom right.
            order.expected.push_back(y < 4 ? (x < 4 ? red : green) : (x < 4 ? blue : white));
        }
    }
    cases.push_back(order);

    PixelCase wide{"rgba8888 16x16 in a buffer 32 wide", 3, 16, 16, 32, 0, 0, 0, 0, 0, {}, {}, {}};
    // Each texel holds its own byte offset, so a wrong row step is visible in the pixel. A stored
    // row is 32 * 4 = 128 bytes, so pixel (1, 1) has to be 0xA0000084.
    for (u32 o = 0; o < 32 * 16 * 4; o += 4) {
        const auto w = le32({0xA0000000u | o});
        wide.data.insert(wide.data.end(), w.begin(), w.end());
    }
    for (u32 y = 0; y < 16; ++y) {
        for (u32 x = 0; x < 16; ++x) {
            wide.expected.push_back(0xA0000000u | (y * 128 + x * 4));
        }
    }
    cases.push_back(wide);

    // Stored chunk s (16 bytes) of a swizzled texture with two 16-byte
    // columns belongs at line (s / 16) * 8 + s % 8, column (s / 8) % 2.
    PixelCase swz{"rgba8888 swizzled 8x16", 3, 8, 16, 0, 1, 0, 0, 0, 0, {}, {}, {}};
    // 32 chunks of 16 bytes make up the 512 bytes of the texture. Each word carries its chunk
    // number and its place inside the chunk.
    for (u32 s = 0; s < 32; ++s) {
        for (u32 w = 0; w < 4; ++w) {
            const auto word = le32({0xC0000000u | (s << 8) | w});
            swz.data.insert(swz.data.end(), word.begin(), word.end());
        }
    }
    for (u32 y = 0; y < 16; ++y) {
        for (u32 x = 0; x < 8; ++x) {
            // The way back from pixel to chunk: 16 chunks per band of 8 lines, 8 per column, one
            // per line. Pixel (5, 9) is in chunk 16 + 8 + 1 = 25, word 1, so it has to be
            // 0xC0001901.
            const u32 s = (y / 8) * 16 + (x / 4) * 8 + y % 8;
            swz.expected.push_back(0xC0000000u | (s << 8) | (x % 4));
        }
    }
    cases.push_back(swz);

    PixelCase swz8{"clut8 swizzled 32x8", 5, 32, 8, 0, 1, 3, 0, 0xFF, 0, {}, index_clut(), {}};
    // Byte i holds i and entry i of the CLUT carries i, so a pixel tells which stored byte it came
    // from.
    for (u32 i = 0; i < 256; ++i) {
        swz8.data.push_back(static_cast<u8>(i));
    }
    for (u32 y = 0; y < 8; ++y) {
        for (u32 x = 0; x < 32; ++x) {
            // 32 x 8 is a single band of two columns. Pixel (17, 2) is in chunk 8 + 2 = 10 at byte
            // 1, which is entry 161, or 0xAB0000A1.
            const u32 s = (x / 16) * 8 + y;
            swz8.expected.push_back(0xAB000000u | (s * 16 + x % 16));
        }
    }
    cases.push_back(swz8);

    // Swizzled in a 32-byte buffer row, only the first 8 bytes of column 0
    // are texels.
    PixelCase swz16{"rgba4444 swizzled in a wider buffer", 2, 4, 8, 16, 1, 0, 0, 0, 0, {}, {}, {}};
    // 16 texels of 2 bytes make a 32-byte row, so there are two columns of 8 chunks, and the
    // texture uses the first.
    for (u32 s = 0; s < 16; ++s) {
        for (u32 h = 0; h < 8; ++h) {
            // The chunk number goes into the blue digit and the texel number into the green one.
            // Chunks run to 15, which just fits in 4 bits.
            const auto v = le16({static_cast<u16>(0xF000 | (s << 8) | (h << 4))});
            swz16.data.insert(swz16.data.end(), v.begin(), v.end());
        }
    }
    for (u32 y = 0; y < 8; ++y) {
        for (u32 x = 0; x < 4; ++x) {
            // In column 0 the chunk number equals y. Pixel (3, 5) is stored as 0xF530 and becomes
            // 0xFF553300, since a 4-bit value expands by 17.
            swz16.expected.push_back(0xFF000000u | ((y * 17) << 16) | ((x * 17) << 8));
        }
    }
    cases.push_back(swz16);

    // 8 row bytes are not a multiple of 16: the swizzle flag is ignored.
    PixelCase stored{"clut4 swizzled 16x8 used as stored", 4, 16, 8, 0, 1, 3, 0, 0x0F, 0, {}, index_clut(), {}};
    for (u32 i = 0; i < 64; ++i) {
        stored.data.push_back(static_cast<u8>(i * 7));
    }
    for (u32 y = 0; y < 8; ++y) {
        for (u32 x = 0; x < 16; ++x) {
            // Works out the stored byte again, cut to 8 bits like the data above. Pixel (3, 1) is
            // in byte 9, which holds 63 = 0x3F; x is odd, so it takes the high half, 3.
            const u32 byte = (y * 8 + x / 2) * 7 % 256;
            stored.expected.push_back(0xAB000000u | (x % 2 == 0 ? byte & 0xF : byte >> 4));
        }
    }
    cases.push_back(stored);
    return cases;
}

// Writes the texture and, if there is one, the CLUT of a case into guest memory and returns the
// state that describes them. The memory has to be filled before a decode or a snapshot uses the
// state.
TextureState place(kestle::GuestMemory& memory, const PixelCase& c) {
    TextureState t = texture_at(texture_base, c.format, c.width, c.height);
    t.buffer_width = c.buffer_width;
    t.swizzled = c.swizzled;
    t.clut_format = c.clut_format;
    t.clut_shift = c.clut_shift;
    t.clut_mask = c.clut_mask;
    t.clut_offset = c.clut_offset;
    put(memory, texture_base, c.data);
    if (!c.clut.empty()) {
        put(memory, clut_base, c.clut);
    }
    return t;
}

TEST(TextureDecode, PixelTableOnEveryPath) {
    for (const PixelCase& c : pixel_cases()) {
        SCOPED_TRACE(c.name);
        // New memory for each case, so bytes left by an earlier one cannot affect a result.
        kestle::GuestMemory memory(texture_ram_size);
        const TextureState t = place(memory, c);
        std::vector<u32> fast;
        ASSERT_TRUE(decode_texture(memory, t, fast));
        EXPECT_EQ(fast, c.expected);
        std::vector<u32> reference;
        ASSERT_TRUE(decode_texture_reference(memory, t, reference));
        EXPECT_EQ(reference, c.expected);
        TextureSnapshot snapshot;
        // Formats from 8 up, the DXT ones in the table, have no snapshot path; the copy has to be
        // refused.
        if (c.format >= 8) {
            EXPECT_FALSE(snapshot_texture(memory, t, snapshot));
            continue;
        }
        ASSERT_TRUE(snapshot_texture(memory, t, snapshot));
        std::vector<u32> from_snapshot;
        ASSERT_TRUE(decode_snapshot(snapshot, from_snapshot));
        EXPECT_EQ(from_snapshot, c.expected);
    }
}

TEST(TextureDecode, SizeLimits) {
    kestle::GuestMemory memory(texture_ram_size);
    std::vector<u32> out;
    TextureSnapshot snapshot;
    // 1024 on each side is the largest size taken; one more is refused below, as is a side of 0.
    TextureState biggest = texture_at(0x08000000, 3, 1024, 1024);
    EXPECT_TRUE(decode_texture(memory, biggest, out));
    EXPECT_EQ(out.size(), 1024u * 1024u);
    EXPECT_TRUE(snapshot_texture(memory, biggest, snapshot));
    EXPECT_EQ(snapshot.data.size(), 4u * 1024u * 1024u);

    for (auto [w, h] : {std::pair<u16, u16>{1025, 1}, {1, 1025}, {16, 0}, {0, 16}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const TextureState t = texture_at(texture_base, 3, w, h);
        // Filled with marker values, so that a write before the size check would be noticed.
        out.assign(3, 7);
        EXPECT_FALSE(decode_texture(memory, t, out));
        EXPECT_EQ(out, std::vector<u32>(3, 7)) << "a size refused leaves the output alone";
        EXPECT_FALSE(decode_texture_reference(memory, t, out));
        EXPECT_FALSE(snapshot_texture(memory, t, snapshot));
    }
}

TEST(TextureDecode, UndecodableFormatsFailWithBlackPixels) {
    kestle::GuestMemory memory(texture_ram_size);
    // 10 is the last format the table decodes. Unlike a refused size, these formats do replace the
    // output: 4 * 2 black pixels, along with a false result.
    for (u8 format = 11; format < 16; ++format) {
        const TextureState t = texture_at(texture_base, format, 4, 2);
        std::vector<u32> out;
        EXPECT_FALSE(decode_texture(memory, t, out));
        EXPECT_EQ(out, std::vector<u32>(8, black));
        TextureSnapshot snapshot;
        EXPECT_FALSE(snapshot_texture(memory, t, snapshot));
    }
}

// Addresses, sizes and buffer widths come from the game's lists; a range
// that leaves guest memory fails on every path without reading past it.
TEST(TextureDecode, RangesOutsideGuestMemoryFail) {
    kestle::GuestMemory memory(texture_ram_size);
    struct Case {
        const char* name;
        TextureState state;
    };
    const u32 ram_end = 0x08000000 + texture_ram_size;
    TextureState wide = texture_at(0x08000000, 3, 16, 1024);
    // 65535 texels * 4 bytes * 1024 rows is close to 256 MiB, although the texture itself is just
    // 16 wide.
    wide.buffer_width = 0xFFFF;
    // A 16 x 16 texture of 4-byte texels takes 1024 bytes, of which 512 lie in RAM in the first
    // case. From 0xFFFFFF00 the same size runs past 4 GiB, where an end address cut to 32 bits
    // would come out as 0x300. The clut4 case needs 512 bytes and has 4.
    const Case cases[] = {
        {"ends past RAM", texture_at(ram_end - 512, 3, 16, 16)},
        {"unmapped", texture_at(0x00010000, 0, 16, 16)},
        {"buffer width beyond RAM", wide},
        {"past the VRAM window", texture_at(0x047FFF00, 3, 16, 16)},
        {"wraps the address space", texture_at(0xFFFFFF00, 3, 16, 16)},
        {"clut4 past RAM", texture_at(ram_end - 4, 4, 32, 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u32> out;
        EXPECT_FALSE(decode_texture(memory, c.state, out));
        EXPECT_FALSE(decode_texture_reference(memory, c.state, out));
        TextureSnapshot snapshot;
        EXPECT_FALSE(snapshot_texture(memory, c.state, snapshot));
    }
}

TEST(TextureDecode, TextureAcrossTheVramMirrorEdgeDecodesButDoesNotSnapshot) {
    kestle::GuestMemory memory(texture_ram_size);
    put(memory, 0x041FFFF0, le32({1, 2, 3, 4}));
    // VRAM repeats every 2 MiB, so the bytes after 0x041FFFFF are those at 0x04000000. The first
    // four texels lie before the edge and the last four here.
    put(memory, 0x04000000, le32({5, 6, 7, 8}));
    const TextureState t = texture_at(0x041FFFF0, 3, 8, 1);
    const std::vector<u32> expected = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<u32> out;
    ASSERT_TRUE(decode_texture(memory, t, out));
    EXPECT_EQ(out, expected);
    ASSERT_TRUE(decode_texture_reference(memory, t, out));
    EXPECT_EQ(out, expected);
    TextureSnapshot snapshot;
    EXPECT_FALSE(snapshot_texture(memory, t, snapshot));
}

TEST(TextureDecode, ClutOutsideGuestMemory) {
    kestle::GuestMemory memory(texture_ram_size);
    // Four 8-bit texels that use entries 0 and 1 of the CLUT and no others.
    put(memory, texture_base, {0, 1, 1, 0});
    TextureState t = texture_at(texture_base, 5, 4, 1);
    t.clut_format = 3;
    t.clut_address = 0x00010000;
    std::vector<u32> out;
    // An unreachable CLUT makes both direct decoders throw, where an unreachable texture makes
    // them return false. The snapshot reports either with false.
    EXPECT_THROW(decode_texture(memory, t, out), kestle::Error);
    EXPECT_THROW(decode_texture_reference(memory, t, out), kestle::Error);
    TextureSnapshot snapshot;
    EXPECT_FALSE(snapshot_texture(memory, t, snapshot));

    // Only the entries in use are read: two entries before the end of RAM
    // decode, but the snapshot needs the whole CLUT range.
    t.clut_address = 0x08000000 + texture_ram_size - 8;
    put(memory, t.clut_address, le32({0x11111111, 0x22222222}));
    ASSERT_TRUE(decode_texture(memory, t, out));
    EXPECT_EQ(out, (std::vector<u32>{0x11111111, 0x22222222, 0x22222222, 0x11111111}));
    EXPECT_FALSE(snapshot_texture(memory, t, snapshot));
}

TEST(TextureDecode, BlocksPastTheEndOfMemoryFailKeepingEarlierBlocks) {
    kestle::GuestMemory memory(texture_ram_size);
    // Room for two 8-byte blocks where an 8 x 8 texture needs four.
    const u32 address = 0x08000000 + texture_ram_size - 16;
    // Two red blocks fill the first block row; the second row lies outside.
    put(memory, address, {0, 0, 0, 0, 0x00, 0xF8, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0, 0});
    const TextureState t = texture_at(address, 8, 8, 8);
    std::vector<u32> out;
    EXPECT_FALSE(decode_texture(memory, t, out));
    ASSERT_EQ(out.size(), 64u);
    // The first 32 pixels are the four lines covered by the first row of blocks. The decode
    // returns false and still leaves them in the output, with black after them.
    for (u32 i = 0; i < 64; ++i) {
        EXPECT_EQ(out[i], i < 32 ? 0xFF0000FFu : black) << i;
    }
}

TEST(TextureDecode, SnapshotReadsOnlyItsCopy) {
    kestle::GuestMemory memory(texture_ram_size);
    const std::vector<TextureState> textures = decoder_fixtures(memory);
    std::vector<TextureSnapshot> snapshots(textures.size());
    std::vector<std::vector<u32>> direct(textures.size());
    for (std::size_t i = 0; i < textures.size(); ++i) {
        // Decoded before the memory is cleared, as the result the snapshots have to match.
        ASSERT_TRUE(decode_texture(memory, textures[i], direct[i])) << i;
        ASSERT_TRUE(snapshot_texture(memory, textures[i], snapshots[i])) << i;
    }
    // Guest memory changes after the copies; the copies decode as they were.
    memory.zero(texture_base, 0x200000);
    // Sized before the thread starts, so the worker fills existing elements and the vectors do not
    // grow under it.
    std::vector<std::vector<u32>> decoded(textures.size());
    // vector<bool> packs its elements into shared words, so splitting this loop over several
    // workers would need another type.
    std::vector<bool> ok(textures.size());
    // Decodes on a second thread and passes no guest memory, as the snapshot holds what is needed.
    std::thread worker([&] {
        for (std::size_t i = 0; i < snapshots.size(); ++i) {
            ok[i] = decode_snapshot(snapshots[i], decoded[i]);
        }
    });
    // The results may be read from here on, not earlier, since the worker writes to both vectors.
    worker.join();
    for (std::size_t i = 0; i < textures.size(); ++i) {
        EXPECT_TRUE(ok[i]) << i;
        EXPECT_EQ(decoded[i], direct[i]) << "fixture " << i;
    }
}

TEST(TextureDecode, FailedSnapshotKeepsStateAndBytes) {
    kestle::GuestMemory memory(texture_ram_size);
    put(memory, texture_base, le32({0x12345678}));
    const TextureState good = texture_at(texture_base, 3, 1, 1);
    TextureSnapshot snapshot;
    ASSERT_TRUE(snapshot_texture(memory, good, snapshot));
    const TextureState bad = texture_at(0x00010000, 3, 1, 1);
    // Reuses the filled snapshot: a failed copy has to leave the earlier state and bytes as they
    // were, not a mixture of the two.
    EXPECT_FALSE(snapshot_texture(memory, bad, snapshot));
    EXPECT_EQ(snapshot.state.address, texture_base);
    EXPECT_EQ(snapshot.data, le32({0x12345678}));
}

TEST(TextureDecode, InconsistentSnapshotsDecodeWithoutOverrun) {
    // Put together by hand, with fields that contradict each other, to reach cases that
    // snapshot_texture does not fill in here.
    TextureSnapshot s;
    s.state = texture_at(texture_base, 5, 32, 8);
    s.state.swizzled = 1;
    s.state.clut_format = 3;
    s.row_bytes = 32;
    // 100 bytes are three full rows and 4 bytes of the fourth, so the last stored texel is at row
    // 3, column 3.
    s.data.assign(100, 1);  // shorter than 8 rows of 32: not unswizzled
    // Texel 1 now asks for entry 2, one past the two entries that 8 CLUT bytes hold.
    s.data[1] = 2;
    s.clut.assign(8, 0xEE);  // entries 0 and 1 only
    std::vector<u32> out;
    ASSERT_TRUE(decode_snapshot(s, out));
    ASSERT_EQ(out.size(), 256u);
    EXPECT_EQ(out[0], 0xEEEEEEEEu);
    EXPECT_EQ(out[1], black) << "entry 2 lies past the CLUT bytes";
    EXPECT_EQ(out[3 * 32 + 3], 0xEEEEEEEEu) << "row 3 holds the last 4 bytes";
    EXPECT_EQ(out[3 * 32 + 4], black);
    EXPECT_EQ(out[7 * 32], black);

    // Wider than the 1024 limit, so the size check applies to snapshots too.
    s.state.width = 2048;
    EXPECT_FALSE(decode_snapshot(s, out));
}

// States the GE cannot produce (fields wider than their command bits) still
// look up inside the 512-entry CLUT.
TEST(TextureDecode, ClutFieldsBeyondTheirBitsStayInTheClut) {
    kestle::GuestMemory memory(texture_ram_size);
    put(memory, texture_base, le16({0x1234, 0xFFFF}));
    put(memory, clut_base, index_clut());
    TextureState t = texture_at(texture_base, 6, 2, 1);
    t.clut_format = 3;
    t.clut_shift = 40;
    t.clut_mask = 0xFFFF;
    t.clut_offset = 0xFF;
    // Shift 40 acts as 8 and offset 0xFF as 31. 0x1234 >> 8 is 0x12, and 0x12 | 0x1F0 gives entry
    // 0x1F2; 0xFFFF ends at 0x1FF, the last entry.
    const std::vector<u32> expected = {0xAB0001F2, 0xAB0001FF};
    std::vector<u32> out;
    ASSERT_TRUE(decode_texture(memory, t, out));
    EXPECT_EQ(out, expected);
    ASSERT_TRUE(decode_texture_reference(memory, t, out));
    EXPECT_EQ(out, expected);
    TextureSnapshot snapshot;
    ASSERT_TRUE(snapshot_texture(memory, t, snapshot));
    ASSERT_TRUE(decode_snapshot(snapshot, out));
    EXPECT_EQ(out, expected);
}

// Each test runs in a process of its own, so the switch read once at the
// first decode sees this value.
TEST(TextureDecodeCheck, FastAndReferenceAgreeOnEveryFixture) {
    ASSERT_EQ(setenv("ZORVIK_CHECK_TEXTURE_DECODE", "1", 1), 0);
    kestle::GuestMemory memory(texture_ram_size);
    const std::vector<TextureState> textures = decoder_fixtures(memory);
    // The expected log line below repeats this number, so a new fixture means changing both.
    ASSERT_EQ(textures.size(), 25u);
    ::testing::internal::CaptureStdout();
    for (const TextureState& t : textures) {
        std::vector<u32> out;
        EXPECT_TRUE(decode_texture(memory, t, out));
    }
    const std::string log = ::testing::internal::GetCapturedStdout();
    // Compares all captured output, so any other line printed during the decodes fails the test
    // too.
    EXPECT_EQ(log, "[texture-check] 25 textures compared, 0 differed\n");
}

TEST(TextureDecodeSwitches, FreshBuffersDecodeTheSame) {
    // Set before anything in this test decodes, so all three paths run with it.
    ASSERT_EQ(setenv("ZORVIK_NO_BUFFER_REUSE", "1", 1), 0);
    kestle::GuestMemory memory(texture_ram_size);
    const std::vector<TextureState> textures = decoder_fixtures(memory);
    for (std::size_t i = 0; i < textures.size(); ++i) {
        std::vector<u32> fast, reference, from_snapshot;
        ASSERT_TRUE(decode_texture(memory, textures[i], fast));
        ASSERT_TRUE(decode_texture_reference(memory, textures[i], reference));
        TextureSnapshot snapshot;
        ASSERT_TRUE(snapshot_texture(memory, textures[i], snapshot));
        ASSERT_TRUE(decode_snapshot(snapshot, from_snapshot));
        // The reference result stands in for hand-computed pixels here, as the fixtures come
        // without expected values.
        EXPECT_EQ(fast, reference) << i;
        EXPECT_EQ(from_snapshot, reference) << i;
    }
}

}  // namespace
}  // namespace zorvik::gpu
