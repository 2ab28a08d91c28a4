/*
 * Moves VFPU registers in and out of an AllegrexContext when the register number and lane count
 * are template arguments. The vector accessors copy lane by lane between the vfpu array and a
 * caller's float array; the scalar ones hand a constant index to vfpu_data_bits and
 * set_vfpu_data_bits and deal in raw 32-bit patterns.
 */
#pragma once

// Compile-time register accessors of AllegrexContext, used by translated
// code. Included from cpu_context.h; include that header instead.

#include <cstdint>
#include <cstring>
#include <utility>

#include "runtime/cpu_context.h"

namespace kestle {

namespace vfpu_ct {

// Storage indexes as constants, so an instance never computes an index.
template <std::uint32_t R, std::uint32_t N, std::uint32_t Lane>
inline constexpr std::uint32_t lane_index = AllegrexContext::vfpu_vector_lane_index(R, N, Lane);

template <std::uint32_t R>
inline constexpr std::uint32_t scalar_index = AllegrexContext::vfpu_scalar_index(R);

template <std::uint32_t N>
using lanes = std::make_integer_sequence<std::uint32_t, N>;

}  // namespace vfpu_ct

template <std::uint32_t R, std::uint32_t N>
inline void AllegrexContext::read_vfpu_vector_ct(float* out) const noexcept {
    static_assert(N >= 1 && N <= 4, "VFPU vectors have 1 to 4 lanes");
    // The lambda is called on the spot to turn 0..N-1 into a pack, and the comma fold makes one
    // copy per lane in rising order. N = 3 fills out[0] to out[2] and leaves out[3] alone.
    [&]<std::uint32_t... I>(std::integer_sequence<std::uint32_t, I...>) {
        (std::memcpy(&out[I], &vfpu[vfpu_ct::lane_index<R, N, I>], sizeof(float)), ...);
    }(vfpu_ct::lanes<N>{});
}

template <std::uint32_t R, std::uint32_t N>
inline void AllegrexContext::write_vfpu_vector_ct(const float* in) noexcept {
    static_assert(N >= 1 && N <= 4, "VFPU vectors have 1 to 4 lanes");
    // The mirror of the read: in[I] goes to the storage slot of lane I, and registers outside the
    // N lanes keep their values.
    [&]<std::uint32_t... I>(std::integer_sequence<std::uint32_t, I...>) {
        (std::memcpy(&vfpu[vfpu_ct::lane_index<R, N, I>], &in[I], sizeof(float)), ...);
    }(vfpu_ct::lanes<N>{});
}

template <std::uint32_t R>
inline std::uint32_t AllegrexContext::vfpu_scalar_bits_ct() const noexcept {
    static_assert(R < 128, "compile-time scalar access covers the data registers only");
    return vfpu_data_bits(vfpu_ct::scalar_index<R>);
}

template <std::uint32_t R>
inline void AllegrexContext::set_vfpu_scalar_bits_ct(std::uint32_t bits) noexcept {
    static_assert(R < 128, "compile-time scalar access covers the data registers only");
    set_vfpu_data_bits(vfpu_ct::scalar_index<R>, bits);
}

}  // namespace kestle

#include "runtime/fpu_ops_ct.h"
#include "runtime/vfpu_prefixes_ct.h"
#include "runtime/vfpu_vector_ops_ct.h"
#include "runtime/vfpu_compare_convert_ct.h"
