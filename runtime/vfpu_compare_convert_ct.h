/*
 * Runs vector compares and conditional moves whose registers, lane count and condition are
 * template arguments, while prefixes and the condition register are still read at run time. A
 * compare merges its lane results into vfpu_ctrl, and a later move selects lanes by those bits, so
 * the two must keep their guest order. Each operation ends by consuming the prefixes.
 */
#pragma once

// Compile-time forms of vcmp and vcmovt/vcmovf for translated code.
// Included from cpu_context.h; include that header instead.

#include <cstdint>

#include "runtime/cpu_context.h"
#include "runtime/vfpu_lane.h"

namespace kestle {

template <std::uint32_t S, std::uint32_t T, std::uint32_t N, std::uint32_t Cond>
inline void AllegrexContext::execute_vfpu_vcmp_ct() noexcept {
    static_assert(N >= 1 && N <= 4, "VFPU vectors have 1 to 4 lanes");
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector_with_source_prefix_ct<S, N, 0>(a);
    read_vfpu_vector_with_source_prefix_ct<T, N, 1>(b);
    std::uint32_t lane_bits = 0;
    // The fold expands to one predicate per lane, with no loop or condition switch left at run
    // time.
    [&]<std::uint32_t... I>(std::integer_sequence<std::uint32_t, I...>) {
        ((lane_bits |= (vfpu_detail::vcmp_predicate<Cond>(a[I], b[I]) ? 1u : 0u) << I), ...);
    }(vfpu_ct::lanes<N>{});
    vfpu_ctrl[vfpu_ctrl_cc] = vfpu_detail::merge_vcmp_result(vfpu_ctrl[vfpu_ctrl_cc], lane_bits, N);
    eat_vfpu_prefixes();
}

template <std::uint32_t D, std::uint32_t S, std::uint32_t N, std::uint32_t Imm, std::uint32_t Tf>
inline void AllegrexContext::execute_vfpu_vcmov_ct() noexcept {
    static_assert(N >= 1 && N <= 4, "VFPU vectors have 1 to 4 lanes");
    static_assert(Imm <= 7 && Tf <= 1, "condition bit 0-7, tf 0 (vcmovt) or 1 (vcmovf)");
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector_with_source_prefix_ct<S, N, 0>(a);
    // The destination's own value goes through the T prefix.
    read_vfpu_vector_with_source_prefix_ct<D, N, 1>(b);
    vfpu_detail::vcmov_select(b, a, N, vfpu_ctrl[vfpu_ctrl_cc], Imm, Tf != 0);
    // Written even when no lane was selected, since the prefixes still have to act and be
    // consumed.
    write_vfpu_vector_with_destination_prefix_ct<D, N>(b);
}

}  // namespace kestle
