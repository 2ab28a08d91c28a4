/*
 * Checks the bytes that bmp_file builds in memory and the way write_bmp puts them on disk. The
 * pixels of gradient encode their own position, so a swapped row or channel shows up as a wrong
 * number, and le16 and le32 read the header fields back. The disk test takes bmp_file as its
 * reference, so it relies on the layout tests above it. It also sets a fault hook that stays in
 * force until cleared, so each round has to remove it.
 */
#include "profiles/zorvik/gpu/writeback/bmp_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/atomic_file.h"
#include "tests/support/temp_folder.h"

namespace zorvik::gpu {
namespace {

// Goes from the highest byte down, so bytes 36 00 00 00 (hex) give 54. The cast to an unsigned
// byte keeps values from 0x80 up from being sign-extended where char is signed.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
}

std::uint32_t le16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) | (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 1])} << 8);
}

// Pixel (x, y) = (x, y, x + y, 255), red first.
std::vector<std::uint8_t> gradient(std::uint32_t width, std::uint32_t height) {
    // Widened before multiplying so the size is not computed in 32 bits. The channel casts below
    // wrap at 256: x = 479 is stored as 223.
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = std::uint8_t(x + y);
            p[3] = 255;
        }
    }
    return pixels;
}

TEST(BmpFile, HeaderSizesAndPaddedBottomUpRows) {
    struct Case {
        std::uint32_t width, height, row;
    };
    // 480 x 3 is already a multiple of four, while 481 x 3 = 1443 needs one byte of padding, 1 x 3
    // needs one and 2 x 3 needs two.
    for (const Case c : {Case{480, 272, 1440}, Case{481, 3, 1444}, Case{1, 1, 4}, Case{2, 2, 8}}) {
        SCOPED_TRACE(c.width);
        const std::vector<std::uint8_t> pixels = gradient(c.width, c.height);
        const std::string file = bmp_file(pixels.data(), c.width, c.height, false);
        EXPECT_EQ(bmp_row_bytes(c.width), c.row);
        // Fatal on a mismatch, because the reads below index the string up to this size.
        ASSERT_EQ(file.size(), 54u + std::size_t{c.row} * c.height);
        EXPECT_EQ(file.substr(0, 2), "BM");
        EXPECT_EQ(le32(file, 2), file.size());
        EXPECT_EQ(le32(file, 6), 0u);
        EXPECT_EQ(le32(file, 10), 54u);
        EXPECT_EQ(le32(file, 14), 40u);
        EXPECT_EQ(le32(file, 18), c.width);
        // A positive height in a BMP header means the rows run from the bottom up, which the loop
        // below relies on.
        EXPECT_EQ(le32(file, 22), c.height);
        EXPECT_EQ(le16(file, 26), 1u);
        EXPECT_EQ(le16(file, 28), 24u);
        EXPECT_EQ(le32(file, 30), 0u);
        // The image size may be 0 for uncompressed rows; readers take the rows.
        for (std::size_t i = 34; i < 54; ++i) EXPECT_EQ(file[i], 0) << i;
        for (std::uint32_t y = 0; y < c.height; ++y) {
            // Image row y is stored as file row height - 1 - y, blue first.
            const std::size_t row = 54 + std::size_t{c.height - 1 - y} * c.row;
            // The last pixel borders the padding, so a wrong row length shifts it.
            const std::uint32_t x = c.width - 1;
            EXPECT_EQ(std::uint8_t(file[row + x * 3]), std::uint8_t(x + y));
            EXPECT_EQ(std::uint8_t(file[row + x * 3 + 1]), std::uint8_t(y));
            EXPECT_EQ(std::uint8_t(file[row + x * 3 + 2]), std::uint8_t(x));
            for (std::uint32_t pad = c.width * 3; pad < c.row; ++pad) EXPECT_EQ(file[row + pad], 0);
        }
    }
    // 54 + 1440 x 272 = 391734.
    EXPECT_EQ(bmp_file(gradient(480, 272).data(), 480, 272, false).size(), 391734u);
}

TEST(BmpFile, BlueFirstSourcesKeepTheirColours) {
    const std::uint8_t red_first[4] = {10, 20, 30, 255};
    const std::uint8_t blue_first[4] = {30, 20, 10, 255};
    EXPECT_EQ(bmp_file(red_first, 1, 1, false), bmp_file(blue_first, 1, 1, true));
    const std::string file = bmp_file(red_first, 1, 1, false);
    EXPECT_EQ(std::uint8_t(file[54]), 30);  // blue
    EXPECT_EQ(std::uint8_t(file[56]), 10);  // red
}

TEST(WriteBmp, WritesThroughATemporaryNameAndKeepsTheOldFileOnFailure) {
    vosk::testing::TempFolder folder("bmp-writer");
    const std::filesystem::path path = folder.path() / "frame_1.bmp";
    const std::vector<std::uint8_t> pixels = gradient(4, 2);
    ASSERT_TRUE(write_bmp(path, pixels.data(), 4, 2, false));
    EXPECT_EQ(vosk::testing::read_test_file(path), bmp_file(pixels.data(), 4, 2, false));

    for (const char* step : {"write", "sync", "close", "rename"}) {
        SCOPED_TRACE(step);
        // Returning false fails the step named here and lets the others go ahead.
        vosk::platform::set_atomic_write_fault(
            [step](std::string_view s, const std::filesystem::path&) { return s != step; });
        // Another size than the file already there, so a replaced or half-written file could not
        // compare equal.
        const std::vector<std::uint8_t> other = gradient(8, 8);
        EXPECT_FALSE(write_bmp(path, other.data(), 8, 8, false));
        // Cleared before the next round and before the last check, which must fail because of its
        // absent folder and not because of the hook.
        vosk::platform::set_atomic_write_fault({});
        EXPECT_EQ(vosk::testing::read_test_file(path), bmp_file(pixels.data(), 4, 2, false));
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++files;
        EXPECT_EQ(files, 1u);  // no temporary left behind
    }
    EXPECT_FALSE(write_bmp(folder.path() / "missing" / "x.bmp", pixels.data(), 4, 2, false));
}

}  // namespace
}  // namespace zorvik::gpu
