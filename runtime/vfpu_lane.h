#pragma once

// Per-lane VFPU steps shared by the run-time operations and their
// compile-time forms, so both give the same bits. Pure functions on values;
// no context.

#include <bit>
#include <cmath>
#include <cstdint>

namespace kestle::vfpu_detail {

inline std::uint32_t bits_of(float x) noexcept { return std::bit_cast<std::uint32_t>(x); }
inline float float_of(std::uint32_t bits) noexcept { return std::bit_cast<float>(bits); }

inline bool is_nan_bits(std::uint32_t bits) noexcept { return (bits & 0x7FFFFFFFu) > 0x7F800000u; }
inline bool is_inf_bits(std::uint32_t bits) noexcept { return (bits & 0x7FFFFFFFu) == 0x7F800000u; }

// Which NaN a product or sum of two NaNs gives depends on operand order,
// and the compiler may swap the operands of a commutative operation. These
// steps pin the order the host would use unswapped (the first operand's NaN,
// else the second's, quieted), so the interpreter and translated code agree
// bit for bit. A NaN made from numbers (inf - inf, 0 * inf) stays the host's.
inline float pick_nan(float a, float b, float r) noexcept {
    if (is_nan_bits(bits_of(a))) return float_of(bits_of(a) | 0x00400000u);
    if (is_nan_bits(bits_of(b))) return float_of(bits_of(b) | 0x00400000u);
    return r;
}
// The NaN test is on the result alone (r != r) and branches away, so the
// common case keeps one host operation on the dependency chain.
inline float mul(float a, float b) noexcept {
    const float r = a * b;
    if (r != r) [[unlikely]] return pick_nan(a, b, r);
    return r;
}
inline float add(float a, float b) noexcept {
    const float r = a + b;
    if (r != r) [[unlikely]] return pick_nan(a, b, r);
    return r;
}

// The FPU's mul.s: as mul, except that infinity times zero (either signs)
// gives the guest's positive default NaN where the host's is negative. A
// NaN product of two numbers can only be that case.
inline float fpu_mul(float a, float b) noexcept {
    const float r = a * b;
    if (r != r) [[unlikely]] {
        if (is_nan_bits(bits_of(a)) || is_nan_bits(bits_of(b))) return pick_nan(a, b, r);
        return float_of(0x7FC00000u);
    }
    return r;
}

// mul.s and then add.s of its product (first or second operand of the sum).
// A NaN product always gives a NaN sum, so one test on the sum covers both;
// only then are the two steps redone one by one for their NaN rules.
// When the pair overwrites the register of the first factor (Overwrites-
// Factor) or of the other addend (OverwritesOther), the redo reads a copy of
// it that the compiler cannot tell from the original, so the common path
// multiplies and adds in place (x86 arithmetic overwrites an operand)
// instead of copying the results back into the registers the loop keeps. A
// value whose register the code keeps anyway needs no copy.
template <bool ProductFirst, bool OverwritesFactor = true, bool OverwritesOther = true>
[[gnu::always_inline]] inline void fpu_mul_add(float a, float b, float other, float& product, float& sum) noexcept {
    float a_kept = a;
    float other_kept = other;
#if defined(__SSE__)
    if constexpr (OverwritesFactor) asm("" : "+x"(a_kept));
    if constexpr (OverwritesOther) asm("" : "+x"(other_kept));
#endif
    const float p = a * b;
    const float s = ProductFirst ? p + other : other + p;
    if (s != s) [[unlikely]] {
        const float q = fpu_mul(a_kept, b);
        const float t = ProductFirst ? add(q, other_kept) : add(other_kept, q);
        product = q;
        sum = t;
        return;
    }
    product = p;
    sum = s;
}

// Source-prefix constants, indexed by absolute*4 + swizzle:
// 0, 1, 2, 1/2, 3, 1/3, 1/4, 1/6.
inline constexpr std::uint32_t prefix_constant_bits[8] = {
    0x00000000u, 0x3F800000u, 0x40000000u, 0x3F000000u,
    0x40400000u, 0x3EAAAAABu, 0x3E800000u, 0x3E2AAAABu,
};

// One lane of a source prefix, on bit patterns so NaN payloads survive.
// src holds the unprefixed operand, zero at and above n.
inline float source_prefix_lane(std::uint32_t prefix, std::uint32_t lane, const float* src,
                                std::uint32_t n) noexcept {
    const std::uint32_t swizzle = (prefix >> (2 * lane)) & 3u;
    const bool absolute = (prefix >> (8 + lane)) & 1u;
    const bool constant = (prefix >> (12 + lane)) & 1u;
    const bool negate = (prefix >> (16 + lane)) & 1u;
    std::uint32_t bits;
    if (constant) {
        bits = prefix_constant_bits[(absolute ? 4u : 0u) + swizzle];
    } else {
        bits = swizzle < n ? bits_of(src[swizzle]) : 0u;
        if (absolute) bits &= 0x7FFFFFFFu;
    }
    if (negate) bits ^= 0x80000000u;
    return float_of(bits);
}

// Destination saturation: 1 clamps to [0, 1], 3 to [-1, 1], and every NaN
// becomes the lower bound. The NaN test comes first: the host's fmax quiets
// a signalling NaN instead of dropping it, and fmin would then pick 1.
inline float saturate_lane(float x, std::uint32_t saturation) noexcept {
    if (saturation == 1) return x != x ? 0.0f : std::fmin(1.0f, std::fmax(0.0f, x));
    if (saturation == 3) return x != x ? -1.0f : std::fmin(1.0f, std::fmax(-1.0f, x));
    return x;
}

inline bool lane_masked(std::uint32_t dprefix, std::uint32_t lane) noexcept { return (dprefix >> (8 + lane)) & 1u; }
inline std::uint32_t lane_saturation(std::uint32_t dprefix, std::uint32_t lane) noexcept {
    return (dprefix >> (2 * lane)) & 3u;
}

// Whether a lane of a source prefix reads a real operand lane: a constant,
// or a swizzle inside the operand's n lanes.
inline bool prefix_lane_in_range(std::uint32_t prefix, std::uint32_t lane, std::uint32_t n) noexcept {
    return ((prefix >> (12 + lane)) & 1u) != 0 || ((prefix >> (2 * lane)) & 3u) < n;
}


// One predicate per vcmp condition; ordered comparisons are false on NaN.
template <std::uint32_t Cond>
inline bool vcmp_predicate(float s, float t) noexcept {
    static_assert(Cond <= 15, "vcmp has 16 conditions");
    const std::uint32_t sb = bits_of(s);
    if constexpr (Cond == 0) return false;                                      // FL
    else if constexpr (Cond == 1) return s == t;                                // EQ
    else if constexpr (Cond == 2) return s < t;                                 // LT
    else if constexpr (Cond == 3) return s <= t;                                // LE
    else if constexpr (Cond == 4) return true;                                  // TR
    else if constexpr (Cond == 5) return !(s == t);                             // NE
    else if constexpr (Cond == 6) return s >= t;                                // GE
    else if constexpr (Cond == 7) return s > t;                                 // GT
    else if constexpr (Cond == 8) return s == 0.0f;                             // EZ
    else if constexpr (Cond == 9) return is_nan_bits(sb);                       // EN
    else if constexpr (Cond == 10) return is_inf_bits(sb);                      // EI
    else if constexpr (Cond == 11) return is_nan_bits(sb) || is_inf_bits(sb);   // ES
    else if constexpr (Cond == 12) return !(s == 0.0f);                         // NZ
    else if constexpr (Cond == 13) return !is_nan_bits(sb);                     // NN
    else if constexpr (Cond == 14) return !is_inf_bits(sb);                     // NI
    else return !(is_nan_bits(sb) || is_inf_bits(sb));                          // NS
}

// Lanes at or above n keep their condition bits; any (bit 4) and all
// (bit 5) are always rewritten.
inline std::uint32_t merge_vcmp_result(std::uint32_t cc, std::uint32_t lane_bits, std::uint32_t n) noexcept {
    const std::uint32_t lane_mask = (1u << n) - 1u;
    const std::uint32_t any = (lane_bits & lane_mask) != 0 ? 1u : 0u;
    const std::uint32_t all = (lane_bits & lane_mask) == lane_mask ? 1u : 0u;
    const std::uint32_t mask = lane_mask | 0x30u;
    const std::uint32_t result = lane_bits | (any << 4) | (all << 5);
    return (result & mask) | (cc & ~mask);
}

// vcmovt moves where the condition bit is 1, vcmovf where it is 0; imm 0-5
// tests one bit for all lanes, 6 tests each lane's own bit, 7 moves nothing.
inline void vcmov_select(float* dst, const float* src, std::uint32_t n, std::uint32_t cc, std::uint32_t imm,
                         bool tf) noexcept {
    const std::uint32_t want = tf ? 0u : 1u;
    if (imm <= 5) {
        if (((cc >> imm) & 1u) == want)
            for (std::uint32_t i = 0; i < n; ++i) dst[i] = src[i];
    } else if (imm == 6) {
        for (std::uint32_t i = 0; i < n; ++i)
            if (((cc >> i) & 1u) == want) dst[i] = src[i];
    }
}

}  // namespace kestle::vfpu_detail
