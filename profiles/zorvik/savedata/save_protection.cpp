/*
 * Encrypts and hashes save data, with the keys and masks that mode_parameters picks for each mode.
 * encrypt_data puts a 16-byte header before the data, and both it and decrypt_data pass that
 * header to apply_keystream, which derives the stream from it. All hashes go through masked_cmac;
 * data_file_hash can mix in the game key as a last step, which implied_game_key undoes.
 * sign_param_sfo and verify_param_sfo depend on one order: the mode's own hash is made first and
 * the mode 1 hash covers it.
 */
#include "profiles/zorvik/savedata/save_protection.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "profiles/zorvik/savedata/save_format_constants.h"

namespace zorvik::savedata {
namespace {

// A malformed constant throws on the first use of its table, instead of letting saves be written
// with a wrong key.
Block must_parse(const char* text) {
    const auto block = parse_hex_block(text);
    if (!block) throw std::logic_error("bad save format constant");
    return *block;
}

// Built once, on first use, and kept until the program ends, so the pointers handed out by
// mode_parameters stay valid.
const std::array<Aes128, 9>& cipher_keys() {
    static const std::array<Aes128, 9> keys = {
        Aes128(must_parse(format::kCipherKeys[0])), Aes128(must_parse(format::kCipherKeys[1])),
        Aes128(must_parse(format::kCipherKeys[2])), Aes128(must_parse(format::kCipherKeys[3])),
        Aes128(must_parse(format::kCipherKeys[4])), Aes128(must_parse(format::kCipherKeys[5])),
        Aes128(must_parse(format::kCipherKeys[6])), Aes128(must_parse(format::kCipherKeys[7])),
        Aes128(must_parse(format::kCipherKeys[8])),
    };
    return keys;
}

const std::array<Block, 6>& masks() {
    static const std::array<Block, 6> values = {
        must_parse(format::kMasks[0]), must_parse(format::kMasks[1]), must_parse(format::kMasks[2]),
        must_parse(format::kMasks[3]), must_parse(format::kMasks[4]), must_parse(format::kMasks[5]),
    };
    return values;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Mode 1 never uses a game key, whatever the caller passes.
std::optional<Block> effective_key(CryptMode mode, const std::optional<Block>& key) {
    if (mode == CryptMode::Mode1) return std::nullopt;
    return key;
}

// Steps one and two of the keyed hash: the CMAC, then the mode's mask.
Block masked_cmac(const ModeParameters& parameters, std::span<const std::uint8_t> bytes) {
    Block h = cmac(*parameters.hash_key, bytes);
    if (parameters.hash_mask) h = xor_blocks(h, *parameters.hash_mask);
    return h;
}

// The layout within these bytes, as signing and verifying use it: the flags at 0, the mode 1 hash
// at 16 to 31, a fill of 0x01 at 32 to 47, and the hash of mode 3 or 5 at 112 to 127.
constexpr std::uint64_t kParamsSize = 128;

}  // namespace

std::optional<Block> parse_hex_block(std::string_view text) {
    if (text.size() != 32) return std::nullopt;
    Block block{};
    for (std::size_t i = 0; i < 16; ++i) {
        const int high = hex_digit(text[2 * i]);
        const int low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The first digit is the high half: "92" gives 9 << 4 | 2, which is 0x92.
        block[i] = std::uint8_t(high << 4 | low);
    }
    return block;
}

// An absent mask means that its step is skipped, as in mode 1. kMasks lists each seed mask before
// the header mask, but the fourth and fifth values here take them the other way round, hence m[2]
// before m[1].
ModeParameters mode_parameters(CryptMode mode) {
    const auto& k = cipher_keys();
    switch (mode) {
        case CryptMode::Mode1:
            return {&k[0], std::nullopt, &k[1], std::nullopt, std::nullopt, &k[6]};
        case CryptMode::Mode3: {
            const auto& m = masks();
            return {&k[2], m[0], &k[3], m[2], m[1], &k[7]};
        }
        default: {
            const auto& m = masks();
            return {&k[4], m[3], &k[5], m[5], m[4], &k[8]};
        }
    }
}

std::uint8_t flags_for_mode(CryptMode mode) {
    switch (mode) {
        case CryptMode::Mode1: return 0x01;
        case CryptMode::Mode3: return 0x21;
        default: return 0x41;
    }
}

std::optional<CryptMode> mode_from_flags(std::uint8_t flags) {
    switch (flags) {
        case 0x01: return CryptMode::Mode1;
        case 0x21: return CryptMode::Mode3;
        case 0x41: return CryptMode::Mode5;
        // A flags byte of 0 also ends here, so callers that accept unprotected saves must test for
        // it first.
        default: return std::nullopt;
    }
}

bool is_zero(const Block& block) {
    return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; });
}

