// The draw shaders' SPIR-V, compiled from shaders/ at build time, checked
// with spirv-val and kept in the program's read-only data.
#pragma once

#include <cstdint>
#include <span>

namespace zorvik::gpu::spirv {

extern const std::span<const std::uint32_t> draw_vert;          // vertices decoded on the CPU
extern const std::span<const std::uint32_t> unlit_vert;         // the same, transformed without lighting
extern const std::span<const std::uint32_t> through_vert;       // the same, through mode (already on screen)
extern const std::span<const std::uint32_t> decode_vert;        // raw guest vertices decoded on the GPU
extern const std::span<const std::uint32_t> decode_check_vert;  // the same, writing its vertices out
extern const std::span<const std::uint32_t> specialized_frag;   // alpha test as specialisation constant 0
extern const std::span<const std::uint32_t> plain_frag;         // no specialisation, always tests
extern const std::span<const std::uint32_t> untextured_frag;    // both without the texture
extern const std::span<const std::uint32_t> untextured_plain_frag;
extern const std::span<const std::uint32_t> clear_frag;         // clear-mode draws: the vertex colour

}  // namespace zorvik::gpu::spirv
