// VFPU matrix operations of AllegrexContext. A matrix operation runs as n
// column steps and the prefixes act on the last step only: S on the last
// group of the source, D's saturation and mask on the last group of the
// result. The other groups are moved or computed without prefixes.

#include <cstdint>

#include "runtime/cpu_context.h"
#include "runtime/vfpu_lane.h"

namespace kestle {

namespace {

constexpr std::uint32_t sprefix = AllegrexContext::vfpu_ctrl_sprefix;
constexpr std::uint32_t tprefix = AllegrexContext::vfpu_ctrl_tprefix;
constexpr std::uint32_t dprefix = AllegrexContext::vfpu_ctrl_dprefix;

bool valid_size(std::uint32_t n) { return n >= 1 && n <= 4; }

// D on the last group: masked lanes keep the destination's old value, the
// others are saturated.
void apply_destination_to_last_group(float* result, const float* old, std::uint32_t n, std::uint32_t dp,
                                     bool saturate) {
    const std::uint32_t base = (n - 1) * 4;
    for (std::uint32_t k = 0; k < n; ++k) {
        if (vfpu_detail::lane_masked(dp, k))
            result[base + k] = old[base + k];
        else if (saturate)
            result[base + k] = vfpu_detail::saturate_lane(result[base + k], vfpu_detail::lane_saturation(dp, k));
    }
}

}  // namespace

void AllegrexContext::execute_vfpu_vmmov(std::uint32_t d, std::uint32_t s, std::uint32_t n) noexcept {
    if (!valid_size(n)) return;
    float a[16] = {};
    float old[16] = {};
    read_vfpu_matrix(a, s, n);
    read_vfpu_matrix(old, d, n);
    apply_vfpu_source_prefix(&a[(n - 1) * 4], 4, 0);
    apply_destination_to_last_group(a, old, n, vfpu_ctrl[dprefix], true);
    write_vfpu_matrix(a, d, n);
    eat_vfpu_prefixes();
}

void AllegrexContext::execute_vfpu_matrix_init(std::uint32_t d, std::uint32_t n, std::uint32_t kind) noexcept {
    if (!valid_size(n) || (kind != 3 && kind != 6 && kind != 7)) return;
    float old[16] = {};
    read_vfpu_matrix(old, d, n);
    auto is_one = [&](std::uint32_t i, std::uint32_t j) { return kind == 7 || (kind == 3 && i == j); };
    float fresh[16] = {};
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = 0; j < n; ++j) fresh[i * 4 + j] = is_one(i, j) ? 1.0f : 0.0f;
    // The last group is rebuilt as prefix constants (1 and 0), so the
    // guest's absolute bits (1 -> 1/3, 0 -> 3) and negate bits act on it.
    const std::uint32_t saved_s = vfpu_ctrl[sprefix];
    std::uint32_t forced = (saved_s & ~0xFFu) | 0xF000u;
    for (std::uint32_t j = 0; j < 4; ++j)
        if (is_one(n - 1, j)) forced |= 1u << (2 * j);
    vfpu_ctrl[sprefix] = forced;
    apply_vfpu_source_prefix(&fresh[(n - 1) * 4], 4, 0);
    vfpu_ctrl[sprefix] = saved_s;
    apply_destination_to_last_group(fresh, old, n, vfpu_ctrl[dprefix], false);
    write_vfpu_matrix(fresh, d, n);
    eat_vfpu_prefixes();
}

void AllegrexContext::execute_vfpu_vmscl(std::uint32_t d, std::uint32_t s, std::uint32_t t,
                                         std::uint32_t n) noexcept {
    if (!valid_size(n)) return;
    float a[16] = {};
    float old[16] = {};
    read_vfpu_matrix(a, s, n);
    read_vfpu_matrix(old, d, n);
    const float x = vfpu_detail::float_of(vfpu_scalar_bits(t));
    float r[16] = {};
    for (std::uint32_t i = 0; i + 1 < n; ++i)
        for (std::uint32_t j = 0; j < n; ++j) r[i * 4 + j] = x * a[i * 4 + j];
    const std::uint32_t base = (n - 1) * 4;
    apply_vfpu_source_prefix(&a[base], 4, 0);
    // The scalar sits in the lane of its row, and T's swizzle broadcasts
    // that lane; the guest's other T bits still act.
    const std::uint32_t w = (t >> 5) & 3u;
    float tt[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    tt[w] = x;
    const std::uint32_t saved_t = vfpu_ctrl[tprefix];
    vfpu_ctrl[tprefix] = (saved_t & ~0xFFu) | (w * 0x55u);
    apply_vfpu_source_prefix(tt, 4, 1);
    vfpu_ctrl[tprefix] = saved_t;
    for (std::uint32_t j = 0; j < n; ++j) r[base + j] = a[base + j] * tt[j];
    apply_destination_to_last_group(r, old, n, vfpu_ctrl[dprefix], true);
    write_vfpu_matrix(r, d, n);
    eat_vfpu_prefixes();
}

}  // namespace kestle
