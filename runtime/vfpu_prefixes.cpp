// VFPU source and destination prefixes of AllegrexContext, run-time form.

#include <cstdint>

#include "runtime/cpu_context.h"

namespace kestle {

// which indexes vfpu_ctrl directly, 0 for S and 1 for T. The prefix is only read here, so it stays
// armed until a write consumes it.
void AllegrexContext::apply_vfpu_source_prefix(float* v, std::uint32_t n, std::uint32_t which) const noexcept {
    if (which >= 2 || n == 0) return;
    const std::uint32_t prefix = vfpu_ctrl[which];
    if (prefix == vfpu_neutral_source_prefix) return;
    if (n > 4) n = 4;
    // Swizzles must read the original lanes: swapping lanes 0 and 1 in place would copy lane 1
    // into both. Lanes from n up stay 0.
    float src[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::uint32_t k = 0; k < n; ++k) src[k] = v[k];
    for (std::uint32_t i = 0; i < n; ++i) v[i] = vfpu_detail::source_prefix_lane(prefix, i, src, n);
}

void AllegrexContext::read_vfpu_vector_with_source_prefix(float* out, std::uint32_t r, std::uint32_t n,
                                                          std::uint32_t which) const noexcept {
    read_vfpu_vector(out, r, n);
    apply_vfpu_source_prefix(out, n, which);
}

void AllegrexContext::write_vfpu_vector_with_destination_prefix(const float* in, std::uint32_t r,
                                                                std::uint32_t n) noexcept {
    const std::uint32_t dprefix = vfpu_ctrl[vfpu_ctrl_dprefix];
    for (std::uint32_t i = 0; i < n && i < 4; ++i) {
        if (vfpu_detail::lane_masked(dprefix, i)) continue;
        const float t = vfpu_detail::saturate_lane(in[i], vfpu_detail::lane_saturation(dprefix, i));
        set_vfpu_data_bits(vfpu_vector_lane_index(r, n, i), vfpu_detail::bits_of(t));
    }
    // Runs even if every lane was masked. It clears the source prefixes too, so prefixed reads
    // must come before this write.
    eat_vfpu_prefixes();
}

}  // namespace kestle
