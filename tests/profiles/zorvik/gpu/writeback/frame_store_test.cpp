// Storing the 480 x 272 write-back picture into guest frame buffers, and
// where a processor-drawn frame goes in a target.
#include "profiles/zorvik/gpu/writeback/frame_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace zorvik::gpu {
namespace {

constexpr u32 pixels = 480 * 272;

// The frame starts out filled with a known byte, so bytes the store leaves alone can be told from
// written ones.
std::vector<u8> stored(u32 stride, u32 format, const std::vector<u32>& picture, bool fast, u8 fill = 0xA5) {
    std::vector<u8> frame(frame_bytes(stride, format), fill);
    store_frame_pixels(frame.data(), stride, format, picture.data(), fast);
    return frame;
}

// The stride counts pixels, not bytes, and the value is put together low byte first. Formats other
// than 3, unknown ones included, are read as two bytes per pixel.
u32 value_at(const std::vector<u8>& frame, u32 stride, u32 format, u32 x, u32 y) {
    const u32 bpp = format == 3 ? 4 : 2;
    const std::size_t at = (std::size_t{y} * stride + x) * bpp;
    u32 v = 0;
    for (u32 i = 0; i < bpp; ++i) v |= u32{frame[at + i]} << (8 * i);
    return v;
}

// Colours have red in the low byte and alpha in the high one, and narrowing keeps the top bits of
// a channel. In format 2, 0x12345678 keeps the nibbles 7, 5, 3 and 1 from the low byte up, which
// pack to 0x1357. In format 1 the alpha 0x7F has its top bit clear, so 0x7FFFFFFF becomes 0x7FFF.
TEST(FrameStore, WhiteAndPureColoursInEachFormat) {
    const struct {
        u32 format;
        u32 colour;
        u32 value;
    } cases[] = {
        {0, 0xFFFFFFFF, 0xFFFF}, {1, 0xFFFFFFFF, 0xFFFF}, {2, 0xFFFFFFFF, 0xFFFF}, {3, 0xFFFFFFFF, 0xFFFFFFFF},
        {0, 0xFF0000FF, 0x001F}, {1, 0xFF0000FF, 0x801F}, {2, 0xFF0000FF, 0xF00F}, {3, 0xFF0000FF, 0xFF0000FF},
        {0, 0xFF00FF00, 0x07E0}, {1, 0xFF00FF00, 0x83E0}, {2, 0xFF00FF00, 0xF0F0}, {0, 0x00FF0000, 0xF800},
        {1, 0x00FF0000, 0x7C00}, {2, 0x00FF0000, 0x0F00}, {1, 0x7FFFFFFF, 0x7FFF}, {2, 0x12345678, 0x1357},
        {7, 0xFF0000FF, 0xF00F},  // an unknown format stores 4444
    };
    for (const auto& c : cases) {
        for (bool fast : {true, false}) {
            const std::vector<u8> frame = stored(512, c.format, std::vector<u32>(pixels, c.colour), fast);
            // The first and the last visible pixel: a wrong stride or a short loop would miss the
            // second.
            EXPECT_EQ(value_at(frame, 512, c.format, 0, 0), c.value) << c.format << " " << std::hex << c.colour;
            EXPECT_EQ(value_at(frame, 512, c.format, 479, 271), c.value) << c.format << " " << std::hex << c.colour;
        }
    }
}

TEST(FrameStore, A16BitFrameOfStride512KeepsTheBytesPastTheVisibleWidth) {
    for (bool fast : {true, false}) {
        const std::vector<u8> frame = stored(512, 0, std::vector<u32>(pixels, 0xFFFFFFFF), fast, 0x5A);
        for (u32 y = 0; y < 272; ++y) {
            // 512 pixels of two bytes make 1024 bytes a row, of which the 480 visible ones take
            // 960.
            const std::size_t row = std::size_t{y} * 1024;
            EXPECT_EQ(frame[row + 959], 0xFF);
            for (u32 b = 960; b < 1024; ++b) ASSERT_EQ(frame[row + b], 0x5A) << "row " << y << " byte " << b;
        }
    }
    // 272 rows of 2 or 4 bytes per pixel give the factors 544 and 1088.
    EXPECT_EQ(frame_bytes(512, 0), 544u * 512u);
    EXPECT_EQ(frame_bytes(512, 3), 1088u * 512u);
}

TEST(FrameStore, TheVectorPathAndThePlainLoopGiveTheSameBytes) {
    std::vector<u32> picture(pixels);
    // A fixed seed and wrapping 32-bit arithmetic give the same picture on each run, so a mismatch
    // can be repeated.
    u32 seed = 0x12345678;
    for (u32& p : picture) {
        seed = seed * 1664525u + 1013904223u;
        p = seed;
    }
    for (u32 format : {0u, 1u, 2u, 3u, 9u}) {
        // 480 leaves no gap between rows and 481 a gap of one pixel. Whole frames are compared, so
        // a path that writes into the gap differs from one that leaves the fill there.
        for (u32 stride : {480u, 481u, 512u, 768u, 1024u}) {
            EXPECT_EQ(stored(stride, format, picture, true), stored(stride, format, picture, false))
                << "format " << format << " stride " << stride;
        }
    }
    // Pixel by pixel against the channel rule: x, y as their own colour.
    const std::vector<u8> frame = stored(512, 1, picture, true);
    // The picture is packed at 480 pixels a row while the frame has a stride of 512, so the same
    // pixel has different indices in the two.
    const u32 p = picture[100 * 480 + 7];
    const u32 want = ((p >> 3) & 0x1F) | (((p >> 11) & 0x1F) << 5) | (((p >> 19) & 0x1F) << 10) | ((p >> 31) << 15);
    EXPECT_EQ(value_at(frame, 512, 1, 7, 100), want);
}

// Needs the switch unset, and a process in which the next test has not run: after that one the
// answer stays false.
TEST(FrameStore, TheVectorPathIsTheDefault) {
    EXPECT_TRUE(fast_frame_store());
}

// The second expectation comes after the variable is gone, so it holds only if the first answer
// was kept.
TEST(FrameStore, NoFastStoreSwitchIsReadOnce) {
    setenv("ZORVIK_NO_FAST_STORE", "", 1);  // set, whatever the value
    EXPECT_FALSE(fast_frame_store());
    unsetenv("ZORVIK_NO_FAST_STORE");
    EXPECT_FALSE(fast_frame_store());
}

TEST(FrameStore, UploadedFramesFillTheTargetOrGetBarsInFillAspect) {
    const UploadRect whole = upload_rect(960, 544, 2);
    EXPECT_FALSE(whole.bars);
    EXPECT_EQ(whole.x1, 960);
    EXPECT_EQ(whole.y1, 544);
    // Twice as wide as 480:272: bars left and right in fill, none otherwise.
    const UploadRect wide = upload_rect(1920, 544, 2);
    // At 544 rows the 480:272 shape is 960 wide, which leaves (1920 - 960) / 2 = 480 on either
    // side.
    EXPECT_TRUE(wide.bars);
    EXPECT_EQ(wide.x0, 480);
    EXPECT_EQ(wide.x1, 1440);
    EXPECT_EQ(wide.y0, 0);
    EXPECT_EQ(wide.y1, 544);
    for (u32 aspect : {0u, 1u}) {
        const UploadRect r = upload_rect(1920, 544, aspect);
        EXPECT_FALSE(r.bars);
        EXPECT_EQ(r.x0, 0);
        EXPECT_EQ(r.x1, 1920);
    }
    // Taller than 480:272: bars above and below.
    const UploadRect tall = upload_rect(480, 544, 2);
    // At 480 columns the picture is 272 high, so it starts at (544 - 272) / 2 = 136 and ends at
    // 408.
    EXPECT_TRUE(tall.bars);
    EXPECT_EQ(tall.x0, 0);
    EXPECT_EQ(tall.y0, 136);
    EXPECT_EQ(tall.y1, 408);
    // Within 0.1 % of the shape: no bars.
    EXPECT_FALSE(upload_rect(1281, 726, 2).bars);
}

}  // namespace
}  // namespace zorvik::gpu
