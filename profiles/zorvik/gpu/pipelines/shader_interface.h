// The contract between the draw submission and the draw shaders
// (shaders/interface.glsl and friends): the 40-byte GPU vertex, the push
// block and the three per-draw uniform blocks, with how a draw fills them,
// and the CPU side of vertex preparation. No Vulkan here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/ge/draw_call.h"

namespace zorvik::gpu {

using Vec4 = std::array<float, 4>;

// The vertex the pipelines read: position, texture coordinate, RGBA8
// colour (red in the low byte), normal. In through mode the normal and the
// position's w carry the texture clamp rectangle (u min, v min, u max, v max).
struct GpuVertex {
    float x = 0, y = 0, z = 0, w = 1;
    float u = 0, v = 0;
    u32 color = 0xFFFFFFFF;
    float nx = 0, ny = 0, nz = 0;
};
static_assert(sizeof(GpuVertex) == 40);
static_assert(offsetof(GpuVertex, u) == 16 && offsetof(GpuVertex, color) == 24 && offsetof(GpuVertex, nx) == 28);

// The rectangle that clamps nothing (float bits 0xF149F2CA and 0x7149F2CA).
inline constexpr float no_clamp_low = -1e30f;
inline constexpr float no_clamp_high = 1e30f;

struct PushBlock {
    Matrix4 transform{};      // model to clip, column-major
    Vec4 viewport{};          // 480, 272, through, enable bits (1 fog, 2 lit)
    Vec4 texture_params{};    // texture mode, function, alpha reference, alpha function
    Vec4 uv_transform{};      // scale u, v, offset u, v
    Vec4 view_z{};            // view-space depth row
};
static_assert(sizeof(PushBlock) == 128);
static_assert(offsetof(PushBlock, viewport) == 64 && offsetof(PushBlock, texture_params) == 80 &&
              offsetof(PushBlock, uv_transform) == 96 && offsetof(PushBlock, view_z) == 112);

struct EnvironmentBlock {
    Vec4 ambient{};
    Vec4 fog{};
    Vec4 fog_color{};
    std::array<Vec4, 4> light_position{};
    std::array<Vec4, 4> light_direction{};
    std::array<Vec4, 4> light_attenuation{};
    std::array<Vec4, 4> light_spot{};
    std::array<Vec4, 4> light_ambient{};
    std::array<Vec4, 4> light_diffuse{};
    std::array<Vec4, 4> light_specular{};
};
static_assert(sizeof(EnvironmentBlock) == 496);
static_assert(offsetof(EnvironmentBlock, light_position) == 48 && offsetof(EnvironmentBlock, light_spot) == 240 &&
              offsetof(EnvironmentBlock, light_specular) == 432);

struct ObjectBlock {
    Matrix4 world{};
    Vec4 flags{};
    Vec4 emissive{};
    Vec4 material_ambient{};
    Vec4 material_diffuse{};
    Vec4 material_specular{};
};
static_assert(sizeof(ObjectBlock) == 144);
static_assert(offsetof(ObjectBlock, flags) == 64 && offsetof(ObjectBlock, material_specular) == 128);

inline constexpr u32 max_raw_bones = 8;

struct RawBlock {
    std::array<u32, 4> format{};  // stride, vertex type, packed offsets, position offset
    std::array<u32, 4> extra{};   // colour (0xFFFFFFFF: the vertex's own), first check row
    std::array<Vec4, 4 * max_raw_bones> bones{};
};
static_assert(sizeof(RawBlock) == 544);
static_assert(offsetof(RawBlock, extra) == 16 && offsetof(RawBlock, bones) == 32);

// Bytes of a Raw block that carries n bones.
inline constexpr u32 raw_block_size(u32 bones) { return 32 + 64 * bones; }

// Enable bits of PushBlock::viewport.w.
inline constexpr u32 enable_fog = 1;
inline constexpr u32 enable_lighting = 2;

// GE colour word (red in the low byte) as four floats of 0..1.
Vec4 unpack_color(u32 rgba, float alpha = -1.0f);

// Row-vector matrices of 16 floats: element 4i + j of a · b.
Matrix4 matrix_product(const Matrix4& a, const Matrix4& b);
// "  name = [r0 r4 r8 r12] [...]..." with a line end.
std::string matrix_trace_text(const char* name, const Matrix4& m);

// Push constants of a draw. texture_mode is 0 untextured, 1 textured,
// 2 sharp bilinear; texture_width/height are the texture's size in texels.
PushBlock push_block_for(const DrawCall& draw, u32 texture_mode, u32 texture_width, u32 texture_height);
// The same with world · view and world · view · projection already made.
PushBlock push_block_for(const DrawCall& draw, u32 texture_mode, u32 texture_width, u32 texture_height,
                         const Matrix4& world_view, const Matrix4& transform);
EnvironmentBlock environment_block_for(const DrawCall& draw);
ObjectBlock object_block_for(const DrawCall& draw);
// The Raw block of a draw with raw vertices, and how many bones it carries.
RawBlock raw_block_for(const DrawCall& draw, bool material_color, u32 check_base, u32& bones);

GpuVertex repack_vertex(const Vertex& v, bool material_color, u32 material_ambient);

// Appends the triangle list of a draw's primitive as repacked vertices;
// false (nothing appended) for points and lines.
bool expand_primitive(const DrawCall& draw, bool material_color, std::vector<GpuVertex>& out);

// Writes the clamp rectangle into the six vertices of one expanded sprite
// when they form an axis-aligned rectangle within the texture; false when
// nothing was written.
bool clamp_sprite_uvs(GpuVertex* six, u32 texture_width, u32 texture_height);

// The raw-decoding shader reads the frame's vertex ring region through one
// storage-buffer binding, which may not exceed the device's
// maxStorageBufferRange. Where a region cannot fit, vertices are decoded on
// the CPU and `reason` is the log line that says why.
struct RawBinding {
    bool gpu_decode = false;
    u64 range = 0;  // bytes the binding covers
    std::string reason;
};
inline constexpr u64 vertex_ring_region_bytes = 0x10000000;  // 256 MiB a frame slot
RawBinding raw_binding_for(u64 max_storage_range, u64 region_bytes = vertex_ring_region_bytes);

}  // namespace zorvik::gpu
