#pragma once

// The byte-wise stream cipher under which the game's data archive stores its
// directory and entries. A byte's cipher depends only on the key (the sector
// an entry starts at; 0 for the directory) and its offset in the entry, so
// any slice of an entry can be processed on its own.
//
// The generator constants and the substitution table are values of the
// game's data format. No file in this build holds them, so they are supplied
// at run time; until they are, only plain archives can be read.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace zorvik::mods::vrel {

struct CipherParameters {
    // Two multiplicative congruential generators, each below 65536.
    std::uint32_t multiplier_a = 0;
    std::uint32_t modulus_a = 0;
    std::uint32_t seed_a = 0;
    std::uint32_t multiplier_b = 0;
    std::uint32_t modulus_b = 0;
    std::uint32_t seed_b = 0;
    // A permutation of 0..255: deciphering maps a stored byte x to S[x].
    std::array<std::uint8_t, 256> table{};
};

// Installs (or, with none, removes) the process-wide parameters. Refused,
// returning false and changing nothing, when a modulus is not in 2..65535 or
// the table is not a permutation. Set while the mods layer starts, before
// any archive read.
bool set_cipher_parameters(const std::optional<CipherParameters>& parameters);
// Parameters are installed.
bool cipher_known();

// In place. Nothing changes when the archive is plain, the span is empty or
// no parameters are installed.
void decrypt(std::span<std::uint8_t> bytes, std::uint32_t key, std::uint64_t offset);
void encrypt(std::span<std::uint8_t> bytes, std::uint32_t key, std::uint64_t offset);
// Bytes stored under from_key become stored under to_key, in one pass.
void transcode(std::span<std::uint8_t> bytes, std::uint32_t from_key, std::uint32_t to_key, std::uint64_t offset);

// Entries whose plain bytes begin "~SCE" or "PSMF" are stored verbatim.
bool verbatim_magic(std::span<const std::uint8_t> bytes);

// The whole archive is stored plain: the cipher is off. False until set.
bool plain_archive();
void set_plain_archive(bool plain);

}  // namespace zorvik::mods::vrel
