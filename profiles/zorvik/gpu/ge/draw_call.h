#pragma once

#include <array>
#include <vector>

#include "runtime/types.h"

namespace zorvik::gpu {

using kestle::u16;
using kestle::u32;
using kestle::u64;
using kestle::u8;

// GE colours are RGBA8 words with red in the low byte; a 4x4 matrix holds
// row r, column c at 4r + c, translation in elements 12 to 14.
using Matrix4 = std::array<float, 16>;

// The decoded vertex, 40 bytes without padding (the decode check compares
// vertices byte for byte).
struct Vertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
    float nx = 0.0f;
    float ny = 0.0f;
    float nz = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    u32 color = 0xFFFFFFFF;
};
static_assert(sizeof(Vertex) == 40);

struct RenderTarget {
    u32 fb_address = 0;
    u32 fb_width = 512;
    u32 pixel_format = 0;
    u32 depth_address = 0;
    u32 depth_width = 512;
};

// Texture level 0 and its CLUT; the other seven levels are not modelled.
struct TextureState {
    u8 enabled = 0;
    u32 address = 0;
    u32 buffer_width = 0;  // texels per row; 0 means the width is used
    u16 width = 0;
    u16 height = 0;
    u8 format = 0;
    u8 swizzled = 0;
    u32 clut_address = 0;
    u32 clut_format = 0;
    u32 clut_shift = 0;
    u32 clut_mask = 0;
    u32 clut_offset = 0;  // start entry / 16
    u32 clut_format_word = 0xC5000000;
    u32 clut_bytes = 0;
    u32 clut_bytes_max = 0;
    u32 function = 0;
    u8 use_alpha = 0;
    u32 min_filter = 0;
    u32 mag_filter = 0;
    u32 clamp_u = 0;
    u32 clamp_v = 0;
    float u_scale = 1.0f;
    float v_scale = 1.0f;
    float u_offset = 0.0f;
    float v_offset = 0.0f;
};

struct BlendState {
    u8 enabled = 0;
    u32 source = 0;
    u32 destination = 0;
    u32 equation = 0;
    u32 fixed_a = 0;
    u32 fixed_b = 0;
};

struct DepthState {
    u8 test_enabled = 0;
    u8 write_enabled = 1;
    u32 function = 0;
    u16 near_range = 0;
    u16 far_range = 0xFFFF;
};

struct AlphaTestState {
    u8 enabled = 0;
    u32 function = 0;
    u32 reference = 0;
    u32 mask = 0xFF;
};

struct ViewportState {
    float x_scale = 0.0f;
    float y_scale = 0.0f;
    float z_scale = 0.0f;
    float x_center = 0.0f;
    float y_center = 0.0f;
    float z_center = 0.0f;
    u32 scissor_left = 0;
    u32 scissor_top = 0;
    u32 scissor_right = 479;
    u32 scissor_bottom = 271;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
};

struct FogState {
    u8 enabled = 0;
    float end = 0.0f;
    float slope = 0.0f;
    u32 color = 0;
};

struct LightState {
    u8 enabled = 0;
    u32 kind = 0;
    u32 type = 0;
    std::array<float, 3> position{};
    std::array<float, 3> direction{};
    std::array<float, 3> attenuation{1.0f, 0.0f, 0.0f};  // constant, linear, quadratic
    float spot_exponent = 0.0f;
    float spot_cutoff = 0.0f;
    u32 ambient = 0;
    u32 diffuse = 0;
    u32 specular = 0;
};

// The material ambient colour is GeState::material_ambient, not part of this.
struct LightingState {
    u32 material_update = 0;
    u32 material_emissive = 0;
    u32 material_diffuse = 0;
    u32 material_specular = 0;
    float specular_power = 1.0f;
    u32 ambient_color = 0;
    u32 ambient_alpha = 255;
    u32 light_mode = 0;
    u8 reverse_normals = 0;
    std::array<LightState, 4> lights{};
};

// The primitive kind of a drawing command; 7 is carried as it comes.
enum class PrimitiveType : u8 {
    Points = 0,
    Lines = 1,
    LineStrip = 2,
    Triangles = 3,
    TriangleStrip = 4,
    TriangleFan = 5,
    Sprites = 6,
};

// The record of one draw. GeState embeds one and reuses it (vectors keep
// their capacity); sinks get a reference and copy what they keep.
// raw_vertices (guest bytes) and bones (the GeState's array) are valid only
// during the sink calls of the draw that set them.
struct DrawCall {
    PrimitiveType prim = PrimitiveType::Points;
    std::vector<Vertex> vertices;
    // Rebased indices: 16-bit while the draw reaches at most 65,536
    // vertices; a wider draw leaves `indices` empty and fills
    // `wide_indices` instead.
    std::vector<u16> indices;
    std::vector<u32> wide_indices;
    u8 through = 0;
    TextureState texture;
    RenderTarget target;
    BlendState blend;
    DepthState depth;
    AlphaTestState alpha_test;
    ViewportState viewport;
    u8 cull_enabled = 0;
    u8 cull_face = 0;
    u8 clear_mode = 0;
    u32 clear_flags = 0;
    u32 vertex_type = 0;
    u32 vertex_address = 0;
    u32 index_address = 0;
    u32 count = 0;
    u32 prim_address = 0;
    u32 return_address = 0;
    u32 material_ambient = 0xFFFFFFFF;
    u8 lighting_enabled = 0;
    u8 has_color = 0;
    LightingState lighting;
    FogState fog;
    u64 light_revision = 0;
    u64 material_revision = 0;
    Matrix4 world{};
    Matrix4 view{};
    Matrix4 projection{};
    Matrix4 texgen{};
    const u8* raw_vertices = nullptr;
    u32 raw_count = 0;
    u32 raw_stride = 0;
    const float* bones = nullptr;  // eight bone matrices of 12 floats
};

// A GE block transfer, handed to the transfer sink; the walker copies nothing.
struct BlockTransfer {
    u32 source_address = 0;
    u32 source_stride = 0;  // pixels per row
    u32 source_x = 0;
    u32 source_y = 0;
    u32 destination_address = 0;
    u32 destination_stride = 0;
    u32 destination_x = 0;
    u32 destination_y = 0;
    u32 width = 0;
    u32 height = 0;
    u32 bytes_per_pixel = 0;  // 2 or 4
};

}  // namespace zorvik::gpu