Block xor_blocks(const Block& a, const Block& b) {
    Block out;
    for (std::size_t i = 0; i < 16; ++i) out[i] = std::uint8_t(a[i] ^ b[i]);
    return out;
}

Block data_file_hash(std::span<const std::uint8_t> bytes, CryptMode mode, const std::optional<Block>& key) {
    const ModeParameters parameters = mode_parameters(mode);
    Block h = masked_cmac(parameters, bytes);
    if (const auto k = effective_key(mode, key)) h = parameters.hash_key->encrypt(xor_blocks(h, *k));
    return h;
}

// The hash was encrypt(masked CMAC ^ key), so decrypting it and removing the same masked CMAC
// leaves the key. This holds only for a hash made with a key in mode 3 or 5; other input still
// yields a block, with no sign of failure.
Block implied_game_key(std::span<const std::uint8_t> bytes, CryptMode mode, const Block& stored) {
    const ModeParameters parameters = mode_parameters(mode);
    return xor_blocks(parameters.hash_key->decrypt(stored), masked_cmac(parameters, bytes));
}

Block param_sfo_hash(std::span<const std::uint8_t> file, CryptMode mode) {
    return masked_cmac(mode_parameters(mode), file);
}

// Works in place and is its own inverse, because the stream is only XORed in: the same header,
// mode and key both encrypt and decrypt.
void apply_keystream(std::span<std::uint8_t> bytes, const Block& header, CryptMode mode,
                     const std::optional<Block>& key) {
    const ModeParameters parameters = mode_parameters(mode);
    Block b = header;
    if (const auto k = effective_key(mode, key)) b = xor_blocks(b, *k);
    if (parameters.header_mask) b = xor_blocks(b, *parameters.header_mask);
    Block seed = parameters.header_key->decrypt(b);
    if (parameters.seed_mask) seed = xor_blocks(seed, *parameters.seed_mask);

    // Each pad is the decrypted counter block XORed with the counter block before it, zeros for
    // the first. The number n starts at 1 and replaces the seed's last four bytes, lowest byte
    // first. For 20 bytes, n = 1 covers bytes 0 to 15, n = 2 covers 16 to 19, and the loop ends.
    Block previous{};
    for (std::uint64_t n = 1; 16 * (n - 1) < bytes.size(); ++n) {
        Block counter = seed;
        counter[12] = std::uint8_t(n);
        counter[13] = std::uint8_t(n >> 8);
        counter[14] = std::uint8_t(n >> 16);
        counter[15] = std::uint8_t(n >> 24);
        const Block pad = xor_blocks(parameters.stream_key->decrypt(counter), previous);
        const std::size_t begin = std::size_t(16 * (n - 1));
        const std::size_t end = std::min<std::size_t>(begin + 16, bytes.size());
        for (std::size_t i = begin; i < end; ++i) bytes[i] ^= pad[i - begin];
        previous = counter;
    }
}

