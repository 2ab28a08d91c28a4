/*
 * Deciphers, enciphers and re-keys archive bytes in place with a substitution table and an XOR
 * keystream. All three operations read one process-wide set of parameters, which
 * set_cipher_parameters checks and installs. A Keystream turns a key and a byte offset into 32-bit
 * words built from two generator states, so a slice that begins in mid-word comes out the same as
 * it would within a longer run. A separate flag for plain archives switches the operations off
 * even when parameters are installed.
 */
#include "profiles/zorvik/mods/entry_cipher.h"

#include <cstring>

namespace zorvik::mods::vrel {

namespace {

struct Installed {
    bool known = false;
    CipherParameters parameters;  // multipliers reduced by their moduli
    std::array<std::uint8_t, 256> inverse{};
    std::uint64_t reciprocal_a = 0;  // for remainders without a division
    std::uint64_t reciprocal_b = 0;
};

// a mod d for 32-bit a and d by one multiplication (Lemire's method): the
// generators step on every fourth byte, and a division there would dominate.
inline std::uint32_t fast_mod(std::uint32_t a, std::uint64_t reciprocal, std::uint32_t d) {
    // The product may wrap at 64 bits: what is left is the fractional part of a / d, and
    // multiplying it by d brings the remainder into the upper 64 bits.
    const std::uint64_t low = reciprocal * a;
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(low) * d) >> 64);
}

Installed& installed() {
    static Installed state;
    return state;
}

bool& plain_flag() {
    static bool plain = false;
    return plain;
}

// Squares the base once per exponent bit: exponent 5 (binary 101) multiplies in base and base^4.
std::uint32_t power_mod(std::uint64_t base, std::uint64_t exponent, std::uint32_t modulus) {
    std::uint64_t result = 1 % modulus;
    base %= modulus;
    while (exponent != 0) {
        if (exponent & 1) result = result * base % modulus;
        base = base * base % modulus;
        exponent >>= 1;
    }
    return static_cast<std::uint32_t>(result);
}

// The keystream of one key, positioned at any offset in logarithmic time:
// word w uses both generators stepped w + 1 times from their seeds.
class Keystream {
public:
    Keystream(const Installed& s, std::uint32_t key, std::uint64_t offset)
        : p_(s.parameters), ra_(s.reciprocal_a), rb_(s.reciprocal_b) {
        const CipherParameters& p = s.parameters;
        // A zero half would hold its generator at 0 for ever, so the installed seed takes its
        // place. Key 0x12 uses seed_a from the parameters and 0x12 for seed_b.
        const std::uint32_t seed_a = (key >> 16) != 0 ? key >> 16 : p.seed_a;
        const std::uint32_t seed_b = (key & 0xFFFF) != 0 ? key & 0xFFFF : p.seed_b;
        // Offset 10 lies in word 2, so both generators take 3 steps and reading starts at byte 2
        // of that word.
        const std::uint64_t steps = offset / 4 + 1;
        a_ = static_cast<std::uint32_t>(std::uint64_t{seed_a} * power_mod(p.multiplier_a, steps, p.modulus_a) %
                                        p.modulus_a);
        b_ = static_cast<std::uint32_t>(std::uint64_t{seed_b} * power_mod(p.multiplier_b, steps, p.modulus_b) %
                                        p.modulus_b);
        position_ = static_cast<unsigned>(offset % 4);
    }

    std::uint32_t word() const { return (a_ << 16) | b_; }
    unsigned position() const { return position_; }

    void next_word() {
        // State and multiplier are both below a modulus of at most 65535, so the product fits 32
        // bits.
        a_ = fast_mod(a_ * p_.multiplier_a, ra_, p_.modulus_a);
        b_ = fast_mod(b_ * p_.multiplier_b, rb_, p_.modulus_b);
        position_ = 0;
    }

private:
    const CipherParameters& p_;
    std::uint64_t ra_;
    std::uint64_t rb_;
    std::uint32_t a_ = 0;
    std::uint32_t b_ = 0;
    unsigned position_ = 0;
};

// Must be asked before a Keystream is made: without parameters the moduli are 0 and power_mod
// would divide by zero.
bool cipher_off(std::span<std::uint8_t> bytes) {
    return plain_flag() || bytes.empty() || !installed().known;
}

