// VFPU compares, conditional moves and representation changes of
// AllegrexContext: vcmp, vscmp/vsge/vslt, vcmovt/vcmovf, vf2h/vh2f and the
// packed-integer widenings.

#include <cstdint>

#include "runtime/cpu_context.h"
#include "runtime/vfpu_lane.h"

namespace kestle {

namespace {

using vfpu_detail::bits_of;
using vfpu_detail::float_of;

constexpr std::uint32_t sprefix = AllegrexContext::vfpu_ctrl_sprefix;
constexpr std::uint32_t tprefix = AllegrexContext::vfpu_ctrl_tprefix;
constexpr std::uint32_t cc_index = AllegrexContext::vfpu_ctrl_cc;

// The operand buffers hold four lanes, so the vector operations below test this first; any other
// size returns with registers and prefixes untouched.
bool valid_size(std::uint32_t n) { return n >= 1 && n <= 4; }

// Maps the run-time condition onto the template predicates. Only the low four bits count, so 16
// acts as 0 and the default case is exactly condition 15.
bool vcmp_lane(std::uint32_t cond, float s, float t) {
    using vfpu_detail::vcmp_predicate;
    switch (cond & 15u) {
    case 0: return vcmp_predicate<0>(s, t);
    case 1: return vcmp_predicate<1>(s, t);
    case 2: return vcmp_predicate<2>(s, t);
    case 3: return vcmp_predicate<3>(s, t);
    case 4: return vcmp_predicate<4>(s, t);
    case 5: return vcmp_predicate<5>(s, t);
    case 6: return vcmp_predicate<6>(s, t);
    case 7: return vcmp_predicate<7>(s, t);
    case 8: return vcmp_predicate<8>(s, t);
    case 9: return vcmp_predicate<9>(s, t);
    case 10: return vcmp_predicate<10>(s, t);
    case 11: return vcmp_predicate<11>(s, t);
    case 12: return vcmp_predicate<12>(s, t);
    case 13: return vcmp_predicate<13>(s, t);
    case 14: return vcmp_predicate<14>(s, t);
    default: return vcmp_predicate<15>(s, t);
    }
}

// Sign-magnitude bits as an ordered integer, for vscmp's unordered case.
std::int64_t sign_magnitude(float x) {
    const std::uint32_t bits = bits_of(x);
    // Both zeros map to 0, and 0xBF800000 (-1) maps to -0x3F800000, so negative values sort below
    // them.
    const std::int64_t magnitude = bits & 0x7FFFFFFFu;
    return (bits & 0x80000000u) ? -magnitude : magnitude;
}

// Gives -1, 0 or 1 from the sign of s - t. That difference is also NaN for two infinities of one
// sign, so bit order decides there: inf against inf gives 0, and 0x7FC00000 against inf gives 1.
float vscmp_lane(float s, float t) {
    const float diff = s - t;
    if (vfpu_detail::is_nan_bits(bits_of(diff))) {
        const std::int64_t m = sign_magnitude(s);
        const std::int64_t o = sign_magnitude(t);
        return m > o ? 1.0f : (m < o ? -1.0f : 0.0f);
    }
    return diff > 0.0f ? 1.0f : (diff < 0.0f ? -1.0f : 0.0f);
}

}  // namespace

void AllegrexContext::execute_vfpu_vcmp(std::uint32_t s, std::uint32_t t, std::uint32_t n,
                                        std::uint32_t cond) noexcept {
    if (!valid_size(n)) return;
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector_with_source_prefix(a, s, n, 0);
    read_vfpu_vector_with_source_prefix(b, t, n, 1);
    std::uint32_t lane_bits = 0;
    for (std::uint32_t i = 0; i < n; ++i)
        if (vcmp_lane(cond, a[i], b[i])) lane_bits |= 1u << i;
    // With n = 2 and only lane 0 passing, bits 0 and 4 are set, 1 and 5 are cleared, and 2 and 3
    // keep what they held before.
    vfpu_ctrl[cc_index] = vfpu_detail::merge_vcmp_result(vfpu_ctrl[cc_index], lane_bits, n);
    // No vector is written here, so the prefixes must be consumed explicitly or they would act on
    // the next operation too.
    eat_vfpu_prefixes();
}

// Kind 5 is vscmp, 6 is vsge and 7 is vslt. Results are floats written through the D prefix; the
// condition register is not touched.
void AllegrexContext::execute_vfpu_compare3(std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n,
                                            std::uint32_t kind) noexcept {
    if (!valid_size(n) || kind < 5 || kind > 7) return;
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector_with_source_prefix(a, s, n, 0);
    read_vfpu_vector_with_source_prefix(b, t, n, 1);
    const std::uint32_t sp = vfpu_ctrl[sprefix];
    const std::uint32_t tp = vfpu_ctrl[tprefix];
    float r[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::uint32_t i = 0; i < n; ++i) {
        // A swizzle past the operand reads as 0, which could still compare true: 0 >= 0 would give
        // 1 for vsge. Such a lane stays 0 instead.
        if (!vfpu_detail::prefix_lane_in_range(sp, i, n) || !vfpu_detail::prefix_lane_in_range(tp, i, n)) continue;
        // vslt is not the inverse of vsge: with a NaN on either side both give 0.
        const bool unordered = vfpu_detail::is_nan_bits(bits_of(a[i])) || vfpu_detail::is_nan_bits(bits_of(b[i]));
        switch (kind) {
        case 5: r[i] = vscmp_lane(a[i], b[i]); break;
        case 6: r[i] = !unordered && a[i] >= b[i] ? 1.0f : 0.0f; break;
        default: r[i] = !unordered && a[i] < b[i] ? 1.0f : 0.0f; break;
        }
    }
    write_vfpu_vector_with_destination_prefix(r, d, n);
}

void AllegrexContext::execute_vfpu_vcmov(std::uint32_t d, std::uint32_t s, std::uint32_t n, std::uint32_t imm,
                                         bool tf) noexcept {
    if (!valid_size(n)) return;
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector_with_source_prefix(a, s, n, 0);
    read_vfpu_vector_with_source_prefix(b, d, n, 1);
    vfpu_detail::vcmov_select(b, a, n, vfpu_ctrl[cc_index], imm, tf);
    // All n lanes go through the write even when none was moved, imm 7 included, so unmoved lanes
    // still take on the T prefix's changes and D's saturation.
    write_vfpu_vector_with_destination_prefix(b, d, n);
}

std::uint16_t AllegrexContext::vfpu_shrink_to_half_bits(float x) noexcept {
    const std::uint32_t bits = bits_of(x);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t e = (bits >> 23) & 0xFFu;
    const std::uint32_t mantissa = bits & 0x7FFFFFu;
    std::uint32_t h;
    if (e == 255) {
        // NaN keeps the low mantissa bits; the quiet bit is forced on.
        h = mantissa != 0 ? sign | 0x7E00u | (bits & 0x1FFu) : sign | 0x7C00u;
    } else if (e == 0 || e < 102) {
        // Below 2^-25 only the sign survives. Exponent 102 is not caught here, because it rounds
        // up to the smallest subnormal, 0x0001.
        h = sign;
    } else if (e > 142) {
        h = sign | 0x7C00u;
    } else if (e >= 113) {
        // Halves round up in magnitude.
        std::uint32_t m = (mantissa >> 13) + ((mantissa & 0x1FFFu) >= 0x1000u ? 1u : 0u);
        // Rebias from 127 to 15: 1.0 has e = 127, which gives 15 and the half 0x3C00.
        std::uint32_t he = e - 112;
        // Rounding can carry out of the ten mantissa bits. 65520 has mantissa 0x7FF000, which
        // rounds to 0x400, so the exponent goes from 30 to 31 and the result is infinity.
        if (m == 0x400u) {
            m = 0;
            ++he;
        }
        h = he >= 31 ? sign | 0x7C00u : sign | (he << 10) | m;
    } else {
        // Half subnormals.
        const std::uint32_t f = mantissa | 0x800000u;
        // e is 102 to 112 here, so k runs from 24 down to 14 and the shifts stay in range.
        const std::uint32_t k = 126 - e;
        const std::uint32_t m = (f >> k) + ((f & ((1u << k) - 1u)) >= (1u << (k - 1)) ? 1u : 0u);
        // A subnormal that rounds up to 0x400 has become the smallest normal half, whose exponent
        // field of 1 is that same bit.
        h = m >= 0x400u ? sign | 0x400u : sign | m;
    }
    return static_cast<std::uint16_t>(h);
}

std::uint32_t AllegrexContext::vfpu_expand_half_bits(std::uint16_t h) noexcept {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    const std::uint32_t e = (h >> 10) & 0x1Fu;
    std::uint32_t m = h & 0x3FFu;
    if (e == 0) {
        if (m == 0) return sign;
        // The subnormal is shifted up until its leading one reaches bit 10, lowering the exponent
        // each time. 0x0001 takes ten shifts, giving exponent 103 and 0x33800000, which is 2^-24.
        std::uint32_t x = 113;
        do {
            m <<= 1;
            --x;
        } while ((m & 0x400u) == 0);
        return sign | (((x << 10) | (m & 0x3FFu)) << 13);
    }
    // Unlike vfim.s, the mantissa of an infinity or NaN stays in the lowest
    // bits.
    if (e == 31) return sign | 0x7F800000u | m;
    return sign | ((e + 112) << 23) | (m << 13);
}

void AllegrexContext::execute_vfpu_vf2h(std::uint32_t d, std::uint32_t s, std::uint32_t n) noexcept {
    if (!valid_size(n)) return;
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector(a, s, n);
    // Four lanes are prefixed whatever n is, because halves are packed in pairs: with n = 1 the
    // upper half comes from lane 1, which is 0 unless the prefix changes it.
    apply_vfpu_source_prefix(a, 4, 0);
    float words[2] = {0.0f, 0.0f};
    words[0] = float_of(static_cast<std::uint32_t>(vfpu_shrink_to_half_bits(a[1])) << 16 |
                        vfpu_shrink_to_half_bits(a[0]));
    if (n > 2)
        words[1] = float_of(static_cast<std::uint32_t>(vfpu_shrink_to_half_bits(a[3])) << 16 |
                            vfpu_shrink_to_half_bits(a[2]));
    write_vfpu_vector_with_destination_prefix(words, d, n > 2 ? 2 : 1);
}

void AllegrexContext::execute_vfpu_vh2f(std::uint32_t d, std::uint32_t s, std::uint32_t n) noexcept {
    if (!valid_size(n)) return;
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The prefix acts on the packed words before they are split, so a negate bit flips the sign of
    // the upper half only.
    read_vfpu_vector_with_source_prefix(a, s, n, 0);
    float out[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const std::uint32_t lane0 = bits_of(a[0]);
    out[0] = float_of(vfpu_expand_half_bits(static_cast<std::uint16_t>(lane0)));
    out[1] = float_of(vfpu_expand_half_bits(static_cast<std::uint16_t>(lane0 >> 16)));
    if (n != 1) {
        const std::uint32_t lane1 = bits_of(a[1]);
        out[2] = float_of(vfpu_expand_half_bits(static_cast<std::uint16_t>(lane1)));
        out[3] = float_of(vfpu_expand_half_bits(static_cast<std::uint16_t>(lane1 >> 16)));
    }
    write_vfpu_vector_with_destination_prefix(out, d, n == 1 ? 2 : 4);
}

// Kinds 0 and 1 widen the four bytes of lane 0 whatever n is; kinds 2 and 3 widen the halfwords of
// at most two lanes. Kinds 0 and 2 are unsigned and leave bit 31 clear, so 0xFFFF becomes
// 0x7FFF8000 under kind 2.
void AllegrexContext::execute_vfpu_vx2i(std::uint32_t d, std::uint32_t s, std::uint32_t n,
                                        std::uint32_t kind) noexcept {
    if (!valid_size(n) || kind > 3) return;
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector_with_source_prefix(a, s, n, 0);
    std::uint32_t out[4] = {0, 0, 0, 0};
    std::uint32_t lanes = 4;
    if (kind <= 1) {
        const std::uint32_t x = bits_of(a[0]);
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint32_t byte = (x >> (8 * k)) & 0xFFu;
            // vuc2i spreads the byte over the word (0xFF -> 0x7FFFFFFF).
            out[k] = kind == 0 ? (byte * 0x01010101u) >> 1 : byte << 24;
        }
    } else {
        const std::uint32_t count = n < 2 ? n : 2;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t x = bits_of(a[i]);
            if (kind == 2) {
                out[2 * i] = (x & 0xFFFFu) << 15;
                out[2 * i + 1] = (x >> 16) << 15;
            } else {
                out[2 * i] = x << 16;
                out[2 * i + 1] = x & 0xFFFF0000u;
            }
        }
        lanes = n == 1 ? 2 : 4;
    }
    float result[4];
    for (std::uint32_t k = 0; k < 4; ++k) result[k] = float_of(out[k]);
    // The write treats lanes as floats: under saturation 1, 0x7FFFFFFF counts as a NaN and becomes
    // 0.
    write_vfpu_vector_with_destination_prefix(result, d, lanes);
}

}  // namespace kestle
