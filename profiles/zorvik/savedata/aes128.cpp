/*
 * Encrypts and decrypts 16-byte blocks with AES-128 and computes CMAC tags, using lookup tables
 * built at compile time. The constructor expands the key into eleven round keys; encrypt takes
 * them first to last and decrypt last to first, passing one state block through the helpers in
 * place. cmac needs only encrypt, both for its two subkeys and for chaining the message.
 */
#include "profiles/zorvik/savedata/aes128.h"

#include <algorithm>
#include <cstddef>

namespace zorvik::savedata {
namespace {

// Doubling in GF(2^8): a bit shifted out at the top is folded back in as 0x1B, so 0x80 becomes
// 0x1B while 0x57 simply becomes 0xAE.
constexpr std::uint8_t xtime(std::uint8_t value) {
    return std::uint8_t((value << 1) ^ ((value & 0x80) ? 0x1B : 0x00));
}

// Shift and add, where adding is XOR: `a` doubles at each step and goes into the product where `b`
// has a bit set. 0x57 times 3 is 0x57 ^ 0xAE = 0xF9.
constexpr std::uint8_t gf_multiply(std::uint8_t a, std::uint8_t b) {
    std::uint8_t product = 0;
    while (b != 0) {
        if (b & 1) product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr std::uint8_t rotl8(std::uint8_t value, int shift) {
    return std::uint8_t((value << shift) | (value >> (8 - shift)));
}

// The two undo each other: inverse[forward[x]] is x. The key expansion uses forward as well, even
// for a key that only decrypts.
struct SubstitutionTables {
    std::array<std::uint8_t, 256> forward{};
    std::array<std::uint8_t, 256> inverse{};
};

// The S-box from its definition (the multiplicative inverse in GF(2^8)
// followed by the affine map), so no hand-typed table can hold a typo.
constexpr SubstitutionTables make_tables() {
    SubstitutionTables tables;
    for (int x = 0; x < 256; ++x) {
        // x^254 is the inverse (x^255 = 1), and 0 maps to 0; square and
        // multiply keeps the compile-time evaluation short.
        std::uint8_t inverse = 1;
        std::uint8_t power = std::uint8_t(x);
        // 254 has all bits but the lowest set, so the squares x^2, x^4 up to x^128 are multiplied
        // together, and 2 + 4 + ... + 128 = 254.
        for (int e = 254; e != 0; e >>= 1) {
            if (e & 1) inverse = gf_multiply(inverse, power);
            power = gf_multiply(power, power);
        }
        if (x == 0) inverse = 0;
        // For x = 1 the inverse is 1, the rotations combine to 0x1F, and 0x1F ^ 0x63 gives 0x7C.
        const std::uint8_t s = std::uint8_t(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^ rotl8(inverse, 3) ^
                                            rotl8(inverse, 4) ^ 0x63);
        tables.forward[std::size_t(x)] = s;
        tables.inverse[s] = std::uint8_t(x);
    }
    return tables;
}

constexpr SubstitutionTables kTables = make_tables();

// Products by the MixColumns coefficients, looked up rather than computed.
struct ProductTables {
    std::array<std::array<std::uint8_t, 256>, 6> by{};  // 2, 3, 9, 11, 13, 14
};

constexpr ProductTables make_products() {
    // The order fixes the indices that mix_columns and inverse_mix_columns use, so by[2] must stay
    // the products by 9.
    constexpr std::uint8_t kFactors[6] = {2, 3, 9, 11, 13, 14};
    ProductTables tables;
    for (std::size_t f = 0; f < 6; ++f) {
        for (int x = 0; x < 256; ++x) tables.by[f][std::size_t(x)] = gf_multiply(std::uint8_t(x), kFactors[f]);
    }
    return tables;
}

constexpr ProductTables kProducts = make_products();
constexpr int kRounds = 10;

// XOR undoes itself, so both directions share this step. `key` must point at 16 readable bytes.
void add_round_key(Block& state, const std::uint8_t* key) {
    for (std::size_t i = 0; i < 16; ++i) state[i] ^= key[i];
}

// The state is column-major: byte 4c + r is row r of column c.
void shift_rows(Block& s, bool inverse) {
    Block out;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            // Row r moves left by r columns, or right for the inverse. Adding 4 keeps the left
            // side of % from going negative: column 0 of row 3 comes from (0 - 3 + 4) % 4 = 1.
            const int from = inverse ? (c - r + 4) % 4 : (c + r) % 4;
            out[std::size_t(4 * c + r)] = s[std::size_t(4 * from + r)];
        }
    }
    s = out;
}

void mix_columns(Block& s) {
    const auto& x2 = kProducts.by[0];
    const auto& x3 = kProducts.by[1];
    for (std::size_t c = 0; c < 16; c += 4) {
        // The column is saved first, because each new byte mixes all four old ones.
        const std::uint8_t a0 = s[c], a1 = s[c + 1], a2 = s[c + 2], a3 = s[c + 3];
        s[c] = std::uint8_t(x2[a0] ^ x3[a1] ^ a2 ^ a3);
        s[c + 1] = std::uint8_t(a0 ^ x2[a1] ^ x3[a2] ^ a3);
        s[c + 2] = std::uint8_t(a0 ^ a1 ^ x2[a2] ^ x3[a3]);
        s[c + 3] = std::uint8_t(x3[a0] ^ a1 ^ a2 ^ x2[a3]);
    }
}

// Multiplies by the inverse of the matrix in mix_columns, so it exactly undoes that step.
void inverse_mix_columns(Block& s) {
    const auto& x9 = kProducts.by[2];
    const auto& x11 = kProducts.by[3];
    const auto& x13 = kProducts.by[4];
    const auto& x14 = kProducts.by[5];
    for (std::size_t c = 0; c < 16; c += 4) {
        const std::uint8_t a0 = s[c], a1 = s[c + 1], a2 = s[c + 2], a3 = s[c + 3];
        s[c] = std::uint8_t(x14[a0] ^ x11[a1] ^ x13[a2] ^ x9[a3]);
        s[c + 1] = std::uint8_t(x9[a0] ^ x14[a1] ^ x11[a2] ^ x13[a3]);
        s[c + 2] = std::uint8_t(x13[a0] ^ x9[a1] ^ x14[a2] ^ x11[a3]);
        s[c + 3] = std::uint8_t(x11[a0] ^ x13[a1] ^ x9[a2] ^ x14[a3]);
    }
}

void sub_bytes(Block& s, const std::array<std::uint8_t, 256>& table) {
    for (auto& byte : s) byte = table[byte];
}

}  // namespace

Aes128::Aes128(const Block& key) {
    std::copy(key.begin(), key.end(), round_keys_.begin());
    std::uint8_t round_constant = 1;
    // Each new 4-byte word is the word 16 bytes back XORed with the word just before it, which is
    // altered first at the start of every round key.
    for (std::size_t i = 16; i < round_keys_.size(); i += 4) {
        std::uint8_t word[4] = {round_keys_[i - 4], round_keys_[i - 3], round_keys_[i - 2], round_keys_[i - 1]};
        if (i % 16 == 0) {
            // Kept because word[0] is overwritten before the rotation by one byte needs it for the
            // last place. This branch runs ten times, with the constant going 1, 2, 4 up to 0x80,
            // then 0x1B and 0x36.
            const std::uint8_t first = word[0];
            word[0] = std::uint8_t(kTables.forward[word[1]] ^ round_constant);
            word[1] = kTables.forward[word[2]];
            word[2] = kTables.forward[word[3]];
            word[3] = kTables.forward[first];
            round_constant = xtime(round_constant);
        }
        for (std::size_t j = 0; j < 4; ++j) round_keys_[i + j] = std::uint8_t(round_keys_[i + j - 16] ^ word[j]);
    }
}

Block Aes128::encrypt(const Block& block) const {
    Block state = block;
    add_round_key(state, round_keys_.data());
    for (int round = 1; round <= kRounds; ++round) {
        sub_bytes(state, kTables.forward);
        shift_rows(state, false);
        // AES leaves the column mix out of the last round; decrypt matches this by starting with a
        // key and no inverse mix.
        if (round != kRounds) mix_columns(state);
        add_round_key(state, round_keys_.data() + 16 * round);
    }
    return state;
}

Block Aes128::decrypt(const Block& block) const {
    Block state = block;
    add_round_key(state, round_keys_.data() + 16 * kRounds);
    // Shifting rows only moves bytes and the substitution treats each alone, so those two may
    // swap. The key must come off before the inverse mix, since encrypt mixes first and adds the
    // key afterwards. Round 0 is the bare key added before any mixing, hence no inverse mix there.
    for (int round = kRounds - 1; round >= 0; --round) {
        shift_rows(state, true);
        sub_bytes(state, kTables.inverse);
        add_round_key(state, round_keys_.data() + 16 * round);
        if (round != 0) inverse_mix_columns(state);
    }
    return state;
}

namespace {

// Doubling in GF(2^128), most significant bit first, with the constant 0x87.
Block double_block(const Block& block) {
    Block out;
    for (std::size_t i = 0; i < 16; ++i) {
        // Byte 0 is the most significant, so each byte takes in the top bit of the one after it.
        const std::uint8_t carry = i + 1 < 16 ? std::uint8_t(block[i + 1] >> 7) : 0;
        out[i] = std::uint8_t((block[i] << 1) | carry);
    }
    // The bit lost at the top returns as 0x87 in the last byte: 0x80 followed by fifteen zeros
    // becomes fifteen zeros and 0x87.
    if (block[0] & 0x80) out[15] ^= 0x87;
    return out;
}

}  // namespace

Block cmac(const Aes128& cipher, std::span<const std::uint8_t> bytes) {
    // k1 goes into a last block that is full and k2 into one that was padded, so a padded message
    // and a full one with the same bytes get different tags.
    const Block k1 = double_block(cipher.encrypt(Block{}));
    const Block k2 = double_block(k1);

    // 16 bytes make one block, 17 make two and 40 make three.
    const std::size_t blocks = bytes.empty() ? 1 : (bytes.size() + 15) / 16;
    const bool last_complete = !bytes.empty() && bytes.size() % 16 == 0;
    Block chain{};
    for (std::size_t n = 0; n + 1 < blocks; ++n) {
        for (std::size_t i = 0; i < 16; ++i) chain[i] ^= bytes[16 * n + i];
        chain = cipher.encrypt(chain);
    }
    Block last{};
    const std::size_t tail = bytes.size() - 16 * (blocks - 1);
    std::copy_n(bytes.begin() + std::ptrdiff_t(16 * (blocks - 1)), tail, last.begin());
    // With 40 bytes the tail is 8 and the marker goes to last[8]; the rest stays zero. A full tail
    // of 16 skips this, so the index stays inside the block.
    if (!last_complete) last[tail] = 0x80;
    const Block& subkey = last_complete ? k1 : k2;
    for (std::size_t i = 0; i < 16; ++i) chain[i] ^= std::uint8_t(last[i] ^ subkey[i]);
    return cipher.encrypt(chain);
}

}  // namespace zorvik::savedata
