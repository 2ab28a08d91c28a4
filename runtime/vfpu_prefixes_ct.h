/*
 * Applies the prefixes held in vfpu_ctrl to vectors whose register and lane count are template
 * arguments. A read fetches the lanes and passes them through the S or T prefix; a write applies
 * D's saturation and mask, stores the lanes and then consumes the prefixes. An operation must
 * therefore finish its prefixed reads before its prefixed write.
 */
#pragma once

// Compile-time VFPU prefix application for translated code. Included from
// cpu_context.h; include that header instead.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "runtime/cpu_context.h"
#include "runtime/vfpu_lane.h"

namespace kestle {

template <std::uint32_t N, std::uint32_t Which>
inline void AllegrexContext::apply_vfpu_source_prefix_ct(float* v) const noexcept {
    static_assert(N >= 1 && N <= 4, "VFPU vectors have 1 to 4 lanes");
    static_assert(Which <= 1, "0 is the S prefix, 1 the T prefix");
    const std::uint32_t prefix = vfpu_ctrl[Which];
    // Plain operands skip the copy and the per-lane decoding; the neutral prefix maps each lane to
    // itself.
    if (prefix == vfpu_neutral_source_prefix) return;
    float src[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(src, v, N * sizeof(float));
    [&]<std::uint32_t... I>(std::integer_sequence<std::uint32_t, I...>) {
        ((v[I] = vfpu_detail::source_prefix_lane(prefix, I, src, N)), ...);
    }(vfpu_ct::lanes<N>{});
}

template <std::uint32_t R, std::uint32_t N, std::uint32_t Which>
inline void AllegrexContext::read_vfpu_vector_with_source_prefix_ct(float* out) const noexcept {
    read_vfpu_vector_ct<R, N>(out);
    apply_vfpu_source_prefix_ct<N, Which>(out);
}

template <std::uint32_t R, std::uint32_t N>
inline void AllegrexContext::write_vfpu_vector_with_destination_prefix_ct(const float* in) noexcept {
    static_assert(N >= 1 && N <= 4, "VFPU vectors have 1 to 4 lanes");
    const std::uint32_t dprefix = vfpu_ctrl[vfpu_ctrl_dprefix];
    [&]<std::uint32_t... I>(std::integer_sequence<std::uint32_t, I...>) {
        (([&] {
             // A masked lane is not stored at all, so the register keeps its old bits.
             if (!vfpu_detail::lane_masked(dprefix, I)) {
                 const float t = vfpu_detail::saturate_lane(in[I], vfpu_detail::lane_saturation(dprefix, I));
                 std::memcpy(&vfpu[vfpu_ct::lane_index<R, N, I>], &t, sizeof(float));
             }
         }()),
         ...);
    }(vfpu_ct::lanes<N>{});
    eat_vfpu_prefixes();
}

}  // namespace kestle
