#pragma once

// AES-128 (FIPS-197) one block at a time, and AES-CMAC (RFC 4493) over it.
// The save protection is built from nothing else.

#include <array>
#include <cstdint>
#include <span>

namespace zorvik::savedata {

using Block = std::array<std::uint8_t, 16>;

// One expanded key. Block operations never change the object, so a single
// instance may serve every thread at once.
class Aes128 {
public:
    explicit Aes128(const Block& key);

    Block encrypt(const Block& block) const;
    Block decrypt(const Block& block) const;

private:
    std::array<std::uint8_t, 176> round_keys_{};
};

// The 16-byte tag of the bytes; an empty message counts as one incomplete block.
Block cmac(const Aes128& cipher, std::span<const std::uint8_t> bytes);

}  // namespace zorvik::savedata
