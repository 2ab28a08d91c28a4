/*
 * Checks the repainting of the button glyphs in one game texture and the small strip of pixels
 * captured from it. A 256 x 256 texture is recognised by the pixel classes of two of its rows;
 * decoding it then captures its top left corner, after repainting when the switch is on.
 * button_icons() copies that capture out and returns a number that grows when the content changes,
 * with 0 meaning none yet. The switch and the capture belong to the process, so the checks for 0
 * hold only where nothing was captured before them.
 */
#include "profiles/zorvik/gpu/ge/button_icons.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "profiles/zorvik/gpu/ge/texture_decode.h"
#include "tests/profiles/zorvik/gpu/ge/texture_fixtures.h"

namespace zorvik::gpu {
namespace {

using namespace testing;

// Rows 4 and 7 of the game's glyph texture as pixel classes.
constexpr std::string_view row4 =
    ".xoo##ooo##xxx...xo#oxxxxxo#xx...xoxxxx#xxxxxx...xoo#######oxx...#oooooxxooooooooox..#ooooo"
    "xxxxxoooooox.";
// Both rows cover columns 0 to 103, and every one of these has to match for the texture to be
// recognised.
constexpr std::string_view row7 =
    "xx#oxxxxxxxo#xx.xxxxxo###oxxxxx.xxxxx#oxo#xxxxx.xxx#oxxxxxo#xxx..ooooooxxooooooooox..oooooo"
    "xxxxxoooooox.";

constexpr u32 dark = 0xFF202020;       // 'x': sum 96
constexpr u32 mid = 0xFF909090;        // 'o': sum 432
constexpr u32 bright = 0xFFF0F0F0;     // '#': sum 720
constexpr u32 see_through = 0x10FFFFFF;  // alpha below 0x28

u32 pixel_of(char c) {
    switch (c) {
    case '.':
        return 0;
    case 'o':
        return mid;
    case '#':
        return bright;
    default:
        return dark;
    }
}

std::vector<u32> glyph_texture() {
    // Everything outside the two signature rows is opaque and dark, so a pixel that becomes
    // transparent or coloured can only come from the repaint.
    std::vector<u32> pixels(256 * 256, dark);
    for (u32 i = 0; i < row4.size(); ++i) {
        pixels[4 * 256 + i] = pixel_of(row4[i]);
        pixels[7 * 256 + i] = pixel_of(row7[i]);
    }
    pixels[9 * 256 + 7] = see_through;  // inside the first disc, off its glyph
    return pixels;
}

TextureState place(kestle::GuestMemory& memory, const std::vector<u32>& pixels) {
    std::vector<u8> bytes(pixels.size() * 4);
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    put(memory, texture_base, bytes);
    return texture_at(texture_base, 3, 256, 256);
}

std::array<u32, 1792> strip_of(const std::vector<u32>& pixels) {
    // The strip is 112 pixels wide and 16 high, 1,792 in all, and is packed without gaps: row y
    // starts at y * 112 here but at y * 256 in the texture.
    std::array<u32, 1792> strip{};
    for (u32 y = 0; y < 16; ++y) {
        for (u32 x = 0; x < 112; ++x) {
            strip[y * 112 + x] = pixels[y * 256 + x];
        }
    }
    return strip;
}

bool repainted_area(u32 row, u32 column) {
    // These are the boxes the repaint may touch, not the exact shapes. Each disc has a cell of 16
    // columns, of which the last, 15, 31 and so on, stays as it was.
    const bool disc = row >= 1 && row <= 15 && column <= 62 && column % 16 != 15;
    const bool label = row >= 4 && row <= 11 &&
                       ((column >= 67 && column <= 80) || (column >= 87 && column <= 100));
    return disc || label;
}

TEST(ButtonIcons, SwitchOffCapturesSwitchOnRepaints) {
    kestle::GuestMemory memory(texture_ram_size);
    const std::vector<u32> fixture = glyph_texture();
    const TextureState t = place(memory, fixture);

    std::array<u32, 1792> strip;
    // A fill value that no capture would produce shows whether the call wrote to the strip at all.
    strip.fill(0x12345678);
    EXPECT_EQ(button_icons(strip), 0u);
    EXPECT_EQ(strip[0], 0x12345678u) << "untouched before the first capture";

    std::vector<u32> out;
    set_xbox_button_icons(false);
    ASSERT_TRUE(decode_texture(memory, t, out));
    EXPECT_EQ(out, fixture);
    EXPECT_EQ(button_icons(strip), 1u);
    EXPECT_EQ(strip, strip_of(fixture));
    ASSERT_TRUE(decode_texture(memory, t, out));
    // Decoding the same content again must not raise the number, so a caller can compare numbers
    // to see whether its copy is still current.
    EXPECT_EQ(button_icons(strip), 1u) << "the same strip again";

    set_xbox_button_icons(true);
    ASSERT_TRUE(decode_texture(memory, t, out));
    // Red is in the lowest byte of a pixel: b, 0xFF2828BE, has red 0xBE with green and blue 0x28.
    constexpr u32 b = 0xFF2828BE, a = 0xFF328C28, y = 0xFF0096C8, x = 0xFFBE5A28;
    constexpr u32 ink = 0xFFFFFFFF, fill = 0xFFC3C3C3, label = 0xFF393939;
    struct Expect {
        u32 row;
        u32 column;
        u32 pixel;
    };
    // Discs are centred on row 8 and columns 7, 23, 39 and 55. A pixel is inside when dx * dx + dy
    // * dy is at most 42, and the corners of the box become 0. Letters are five columns wide with
    // the highest bit on the left: 0x1E is 11110, so B has ink at columns 5 to 8 of row 5 and the
    // disc colour at 9. The labels work the same way: 0x14 is 10100, setting columns 88 and 90.
    const Expect expected[] = {
        {8, 14, 0},      // 7 * 7 = 49 > 42: outside the disc
        {8, 13, b},      // 36: inside
        {1, 7, 0},       {2, 7, b},
        {4, 7, b},       // signature row, opaque
        {5, 5, ink},     {5, 9, b},   // B, top row 0x1E
        {9, 7, 0},       // the texture's own transparency
        {9, 5, ink},     {9, 9, ink}, {11, 9, b},
        {8, 20, a},      {8, 21, ink}, {8, 25, ink},  // A, bar 0x1F
        {11, 39, ink},   {11, 38, y},                 // Y, stem 0x04
        {5, 53, ink},    {5, 57, ink}, {5, 55, x},    // X, top row 0x11
        {4, 68, label},  {4, 69, fill}, {10, 72, label}, {11, 68, fill},  // L
        {4, 74, label},  {4, 77, label}, {4, 78, fill}, {4, 80, fill},    // B after L
        {8, 88, label},  {8, 89, fill}, {8, 90, label}, {8, 91, fill},    // R, row 0x14
        {8, 94, label},  {8, 96, fill}, {8, 98, label},                   // B after R
    };
    for (const Expect& e : expected) {
        EXPECT_EQ(out[e.row * 256 + e.column], e.pixel) << "row " << e.row << " column " << e.column;
    }
    for (u32 row = 0; row < 256; ++row) {
        for (u32 column = 0; column < 256; ++column) {
            if (!repainted_area(row, column)) {
                // ASSERT stops at the first wrong pixel; a misplaced repaint would otherwise print
                // thousands of failures.
                ASSERT_EQ(out[row * 256 + column], fixture[row * 256 + column])
                    << "row " << row << " column " << column;
            }
        }
    }
    // The strip is captured after the repaint, so it holds the new icons and counts as new
    // content.
    EXPECT_EQ(button_icons(strip), 2u);
    EXPECT_EQ(strip, strip_of(out));
}

TEST(ButtonIcons, OtherTexturesAreLeftAlone) {
    set_xbox_button_icons(true);
    std::vector<u32> near_miss = glyph_texture();
    // One differing pixel in the signature is enough to leave the whole texture alone.
    near_miss[7 * 256 + 103] = mid;  // last signature column: '.' expected
    const std::vector<u32> before = near_miss;
    apply_button_icons(256, 256, near_miss);
    EXPECT_EQ(near_miss, before);

    std::vector<u32> matching = glyph_texture();
    apply_button_icons(256, 128, matching);
    // The span is one pixel short of 256 * 256 = 65,536, so the size has to be checked against the
    // span as well as the dimensions given.
    apply_button_icons(256, 256, std::span<u32>(matching.data(), 65535));
    EXPECT_EQ(matching, glyph_texture());
    std::array<u32, 1792> strip{};
    EXPECT_EQ(button_icons(strip), 0u);
}

TEST(ButtonIcons, SnapshotDecodesOnAWorkerRepaintToo) {
    kestle::GuestMemory memory(texture_ram_size);
    const TextureState t = place(memory, glyph_texture());
    set_xbox_button_icons(true);
    std::vector<u32> direct;
    ASSERT_TRUE(decode_texture(memory, t, direct));
    TextureSnapshot snapshot;
    ASSERT_TRUE(snapshot_texture(memory, t, snapshot));
    std::vector<u32> decoded;
    std::thread worker([&] { decode_snapshot(snapshot, decoded); });
    worker.join();
    EXPECT_EQ(decoded, direct);
    // Without this check the test would also pass if neither path repainted, since both results
    // would then be equal.
    EXPECT_NE(decoded, glyph_texture());
}

// Own process: the switch is read once.
TEST(ButtonIconsSwitch, ReferenceDecodingSkipsTheStep) {
    // The variable has to be set before the first decode of the process, because later changes are
    // not seen.
    ASSERT_EQ(setenv("ZORVIK_NO_FAST_TEXTURE_DECODE", "1", 1), 0);
    kestle::GuestMemory memory(texture_ram_size);
    const std::vector<u32> fixture = glyph_texture();
    const TextureState t = place(memory, fixture);
    set_xbox_button_icons(true);
    std::vector<u32> out;
    ASSERT_TRUE(decode_texture(memory, t, out));
    EXPECT_EQ(out, fixture);
    std::array<u32, 1792> strip{};
    // Reference decoding leaves out the capture together with the repaint, although the switch is
    // on.
    EXPECT_EQ(button_icons(strip), 0u);
}

}  // namespace
}  // namespace zorvik::gpu
