#pragma once

// The protection of keyed saves: the three modes and their flag bytes, the
// data-file cipher, the keyed data-file hash, the game key implied by a
// stored hash, and the signature of PARAM.SFO. Pure functions of their
// arguments; the constant table is built once and then only read.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "profiles/zorvik/savedata/aes128.h"

namespace zorvik::savedata {

enum class CryptMode : std::uint8_t { Mode1 = 1, Mode3 = 3, Mode5 = 5 };

// Which constants a mode uses; a mode value other than 1 and 3 takes mode 5's.
struct ModeParameters {
    const Aes128* hash_key = nullptr;
    std::optional<Block> hash_mask;
    const Aes128* header_key = nullptr;
    std::optional<Block> header_mask;
    std::optional<Block> seed_mask;
    const Aes128* stream_key = nullptr;
};

ModeParameters mode_parameters(CryptMode mode);

// 32 hexadecimal digits of either case, high digit first; none otherwise.
std::optional<Block> parse_hex_block(std::string_view text);

std::uint8_t flags_for_mode(CryptMode mode);
std::optional<CryptMode> mode_from_flags(std::uint8_t flags);
// Sixteen zero bytes count as no key.
bool is_zero(const Block& block);
Block xor_blocks(const Block& a, const Block& b);

// The hash a save keeps for its data file; mode 1 ignores the key.
Block data_file_hash(std::span<const std::uint8_t> bytes, CryptMode mode, const std::optional<Block>& key);
// The key with which data_file_hash(bytes, mode, key) gives the stored hash.
Block implied_game_key(std::span<const std::uint8_t> bytes, CryptMode mode, const Block& stored);

// The stored form: a 16-byte header and the data padded with zeros to a
// multiple of 16, enciphered. The random block must be fresh for every write.
std::vector<std::uint8_t> encrypt_data(std::span<const std::uint8_t> bytes, CryptMode mode,
                                       const std::optional<Block>& key, const Block& random);
// None for fewer than 16 bytes. A wrong key or mode gives garbage of the
// right length; only the hashes tell.
std::optional<std::vector<std::uint8_t>> decrypt_data(std::span<const std::uint8_t> bytes, CryptMode mode,
                                                      const std::optional<Block>& key);

// Fills the 128-byte SAVEDATA_PARAMS value at offset of a serialized
// PARAM.SFO; the caller guarantees offset + 128 lies inside the file.
void sign_param_sfo(std::vector<std::uint8_t>& file, std::uint64_t offset, CryptMode mode);
bool verify_param_sfo(std::span<const std::uint8_t> file, std::uint64_t offset);

Block param_sfo_hash(std::span<const std::uint8_t> file, CryptMode mode);
// Encryption and decryption are the same operation.
void apply_keystream(std::span<std::uint8_t> bytes, const Block& header, CryptMode mode,
                     const std::optional<Block>& key);

}  // namespace zorvik::savedata
