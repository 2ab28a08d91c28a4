/*
 * Checks the archive entry cipher against a slow, separate model of its keystream, and checks that
 * its operations agree with one another: decrypt with encrypt, a split call with one call,
 * transcode with the two steps it joins. The cipher's parameters and the plain-archive switch are
 * set through free functions and stay in force until set again. The fixture therefore installs
 * synthetic parameters before each of its tests and clears them afterwards. The magic test needs
 * no parameters and runs without the fixture.
 */
#include "profiles/zorvik/mods/entry_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/profiles/zorvik/mods/archive_writer.h"

namespace vrel = zorvik::mods::vrel;
using vosk::testing::pattern_bytes;

namespace {

// Keystream byte by stepping the generators one word at a time from the
// seeds, the slow way the positioned cipher must agree with.
std::uint8_t stepped_keystream(const vrel::CipherParameters& p, std::uint32_t key, std::uint64_t offset) {
    // The high half of the key seeds one generator and the low half the other; a half that is zero
    // gives way to the default seed. Key 7 starts a from seed_a and b from 7, key 0x10000 starts a
    // from 1 and b from seed_b.
    std::uint64_t a = (key >> 16) ? key >> 16 : p.seed_a;
    std::uint64_t b = (key & 0xFFFF) ? key & 0xFFFF : p.seed_b;
    // The generators step once before the first word is used, so offset 0 already takes one step
    // and offset 38, in word 9, takes ten. The time grows with the offset, so this model is kept
    // to small ones.
    for (std::uint64_t w = 0; w <= offset / 4; ++w) {
        a = a * p.multiplier_a % p.modulus_a;
        b = b * p.multiplier_b % p.modulus_b;
    }
    // The low byte of the word comes first: offset 38 is byte 2 of its word, so the shift is 16
    // and the result is the low byte of a.
    const std::uint32_t word = static_cast<std::uint32_t>(a << 16 | b);
    return static_cast<std::uint8_t>(word >> (8 * (offset % 4)));
}

class EntryCipher : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown clears the parameters but not this switch, so it is put back here.
        vrel::set_plain_archive(false);
        ASSERT_TRUE(vrel::set_cipher_parameters(vosk::testing::synthetic_cipher()));
    }
    void TearDown() override { vrel::set_cipher_parameters(std::nullopt); }
};

// Both halves zero, one half zero either way round, and both halves set.
const std::uint32_t kKeys[] = {0, 7, 0x10000, 0xABCD1234, 0xFFFFFFFF};
// The first four start at each byte of a word; the last needs more than 32 bits.
const std::uint64_t kOffsets[] = {0, 1, 2, 3, 38, 4097, (std::uint64_t{1} << 40) + 3};

TEST_F(EntryCipher, MatchesTheSteppedGeneratorsAtAnyOffset) {
    const vrel::CipherParameters p = vosk::testing::synthetic_cipher();
    for (std::uint32_t key : {0u, 7u, 0x10000u, 0xABCD1234u}) {
        for (std::uint64_t offset : {0ull, 1ull, 38ull, 4097ull, 100003ull}) {
            std::vector<std::uint8_t> bytes = pattern_bytes(9, key ^ static_cast<std::uint32_t>(offset));
            const std::vector<std::uint8_t> stored = bytes;
            vrel::decrypt(bytes, key, offset);
            for (std::size_t j = 0; j < bytes.size(); ++j) {
                // The table is applied to the stored byte before the keystream is mixed in. Nine
                // bytes touch three words from any start, so word boundaries are crossed too.
                EXPECT_EQ(bytes[j], p.table[stored[j]] ^ stepped_keystream(p, key, offset + j))
                    << "key " << key << " offset " << offset + j;
            }
        }
    }
}

TEST_F(EntryCipher, EncryptAndDecryptUndoEachOther) {
    for (std::uint32_t key : kKeys) {
        for (std::uint64_t offset : kOffsets) {
            const std::vector<std::uint8_t> input = pattern_bytes(101, key + 1);
            std::vector<std::uint8_t> bytes = input;
            vrel::decrypt(bytes, key, offset);
            // Without this, a cipher that did nothing would pass the round trip.
            EXPECT_NE(bytes, input);
            vrel::encrypt(bytes, key, offset);
            EXPECT_EQ(bytes, input) << key << " " << offset;
            vrel::encrypt(bytes, key, offset);
            vrel::decrypt(bytes, key, offset);
            EXPECT_EQ(bytes, input) << key << " " << offset;
        }
    }
}

