// VFPU vector operations of AllegrexContext whose semantics go beyond one
// lane-by-lane formula. Several of them get their hardware behaviour by
// rewriting a prefix register for one application and restoring it, so the
// guest's own absolute, constant and negate bits keep acting.

#include <cmath>
#include <cstdint>

#include "runtime/cpu_context.h"
#include "runtime/vfpu_lane.h"

namespace kestle {

namespace {

using vfpu_detail::bits_of;
using vfpu_detail::float_of;

constexpr std::uint32_t sprefix = AllegrexContext::vfpu_ctrl_sprefix;
constexpr std::uint32_t tprefix = AllegrexContext::vfpu_ctrl_tprefix;
constexpr std::uint32_t dprefix = AllegrexContext::vfpu_ctrl_dprefix;

// Quarter turns to radians, as the hardware's single-precision constant.
constexpr float quarter_turn = 1.5707964f;  // 0x3FC90FDB

bool valid_size(std::uint32_t n) { return n >= 1 && n <= 4; }

// The interpreter's dot product starts from +0, so an all -0 sum is +0.
// vdot uses the NaN-pinned steps that its compile-time form shares.
float dot4_from_zero(const float* a, const float* b) {
    using vfpu_detail::add;
    using vfpu_detail::mul;
    return add(add(add(add(mul(a[0], b[0]), 0.0f), mul(a[1], b[1])), mul(a[2], b[2])), mul(a[3], b[3]));
}

float dot4(const float* a, const float* b) {
    using vfpu_detail::add;
    using vfpu_detail::mul;
    return add(add(add(mul(a[0], b[0]), mul(a[1], b[1])), mul(a[2], b[2])), mul(a[3], b[3]));
}

}  // namespace

void AllegrexContext::execute_vfpu_vdot(std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n) noexcept {
    if (!valid_size(n)) return;
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector(a, s, n);
    read_vfpu_vector(b, t, n);
    apply_vfpu_source_prefix(a, 4, 0);
    apply_vfpu_source_prefix(b, 4, 1);
    const float x = dot4_from_zero(a, b);
    write_vfpu_vector_with_destination_prefix(&x, d, 1);
}

void AllegrexContext::execute_vfpu_vscl(std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n) noexcept {
    if (!valid_size(n)) return;
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector_with_source_prefix(a, s, n, 0);
    float b[4] = {float_of(vfpu_scalar_bits(t)), 0.0f, 0.0f, 0.0f};
    const std::uint32_t saved_t = vfpu_ctrl[tprefix];
    vfpu_ctrl[tprefix] = saved_t & ~0xFFu;
    apply_vfpu_source_prefix(b, n, 1);
    vfpu_ctrl[tprefix] = saved_t;
    float r[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::uint32_t i = 0; i < n; ++i) r[i] = vfpu_detail::mul(a[i], b[i]);
    write_vfpu_vector_with_destination_prefix(r, d, n);
}

void AllegrexContext::execute_vfpu_vhdp(std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n) noexcept {
    if (!valid_size(n)) return;
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector(a, s, n);
    read_vfpu_vector(b, t, n);
    // The homogeneous lane of S is forced to the constant 1.
    const std::uint32_t saved_s = vfpu_ctrl[sprefix];
    const std::uint32_t last = n - 1;
    vfpu_ctrl[sprefix] = (saved_s & ~(3u << (2 * last))) | (1u << (2 * last)) | (1u << (12 + last));
    apply_vfpu_source_prefix(a, 4, 0);
    vfpu_ctrl[sprefix] = saved_s;
    apply_vfpu_source_prefix(b, 4, 1);
    float x = dot4_from_zero(a, b);
    if (std::isnan(x)) x = float_of(bits_of(x) & 0x7FFFFFFFu);
    write_vfpu_vector_with_destination_prefix(&x, d, 1);
}

void AllegrexContext::execute_vfpu_horizontal(std::uint32_t d, std::uint32_t s, std::uint32_t n,
                                              bool average) noexcept {
    if (!valid_size(n)) return;
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector(a, s, n);
    apply_vfpu_source_prefix(a, 4, 0);
    // T becomes a constant per lane: 1 for the sum, 1/n for the average
    // (0 for a single lane), with the guest's negate bits still acting.
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const std::uint32_t saved_t = vfpu_ctrl[tprefix];
    if (average) {
        static constexpr std::uint32_t reciprocal_constants[4] = {0xF000u, 0xF0FFu, 0xFF55u, 0xFFAAu};
        vfpu_ctrl[tprefix] = (saved_t & ~0xFFFu) | reciprocal_constants[n - 1];
    } else {
        vfpu_ctrl[tprefix] = (saved_t & ~0xAAu) | 0xF055u;
    }
    apply_vfpu_source_prefix(b, 4, 1);
    vfpu_ctrl[tprefix] = saved_t;
    const float x = dot4_from_zero(a, b);
    write_vfpu_vector_with_destination_prefix(&x, d, 1);
}

void AllegrexContext::execute_vfpu_cross_quat(std::uint32_t d, std::uint32_t s, std::uint32_t t,
                                              std::uint32_t n) noexcept {
    if (!valid_size(n)) return;
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector(a, s, n);
    read_vfpu_vector(b, t, n);
    float r[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const std::uint32_t tp = vfpu_ctrl[tprefix];
    // The last lane is a dot product over rewritten T lanes; the rewritten T
    // stays armed until the final write resets every prefix.
    switch (n) {
    case 3:
        r[0] = a[1] * b[2] - b[1] * a[2];
        r[1] = b[0] * a[2] - a[0] * b[2];
        vfpu_ctrl[tprefix] = (tp & ~0x000D004Eu) | 0x000200B1u;
        apply_vfpu_source_prefix(b, 4, 1);
        apply_vfpu_source_prefix(a, 4, 0);
        r[2] = dot4(a, b);
        break;
    case 4:
        r[0] = ((b[3] * a[0] + a[1] * b[2]) - b[1] * a[2]) + a[3] * b[0];
        r[1] = ((b[3] * a[1] - a[0] * b[2]) + b[0] * a[2]) + a[3] * b[1];
        r[2] = ((a[0] * b[1] - b[0] * a[1]) + b[3] * a[2]) + a[3] * b[2];
        vfpu_ctrl[tprefix] = (tp & ~0x0008001Bu) | 0x000700E4u;
        apply_vfpu_source_prefix(b, 4, 1);
        apply_vfpu_source_prefix(a, 4, 0);
        r[3] = dot4(a, b);
        break;
    case 2:
        vfpu_ctrl[tprefix] = tp & ~0x000F00FFu;
        apply_vfpu_source_prefix(b, 4, 1);
        apply_vfpu_source_prefix(a, 4, 0);
        r[0] = 0.0f;
        r[1] = a[2] * b[2];
        break;
    default:
        r[0] = 0.0f;
        break;
    }
    // Only the last lane keeps a saturation and mask, taken from lane 0's.
    const std::uint32_t dp = vfpu_ctrl[dprefix];
    vfpu_ctrl[dprefix] = n == 1 ? 0u : ((dp & 3u) << (2 * n - 2)) | (((dp >> 8) & 1u) << (n + 7));
    write_vfpu_vector_with_destination_prefix(r, d, n);
}

void AllegrexContext::execute_vfpu_vocp(std::uint32_t d, std::uint32_t s, std::uint32_t n) noexcept {
    if (!valid_size(n)) return;
    const std::uint32_t saved_s = vfpu_ctrl[sprefix];
    const std::uint32_t saved_t = vfpu_ctrl[tprefix];
    // 1 - s as (-s) + 1: S negated in every lane, T the constant 1.
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector(a, s, n);
    vfpu_ctrl[sprefix] = saved_s | 0xF0000u;
    apply_vfpu_source_prefix(a, n, 0);
    vfpu_ctrl[sprefix] = saved_s;
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    vfpu_ctrl[tprefix] = (saved_t & ~0xAAu) | 0xF055u;
    apply_vfpu_source_prefix(b, n, 1);
    vfpu_ctrl[tprefix] = saved_t;
    float r[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::uint32_t i = 0; i < n; ++i) {
        const float x = a[i];
        r[i] = std::isnan(x) ? float_of(bits_of(x) & 0x7FFFFFFFu) : x + b[i];
        if (!vfpu_detail::prefix_lane_in_range(saved_s, i, n) || !vfpu_detail::prefix_lane_in_range(saved_t, i, n))
            r[i] = 0.0f;
    }
    write_vfpu_vector_with_destination_prefix(r, d, n);
}

void AllegrexContext::execute_vfpu_vrot(std::uint32_t d, std::uint32_t s, std::uint32_t n,
                                        std::uint32_t imm) noexcept {
    if (!valid_size(n)) return;
    float angle[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector_with_source_prefix(angle, s, 1, 0);
    const float raw = float_of(vfpu_scalar_bits(s & 0x7Fu));
    float sine = std::sin(angle[0] * quarter_turn);
    // The cosine ignores the S prefix.
    float cosine = std::cos(raw * quarter_turn);
    if (imm & 0x10u) sine = float_of(bits_of(sine) ^ 0x80000000u);
    const std::uint32_t p = (imm >> 2) & 3u;
    const std::uint32_t q = imm & 3u;
    float r[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (p == q) {
        for (std::uint32_t i = 0; i < n; ++i) r[i] = sine;
    } else if (p < n) {
        r[p] = sine;
    }
    // When the angle register is one of the destination lanes, the cosine
    // is taken from what that lane holds after the sine was placed.
    if (((s ^ d) & 0x1Cu) == 0) {
        const std::uint32_t source_index = vfpu_scalar_index(s & 0x7Fu);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (vfpu_vector_lane_index(d, n, i) == source_index) {
                cosine = std::cos(r[i] * quarter_turn);
                break;
            }
        }
    }
    if (q < n) r[q] = cosine;
    // The cosine lane is always written and never clamped.
    vfpu_ctrl[dprefix] &= ~((3u << (2 * q)) | (1u << (8 + q)));
    write_vfpu_vector_with_destination_prefix(r, d, n);
}

std::uint32_t AllegrexContext::vfpu_minmax_bits(std::uint32_t a, std::uint32_t b, bool is_max) noexcept {
    if (vfpu_is_nan_or_inf_bits(a) || vfpu_is_nan_or_inf_bits(b)) {
        // Infinities and NaN order by their bit patterns as signed integers,
        // reversed when both are negative (sign-magnitude).
        const auto ia = static_cast<std::int32_t>(a);
        const auto ib = static_cast<std::int32_t>(b);
        const bool both_negative = ia < 0 && ib < 0;
        const bool take_larger = is_max != both_negative;
        if (take_larger) return ia > ib ? a : b;
        return ia < ib ? a : b;
    }
    const float fa = float_of(a);
    const float fb = float_of(b);
    if (is_max) return fa > fb ? a : b;
    return fa < fb ? a : b;
}

void AllegrexContext::execute_vfpu_vminmax(std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n,
                                           bool is_max) noexcept {
    if (!valid_size(n)) return;
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector_with_source_prefix(a, s, n, 0);
    read_vfpu_vector_with_source_prefix(b, t, n, 1);
    const std::uint32_t sp = vfpu_ctrl[sprefix];
    const std::uint32_t tp = vfpu_ctrl[tprefix];
    float r[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::uint32_t i = 0; i < n; ++i) {
        if (vfpu_detail::prefix_lane_in_range(sp, i, n) && vfpu_detail::prefix_lane_in_range(tp, i, n))
            r[i] = float_of(vfpu_minmax_bits(bits_of(a[i]), bits_of(b[i]), is_max));
    }
    write_vfpu_vector_with_destination_prefix(r, d, n);
}

}  // namespace kestle
