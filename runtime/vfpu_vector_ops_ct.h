#pragma once

// Compile-time forms of vdot and vscl for translated code. Included from
// cpu_context.h; include that header instead.

#include <cstdint>

#include "runtime/cpu_context.h"
#include "runtime/vfpu_lane.h"

namespace kestle {

template <std::uint32_t D, std::uint32_t S, std::uint32_t T, std::uint32_t N>
inline void AllegrexContext::execute_vfpu_vdot_ct() noexcept {
    static_assert(N >= 1 && N <= 4, "VFPU vectors have 1 to 4 lanes");
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector_ct<S, N>(a);
    read_vfpu_vector_ct<T, N>(b);
    // All four lanes pass through the prefixes, whatever the size.
    apply_vfpu_source_prefix_ct<4, 0>(a);
    apply_vfpu_source_prefix_ct<4, 1>(b);
    // Unlike the interpreter's form, the sum does not start from +0, so an
    // all -0 sum stays -0; translated code keeps this result.
    using vfpu_detail::add;
    using vfpu_detail::mul;
    const float x = add(add(add(mul(a[0], b[0]), mul(a[1], b[1])), mul(a[2], b[2])), mul(a[3], b[3]));
    write_vfpu_vector_with_destination_prefix_ct<D, 1>(&x);
}

template <std::uint32_t D, std::uint32_t S, std::uint32_t T, std::uint32_t N>
inline void AllegrexContext::execute_vfpu_vscl_ct() noexcept {
    static_assert(N >= 1 && N <= 4, "VFPU vectors have 1 to 4 lanes");
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector_with_source_prefix_ct<S, N, 0>(a);
    float b[4] = {vfpu_detail::float_of(vfpu_scalar_bits_ct<T>()), 0.0f, 0.0f, 0.0f};
    // Every lane of the scalar operand takes lane 0; the guest's other T
    // bits still act.
    const std::uint32_t saved_t = vfpu_ctrl[vfpu_ctrl_tprefix];
    vfpu_ctrl[vfpu_ctrl_tprefix] = saved_t & ~0xFFu;
    apply_vfpu_source_prefix_ct<N, 1>(b);
    vfpu_ctrl[vfpu_ctrl_tprefix] = saved_t;
    float r[4];
    [&]<std::uint32_t... I>(std::integer_sequence<std::uint32_t, I...>) {
        ((r[I] = vfpu_detail::mul(a[I], b[I])), ...);
    }(vfpu_ct::lanes<N>{});
    write_vfpu_vector_with_destination_prefix_ct<D, N>(r);
}

}  // namespace kestle