TEST_F(EntryCipher, ASplitCallEqualsOneCall) {
    const std::vector<std::uint8_t> input = pattern_bytes(100, 99);
    for (std::uint64_t base : {0ull, 5ull, 4094ull}) {
        std::vector<std::uint8_t> whole = input;
        vrel::decrypt(whole, 0x2345, base);
        for (std::size_t split : {1u, 2u, 3u, 38u, 39u, 97u}) {
            std::vector<std::uint8_t> parts = input;
            vrel::decrypt(std::span(parts).first(split), 0x2345, base);
            // The second part has to be given the position of its own first byte. Base 5 and split
            // 2 make it start at offset 7, the last byte of a word.
            vrel::decrypt(std::span(parts).subspan(split), 0x2345, base + split);
            EXPECT_EQ(parts, whole) << "base " << base << " split " << split;
        }
    }
}

TEST_F(EntryCipher, TranscodeEqualsDecryptThenEncrypt) {
    const std::vector<std::uint8_t> input = pattern_bytes(77, 5);
    for (std::uint64_t offset : kOffsets) {
        for (std::uint32_t from : kKeys) {
            for (std::uint32_t to : {0u, 3u, 0x10002u}) {
                std::vector<std::uint8_t> expected = input;
                vrel::decrypt(expected, from, offset);
                vrel::encrypt(expected, to, offset);
                std::vector<std::uint8_t> bytes = input;
                vrel::transcode(bytes, from, to, offset);
                EXPECT_EQ(bytes, expected) << from << " -> " << to << " at " << offset;
            }
            std::vector<std::uint8_t> same = input;
            vrel::transcode(same, from, from, offset);
            EXPECT_EQ(same, input);
        }
    }
}

TEST_F(EntryCipher, APlainArchiveOrUnknownParametersChangeNothing) {
    const std::vector<std::uint8_t> input = pattern_bytes(40, 1);
    auto all_unchanged = [&] {
        std::vector<std::uint8_t> bytes = input;
        vrel::decrypt(bytes, 9, 3);
        vrel::encrypt(bytes, 9, 5);
        vrel::encrypt(bytes, 0, 0);
        vrel::transcode(bytes, 1, 2, 7);
        return bytes == input;
    };
    // Run first with the cipher working, to show that these calls do change the bytes; otherwise
    // the two checks below would prove nothing.
    EXPECT_FALSE(all_unchanged());
    vrel::set_plain_archive(true);
    EXPECT_TRUE(vrel::plain_archive());
    EXPECT_TRUE(all_unchanged());
    vrel::set_plain_archive(false);
    vrel::set_cipher_parameters(std::nullopt);
    EXPECT_FALSE(vrel::cipher_known());
    EXPECT_TRUE(all_unchanged());
}

TEST_F(EntryCipher, RefusesParametersThatCannotBeACipher) {
    // Each copy breaks one condition. A repeated table byte leaves the table without an inverse, a
    // modulus of 1 turns every state into 0, and 65536 no longer fits in 16 bits.
    vrel::CipherParameters repeated = vosk::testing::synthetic_cipher();
    repeated.table[1] = repeated.table[0];
    vrel::CipherParameters no_modulus = vosk::testing::synthetic_cipher();
    no_modulus.modulus_b = 1;
    vrel::CipherParameters wide = vosk::testing::synthetic_cipher();
    wide.modulus_a = 65536;
    for (const auto& bad : {repeated, no_modulus, wide}) {
        EXPECT_FALSE(vrel::set_cipher_parameters(bad));
        EXPECT_TRUE(vrel::cipher_known());  // the installed values stay
    }
}

TEST(VerbatimMagic, OnlyTheTwoMagicsAtTheStart) {
    // The magic must be complete, in this letter case and at the very start; input shorter than
    // it, even empty, gives false.
    const struct {
        std::string bytes;
        bool verbatim;
    } cases[] = {
        {"~SC", false}, {"~SCE", true}, {"~SCE and more", true}, {"PSMF\0\0", true},
        {"psmf", false}, {"xPSMF", false}, {"SCE~", false}, {"", false},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(vrel::verbatim_magic(bytes), c.verbatim) << c.bytes;
    }
}

}  // namespace