// Runs op(byte, keystream byte) over the span, one generator step per word.
template <typename Op>
void stream(std::span<std::uint8_t> bytes, std::uint32_t key, std::uint64_t offset, Op op) {
    Keystream ks(installed(), key, offset);
    std::size_t j = 0;
    while (j < bytes.size()) {
        const std::uint32_t word = ks.word();
        for (unsigned p = ks.position(); p < 4 && j < bytes.size(); ++p, ++j) {
            bytes[j] = op(bytes[j], static_cast<std::uint8_t>(word >> (8 * p)));
        }
        ks.next_word();
    }
}

}  // namespace

bool set_cipher_parameters(const std::optional<CipherParameters>& parameters) {
    Installed& state = installed();
    if (!parameters) {
        state = Installed{};
        return true;
    }
    const CipherParameters& p = *parameters;
    if (p.modulus_a < 2 || p.modulus_a > 0xFFFF || p.modulus_b < 2 || p.modulus_b > 0xFFFF) return false;
    std::array<bool, 256> seen{};
    std::array<std::uint8_t, 256> inverse{};
    for (unsigned x = 0; x < 256; ++x) {
        const std::uint8_t y = p.table[x];
        // 256 inputs without a repeated output cover every byte value, so this one test proves the
        // permutation and the inverse ends up complete.
        if (seen[y]) return false;
        seen[y] = true;
        inverse[y] = static_cast<std::uint8_t>(x);
    }
    state.parameters = p;
    state.parameters.multiplier_a %= p.modulus_a;
    state.parameters.multiplier_b %= p.modulus_b;
    state.inverse = inverse;
    // Gives 2^64 / modulus rounded up, as fast_mod expects, without needing 2^64 itself; modulus 2
    // gives 2^63.
    state.reciprocal_a = ~std::uint64_t{0} / p.modulus_a + 1;
    state.reciprocal_b = ~std::uint64_t{0} / p.modulus_b + 1;
    state.known = true;
    return true;
}

bool cipher_known() { return installed().known; }

void decrypt(std::span<std::uint8_t> bytes, std::uint32_t key, std::uint64_t offset) {
    if (cipher_off(bytes)) return;
    const auto& table = installed().parameters.table;
    stream(bytes, key, offset, [&](std::uint8_t b, std::uint8_t k) { return static_cast<std::uint8_t>(table[b] ^ k); });
}

void encrypt(std::span<std::uint8_t> bytes, std::uint32_t key, std::uint64_t offset) {
    if (cipher_off(bytes)) return;
    const auto& inverse = installed().inverse;
    // Undoes decrypt in reverse order: XOR first, then the inverse table, so table[inverse[b ^ k]]
    // ^ k returns b.
    stream(bytes, key, offset, [&](std::uint8_t b, std::uint8_t k) { return inverse[b ^ k]; });
}

void transcode(std::span<std::uint8_t> bytes, std::uint32_t from_key, std::uint32_t to_key, std::uint64_t offset) {
    if (cipher_off(bytes) || from_key == to_key) return;
    const Installed& state = installed();
    Keystream from(state, from_key, offset);
    Keystream to(state, to_key, offset);
    std::size_t j = 0;
    while (j < bytes.size()) {
        // Deciphering and then enciphering would XOR with both keystreams between the two table
        // look-ups, so the words are combined first. Both streams share the offset and so the
        // position in the word.
        const std::uint32_t word = from.word() ^ to.word();
        for (unsigned p = from.position(); p < 4 && j < bytes.size(); ++p, ++j) {
            bytes[j] = state.inverse[state.parameters.table[bytes[j]] ^ static_cast<std::uint8_t>(word >> (8 * p))];
        }
        from.next_word();
        to.next_word();
    }
}

bool verbatim_magic(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return false;
    return std::memcmp(bytes.data(), "~SCE", 4) == 0 || std::memcmp(bytes.data(), "PSMF", 4) == 0;
}

bool plain_archive() { return plain_flag(); }

void set_plain_archive(bool plain) { plain_flag() = plain; }

}  // namespace zorvik::mods::vrel
