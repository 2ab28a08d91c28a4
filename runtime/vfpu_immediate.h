#pragma once

#include <cstdint>

namespace kestle {

// The VFPU's own half decoding for vfim.s, shared by the interpreter and the
// translator (which folds it into a constant): a NaN keeps its mantissa at
// the top of the float mantissa (vh2f keeps it at the bottom).
constexpr std::uint32_t vfim_half_to_float_bits(std::uint32_t h) {
    const std::uint32_t sign = (h & 0x8000u) << 16;
    const std::uint32_t e = (h >> 10) & 0x1Fu;
    std::uint32_t m = h & 0x3FFu;
    if (e == 31) return sign | 0x7F800000u | (m << 13);
    if (e != 0) return sign | ((e + 112) << 23) | (m << 13);
    if (m == 0) return sign;
    std::uint32_t k = 0;
    do {
        m <<= 1;
        ++k;
    } while ((m & 0x400u) == 0);
    return sign | ((113 - k) << 23) | ((m & 0x3FFu) << 13);
}

}  // namespace kestle
