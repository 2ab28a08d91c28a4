#include "profiles/zorvik/savedata/save_protection.h"

#include <gtest/gtest.h>

#include "profiles/zorvik/savedata/param_sfo.h"
#include "tests/profiles/zorvik/savedata/save_test_support.h"

namespace zorvik::savedata {
namespace {

using test::hex_block;
using test::pattern_bytes;

const Block kKey = hex_block("00112233445566778899aabbccddeeff");
const Block kOtherKey = hex_block("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
const Block kRandom = hex_block("a1a2a3a4a5a6a7a8a9aaabacadaeafb0");
constexpr CryptMode kModes[] = {CryptMode::Mode1, CryptMode::Mode3, CryptMode::Mode5};

std::vector<std::uint8_t> padded(std::vector<std::uint8_t> data) {
    data.resize((data.size() + 15) / 16 * 16, 0);
    return data;
}

TEST(SaveProtection, FlagBytesAndHexConstants) {
    EXPECT_EQ(flags_for_mode(CryptMode::Mode1), 0x01);
    EXPECT_EQ(flags_for_mode(CryptMode::Mode3), 0x21);
    EXPECT_EQ(flags_for_mode(CryptMode::Mode5), 0x41);
    EXPECT_EQ(flags_for_mode(CryptMode(7)), 0x41);
    EXPECT_EQ(mode_from_flags(0x01), CryptMode::Mode1);
    EXPECT_EQ(mode_from_flags(0x21), CryptMode::Mode3);
    EXPECT_EQ(mode_from_flags(0x41), CryptMode::Mode5);
    for (const std::uint8_t other : {0x00, 0x02, 0x40, 0x42, 0x20, 0xFF}) EXPECT_EQ(mode_from_flags(other), std::nullopt);

    EXPECT_EQ(parse_hex_block("00112233445566778899AABBccddeeff"), kKey);
    EXPECT_EQ(parse_hex_block("00112233445566778899aabbccddeef"), std::nullopt);
    EXPECT_EQ(parse_hex_block("00112233445566778899aabbccddeefg"), std::nullopt);
    EXPECT_TRUE(is_zero(Block{}));
    EXPECT_FALSE(is_zero(hex_block("00000000000000000000000000000001")));
}

TEST(SaveProtection, EncryptedSizesAndRoundTripsInEveryMode) {
    struct Size {
        std::size_t plain;
        std::size_t stored;
    };
    for (const CryptMode mode : kModes) {
        for (const Size s : {Size{0, 16}, Size{1, 32}, Size{15, 32}, Size{16, 32}, Size{17, 48}, Size{1000, 1024}}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << ", " << s.plain << " bytes");
            const auto data = pattern_bytes(s.plain);
            const auto stored = encrypt_data(data, mode, kKey, kRandom);
            EXPECT_EQ(stored.size(), s.stored);
            const auto plain = decrypt_data(stored, mode, kKey);
            ASSERT_TRUE(plain);
            EXPECT_EQ(*plain, padded(data));
            if (s.plain >= 16) {
                // Enciphered, not copied; a wrong key or mode gives garbage of the same length.
                EXPECT_NE(std::vector<std::uint8_t>(stored.begin() + 16, stored.end()), padded(data));
                const CryptMode other = mode == CryptMode::Mode5 ? CryptMode::Mode3 : CryptMode::Mode5;
                const auto wrong = decrypt_data(stored, other, kKey);
                ASSERT_TRUE(wrong);
                EXPECT_EQ(wrong->size(), plain->size());
                EXPECT_NE(*wrong, *plain);
                if (mode != CryptMode::Mode1) {
                    const auto wrong_key = decrypt_data(stored, mode, kOtherKey);
                    ASSERT_TRUE(wrong_key);
                    EXPECT_NE(*wrong_key, *plain);
                }
            }
        }
    }
    EXPECT_EQ(decrypt_data(pattern_bytes(15), CryptMode::Mode5, kKey), std::nullopt);
    EXPECT_EQ(decrypt_data(pattern_bytes(16), CryptMode::Mode5, kKey), std::vector<std::uint8_t>{});
    // A fresh random block gives a different stored form of the same data.
    EXPECT_NE(encrypt_data(pattern_bytes(32), CryptMode::Mode5, kKey, kRandom),
              encrypt_data(pattern_bytes(32), CryptMode::Mode5, kKey, hex_block("01")));
}

TEST(SaveProtection, ModeOneIgnoresTheKeyAndTheOtherModesDoNot) {
    const auto data = pattern_bytes(100);
    const auto stored = encrypt_data(data, CryptMode::Mode1, kKey, kRandom);
    EXPECT_EQ(stored, encrypt_data(data, CryptMode::Mode1, std::nullopt, kRandom));
    EXPECT_EQ(decrypt_data(stored, CryptMode::Mode1, kKey), decrypt_data(stored, CryptMode::Mode1, std::nullopt));
    EXPECT_EQ(data_file_hash(stored, CryptMode::Mode1, kKey), data_file_hash(stored, CryptMode::Mode1, std::nullopt));
    for (const CryptMode mode : {CryptMode::Mode3, CryptMode::Mode5}) {
        EXPECT_NE(encrypt_data(data, mode, kKey, kRandom), encrypt_data(data, mode, std::nullopt, kRandom));
        EXPECT_NE(data_file_hash(stored, mode, kKey), data_file_hash(stored, mode, kOtherKey));
    }
    EXPECT_NE(data_file_hash(stored, CryptMode::Mode3, kKey), data_file_hash(stored, CryptMode::Mode5, kKey));
}

TEST(SaveProtection, ImpliedKeyIsTheKeyBehindAStoredHash) {
    for (const CryptMode mode : {CryptMode::Mode3, CryptMode::Mode5}) {
        for (const std::size_t size : {0u, 16u, 333u}) {
            const auto bytes = pattern_bytes(size, 9);
            for (const Block& key : {kKey, kOtherKey}) {
                EXPECT_EQ(implied_game_key(bytes, mode, data_file_hash(bytes, mode, key)), key)
                    << "mode " << int(mode) << ", " << size << " bytes";
            }
        }
    }
}

std::vector<std::uint8_t> save_param_sfo() {
    ParamSfo sfo;
    sfo.set_string("CATEGORY", "MS", 4);
    sfo.set_integer("PARENTAL_LEVEL", 1);
    sfo.set_string("SAVEDATA_DETAIL", "detail", 1024);
    sfo.set_string("SAVEDATA_DIRECTORY", "TQRZ04172", 64);
    sfo.set_binary("SAVEDATA_FILE_LIST", pattern_bytes(3168), 3168);
    sfo.set_binary("SAVEDATA_PARAMS", std::vector<std::uint8_t>(128, 0), 128);
    sfo.set_string("SAVEDATA_TITLE", "Slot", 128);
    sfo.set_string("TITLE", "Game", 128);
    return sfo.serialize();
}

TEST(SaveProtection, SignatureHoldsUntilAnyOneByteChanges) {
    constexpr std::uint64_t kOffset = 4528;
    for (const CryptMode mode : kModes) {
        SCOPED_TRACE(testing::Message() << "mode " << int(mode));
        auto file = save_param_sfo();
        sign_param_sfo(file, kOffset, mode);
        ASSERT_TRUE(verify_param_sfo(file, kOffset));
        EXPECT_EQ(file[kOffset], flags_for_mode(mode));
        for (std::size_t i = 32; i < 48; ++i) EXPECT_EQ(file[kOffset + i], 0x01);
        EXPECT_EQ(std::all_of(file.begin() + kOffset + 112, file.begin() + kOffset + 128, [](auto b) { return b == 0; }),
                  mode == CryptMode::Mode1);

        // Every byte for mode 5, the format the store writes; a spread of
        // bytes through every region of the file for the other two.
        const std::size_t step = mode == CryptMode::Mode5 ? 1 : 7;
        for (std::size_t i = 0; i < file.size(); i += step) {
            file[i] ^= 0x01;
            EXPECT_FALSE(verify_param_sfo(file, kOffset)) << "byte " << i;
            file[i] ^= 0x01;
        }
        EXPECT_FALSE(verify_param_sfo(std::span(file).first(kOffset + 127), kOffset));
        EXPECT_FALSE(verify_param_sfo(file, file.size()));
    }
    auto unsigned_file = save_param_sfo();
    EXPECT_FALSE(verify_param_sfo(unsigned_file, kOffset));  // flag byte 0
}

}  // namespace
}  // namespace zorvik::savedata