std::vector<std::uint8_t> encrypt_data(std::span<const std::uint8_t> bytes, CryptMode mode,
                                       const std::optional<Block>& key, const Block& random) {
    const ModeParameters parameters = mode_parameters(mode);
    Block r = random;
    // The counter overwrites these four bytes of the seed anyway, so only the first twelve random
    // bytes count.
    std::fill(r.begin() + 12, r.end(), std::uint8_t{0});
    if (parameters.seed_mask) r = xor_blocks(r, *parameters.seed_mask);
    Block header = parameters.header_key->encrypt(r);
    if (parameters.header_mask) header = xor_blocks(header, *parameters.header_mask);

    // Rounds up to whole blocks: 20 bytes become 32, and 48 with the header. The true length is
    // not stored, so decrypting returns the 12 padding zeros too. Empty input gives the header
    // alone.
    const std::size_t padded = (bytes.size() + 15) / 16 * 16;
    std::vector<std::uint8_t> out(16 + padded, 0);
    std::copy(header.begin(), header.end(), out.begin());
    std::copy(bytes.begin(), bytes.end(), out.begin() + 16);
    apply_keystream(std::span(out).subspan(16), header, mode, key);
    return out;
}

// None only when the header is incomplete. A wrong key is not noticed here: it gives other bytes
// of the same length.
std::optional<std::vector<std::uint8_t>> decrypt_data(std::span<const std::uint8_t> bytes, CryptMode mode,
                                                      const std::optional<Block>& key) {
    if (bytes.size() < 16) return std::nullopt;
    Block header;
    std::copy_n(bytes.begin(), 16, header.begin());
    std::vector<std::uint8_t> plain(bytes.begin() + 16, bytes.end());
    apply_keystream(plain, header, mode, key);
    return plain;
}

// The file must already hold 128 bytes at offset; whatever was in them is replaced.
void sign_param_sfo(std::vector<std::uint8_t>& file, std::uint64_t offset, CryptMode mode) {
    const auto params = file.begin() + std::ptrdiff_t(offset);
    std::fill(params, params + kParamsSize, std::uint8_t{0});
    std::fill(params + 32, params + 48, std::uint8_t{0x01});
    params[0] = flags_for_mode(mode);
    // This hash is taken while both hash fields are still zero, and must be stored before the mode
    // 1 hash below, which covers it.
    if (mode != CryptMode::Mode1) {
        const Block h = param_sfo_hash(file, mode);
        std::copy(h.begin(), h.end(), params + 112);
    }
    const Block h1 = param_sfo_hash(file, CryptMode::Mode1);
    std::copy(h1.begin(), h1.end(), params + 16);
}

bool verify_param_sfo(std::span<const std::uint8_t> file, std::uint64_t offset) {
    // The first test keeps the subtraction from wrapping around when offset lies past the end.
    if (offset > file.size() || file.size() - offset < kParamsSize) return false;
    const auto mode = mode_from_flags(file[offset]);
    if (!mode) return false;

    std::vector<std::uint8_t> copy(file.begin(), file.end());
    const auto params = copy.begin() + std::ptrdiff_t(offset);
    // Undoes signing in reverse: only the mode 1 field is cleared at first, since that hash was
    // made with the other one in place.
    std::fill(params + 16, params + 32, std::uint8_t{0});
    const Block h1 = param_sfo_hash(copy, CryptMode::Mode1);
    if (!std::equal(h1.begin(), h1.end(), file.begin() + std::ptrdiff_t(offset) + 16)) return false;
    if (*mode == CryptMode::Mode1) return true;

    // The mode 1 field stays zero in the copy, so the bytes are again those that the mode's own
    // hash was made over.
    std::fill(params + 112, params + 128, std::uint8_t{0});
    const Block h = param_sfo_hash(copy, *mode);
    return std::equal(h.begin(), h.end(), file.begin() + std::ptrdiff_t(offset) + 112);
}

}  // namespace zorvik::savedata
