// basis_universal: the transcoder's tables build, KTX2 support (with zstd
// supercompression) is compiled in, and malformed files are refused.
#include <basisu_transcoder.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(SmokeBasisUniversal, TranscoderInitialisesAndRefusesGarbage) {
  basist::basisu_transcoder_init();
  EXPECT_TRUE(basist::basisu_transcoder_supports_ktx2()) << "basis_universal: built without KTX2";
  EXPECT_TRUE(basist::basisu_transcoder_supports_ktx2_zstd()) << "basis_universal: built without zstd";

  std::vector<std::uint8_t> garbage(256);
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const auto size = static_cast<std::uint32_t>(garbage.size());

  basist::ktx2_transcoder ktx2;
  EXPECT_FALSE(ktx2.init(garbage.data(), size)) << "basis_universal: KTX2 accepted garbage";
  // A correct identifier over a nonsense header must still be refused, not read past the end.
  std::memcpy(garbage.data(), basist::g_ktx2_file_identifier, sizeof basist::g_ktx2_file_identifier);
  EXPECT_FALSE(ktx2.init(garbage.data(), size)) << "basis_universal: KTX2 accepted a bad header";
  EXPECT_FALSE(ktx2.init(garbage.data(), 16)) << "basis_universal: KTX2 accepted a truncated file";

  basist::basisu_transcoder basis;
  EXPECT_FALSE(basis.validate_header(garbage.data(), size)) << "basis_universal: .basis accepted garbage";
}

}  // namespace
