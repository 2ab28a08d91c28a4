#pragma once

// Compile-time FPU conversions of AllegrexContext and the helpers they share
// with the run-time form. Included from cpu_context.h; include that header
// instead.

#include <bit>
#include <cmath>
#include <cstdint>

#include "runtime/cpu_context.h"

namespace kestle {

namespace fpu_detail {

// Infinities and NaN never reach the rounding step: -inf saturates low,
// +inf and every NaN (either sign) saturate high.
inline bool special_word(float x, std::uint32_t& out) noexcept {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    if ((bits & 0x7F800000u) != 0x7F800000u) return false;
    out = (bits == 0xFF800000u) ? 0x80000000u : 0x7FFFFFFFu;
    return true;
}

}  // namespace fpu_detail

inline std::int32_t AllegrexContext::clamp_fpu_word(double v) noexcept {
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

inline double AllegrexContext::round_ties_to_even(double v) noexcept {
    if (!std::isfinite(v)) return v;
    const double f = std::floor(v);
    const double frac = v - f;
    if (frac < 0.5) return f;
    if (frac > 0.5) return f + 1.0;
    return (static_cast<std::int64_t>(f) % 2 == 0) ? f : f + 1.0;
}

template <std::uint32_t Mode>
inline std::uint32_t AllegrexContext::fpu_float_to_word_ct(float x) noexcept {
    static_assert(Mode <= 3, "fixed-mode conversions are round, trunc, ceil and floor");
    std::uint32_t special;
    if (fpu_detail::special_word(x, special)) return special;
    const double d = static_cast<double>(x);
    if constexpr (Mode == 1) {
        if (d <= -2147483648.0) return 0x80000000u;
        if (d >= 2147483647.0) return 0x7FFFFFFFu;
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(d));
    } else if constexpr (Mode == 0) {
        // round.w.s sends halves toward +infinity, unlike cvt.w.s.
        return static_cast<std::uint32_t>(clamp_fpu_word(std::floor(d + 0.5)));
    } else if constexpr (Mode == 2) {
        return static_cast<std::uint32_t>(clamp_fpu_word(std::ceil(d)));
    } else {
        return static_cast<std::uint32_t>(clamp_fpu_word(std::floor(d)));
    }
}

}  // namespace kestle
