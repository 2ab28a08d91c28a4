// stb: a PNG written by stb_image_write decodes back to the same pixels
// through stb_image (both implementations come from Debian's libstb).
#include <stb_image.h>
#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Write callback: context is the vector passed to stbi_write_png_to_func. Adding at the end keeps
// the result right however many pieces the data arrives in.
void append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

struct StbiDeleter {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

TEST(SmokeStb, PngRoundTripKeepsEveryPixel) {
  // Odd sizes and a stride wider than a row catch row-padding mistakes.
  constexpr int kWidth = 7, kHeight = 5, kChannels = 4, kStride = kWidth * kChannels + 4;
  // A stride of 32 over 5 rows makes 160 bytes. The last 4 bytes of a row keep 0xEE, so padding
  // taken for pixels would show up in the comparison.
  std::vector<std::uint8_t> pixels(kStride * kHeight, 0xEE);
  // Values wrap at 256: x 6, y 4, channel 3 gives 186 + 68 + 177 = 431, stored as 175.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < kChannels; ++c)
        pixels[y * kStride + x * kChannels + c] = static_cast<std::uint8_t>(x * 31 + y * 17 + c * 59);

  std::vector<std::uint8_t> png;
  ASSERT_NE(stbi_write_png_to_func(append, &png, kWidth, kHeight, kChannels, pixels.data(), kStride), 0)
      << "stb_image_write: stbi_write_png_to_func failed";
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');

  int w = 0, h = 0, channels = 0;
  // The final 0 asks for the file's own channel count, so the check below proves that alpha was
  // written.
  std::unique_ptr<stbi_uc, StbiDeleter> decoded(
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 0));
  ASSERT_TRUE(decoded) << "stb_image: " << stbi_failure_reason();
  ASSERT_EQ(w, kWidth);
  ASSERT_EQ(h, kHeight);
  ASSERT_EQ(channels, kChannels);
  // Decoded rows are packed at 28 bytes while the source steps by 32, so pixel (0, 1) starts at
  // byte 28 in one and 32 in the other.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < kChannels; ++c)
        ASSERT_EQ(decoded.get()[(y * kWidth + x) * kChannels + c], pixels[y * kStride + x * kChannels + c])
            << "stb_image: pixel (" << x << ", " << y << ") channel " << c;
}

TEST(SmokeStb, GarbageIsRefusedWithAReason) {
  // Starts like a PNG, but the fifth signature byte is 0 instead of 0x0D.
  const std::uint8_t garbage[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3, 4, 5, 6, 7};
  int w = 0, h = 0, channels = 0;
  stbi_uc* decoded = stbi_load_from_memory(garbage, sizeof garbage, &w, &h, &channels, 0);
  EXPECT_EQ(decoded, nullptr);
  stbi_image_free(decoded);
  EXPECT_NE(stbi_failure_reason(), nullptr);
}

}  // namespace
