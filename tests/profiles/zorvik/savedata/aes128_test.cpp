/*
 * Checks the block cipher and the cmac built on it against published vectors. Blocks are tested in
 * both directions, and the cmac over prefixes of one message that end at different places in a
 * block.
 */
#include "profiles/zorvik/savedata/aes128.h"

#include <gtest/gtest.h>

#include "tests/profiles/zorvik/savedata/save_test_support.h"

namespace zorvik::savedata {
namespace {

using test::hex_block;
using test::hex_bytes;

TEST(Aes128, PublishedBlockVectorsBothWays) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        // The worked example and the AES-128 example vector of the standard.
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        // The four blocks of the ECB example under the same key as the CMAC vectors.
        {"2b7e151628aed2a6abf7158809cf4f3c", "6bc1bee22e409f96e93d7e117393172a", "3ad77bb40d7a3660a89ecaf32466ef97"},
        {"2b7e151628aed2a6abf7158809cf4f3c", "ae2d8a571e03ac9c9eb76fac45af8e51", "f5d3d58503b9699de785895a96fdbaaf"},
        {"2b7e151628aed2a6abf7158809cf4f3c", "30c81c46a35ce411e5fbc1191a0a52ef", "43b1cd7f598ece23881b00e3ed030688"},
        {"2b7e151628aed2a6abf7158809cf4f3c", "f69f2445df4f9b17ad2b417be66c3710", "7b0c785e27e8ad3f8223207104725dd4"},
    };
    for (const Case& c : cases) {
        const Aes128 aes(hex_block(c.key));
        // Each direction is compared with the published value. Encrypting and decrypting again
        // would also succeed if both directions shared the same mistake.
        EXPECT_EQ(aes.encrypt(hex_block(c.plain)), hex_block(c.cipher)) << c.plain;
        EXPECT_EQ(aes.decrypt(hex_block(c.cipher)), hex_block(c.plain)) << c.cipher;
    }
}

TEST(Aes128, CmacPublishedVectorsCoverEmptyWholeAndPartialLastBlocks) {
    const Aes128 aes(hex_block("2b7e151628aed2a6abf7158809cf4f3c"));
    // These 64 bytes are the four plaintext blocks of the test above, joined together.
    const auto message = hex_bytes(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    struct Case {
        std::size_t length;
        const char* tag;
    };
    const Case cases[] = {
        {0, "bb1d6929e95937287fa37d129b756746"},
        {16, "070a16b46b4d4144f79bdd9dd04a287c"},
        {40, "dfa66747de9ae63030ca32611497c827"},
        {64, "51f0bebf7e3b9d92fc49741779363cfe"},
    };
    // Each tag covers only the first bytes of the message. Lengths 16 and 64 end on a whole block,
    // 40 is two blocks and 8 bytes, and 0 has no block at all, so each way of treating the last
    // block is used.
    for (const Case& c : cases) {
        EXPECT_EQ(cmac(aes, std::span(message).first(c.length)), hex_block(c.tag)) << c.length << " bytes";
    }
}

}  // namespace
}  // namespace zorvik::savedata
