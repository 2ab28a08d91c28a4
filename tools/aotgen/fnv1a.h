#pragma once

#include <span>

#include "runtime/types.h"

namespace kestle::aotgen {

// 64-bit FNV-1a: the code hash by which the program matches an overlay
// library to the bytes the game loaded.
inline constexpr u64 kFnv1aOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr u64 kFnv1aPrime = 0x100000001b3ull;

constexpr u64 fnv1a64(std::span<const u8> bytes) {
    u64 hash = kFnv1aOffsetBasis;
    for (const u8 b : bytes) {
        hash ^= b;
        hash *= kFnv1aPrime;
    }
    return hash;
}

}  // namespace kestle::aotgen
