#version 450
#extension GL_GOOGLE_include_directive : require
// Decodes the guest's raw vertex bytes itself; the result must equal the
// CPU decoder's vertex bit for bit where the arithmetic allows. With
// CHECK_OUTPUT defined it also writes each decoded vertex out so that the
// renderer can compare the two decoders.
#include "interface.glsl"
#include "vertex_common.glsl"

layout(set = 1, binding = 2, std140) uniform Raw {
    uvec4 format;  // stride, vertex type, packed offsets (weights, uv, colour, normal; 255 absent), position offset
    uvec4 extra;   // colour to use when not 0xFFFFFFFF, first check row
    vec4 bones[32];  // bone b: rows 4b..4b+3 = x axis, y axis, z axis, translation
} raw;

layout(set = 1, binding = 3, std430) readonly buffer RawBytes {
    uint raw_words[];
};

#ifdef CHECK_OUTPUT
layout(set = 1, binding = 4, std430) writeonly buffer CheckOut {
    vec4 check_out[];
};
#endif

uint read_u8(uint address) { return (raw_words[address >> 2] >> ((address & 3u) * 8u)) & 0xFFu; }
uint read_u16(uint address) { return read_u8(address) | (read_u8(address + 1u) << 8); }
uint read_u32(uint address) { return read_u16(address) | (read_u16(address + 2u) << 16); }
float read_s8(uint address) { return float(int(read_u8(address) << 24) >> 24); }
float read_s16(uint address) { return float(int(read_u16(address) << 16) >> 16); }
float read_f32(uint address) { return uintBitsToFloat(read_u32(address)); }

uint kind_size(uint kind) { return kind == 3u ? 4u : kind; }

vec4 unpack_rgba8(uint c) {
    return vec4(float(c & 0xFFu), float((c >> 8) & 0xFFu), float((c >> 16) & 0xFFu), float(c >> 24)) / 255.0;
}

float unsigned_component(uint kind, uint address) {
    if (kind == 1u) return float(read_u8(address)) * (1.0 / 128.0);
    if (kind == 2u) return float(read_u16(address)) * (1.0 / 32768.0);
    return read_f32(address);
}

float signed_component(uint kind, uint address) {
    if (kind == 1u) return read_s8(address) * (1.0 / 128.0);
    if (kind == 2u) return read_s16(address) * (1.0 / 32768.0);
    return read_f32(address);
}

struct RawVertex {
    vec3 position;
    vec2 texcoord;
    vec4 color;
    vec3 normal;
};

RawVertex decode_raw_vertex() {
    uint type = steer(raw.format.y);
    uint offsets = steer(raw.format.z);
    uint base = uint(gl_InstanceIndex) + uint(gl_VertexIndex) * raw.format.x;
    bool through = (type & 0x800000u) != 0u;
    uint uv_kind = type & 3u;
    uint color_kind = (type >> 2) & 7u;
    uint normal_kind = (type >> 5) & 3u;
    uint position_kind = (type >> 7) & 3u;
    uint weight_kind = (type >> 9) & 3u;
    uint weight_count = ((type >> 14) & 7u) + 1u;

    RawVertex v;
    v.texcoord = vec2(0.0);
    if (uv_kind != 0u) {
        uint a = base + ((offsets >> 8) & 0xFFu);
        uint size = kind_size(uv_kind);
        if (through && uv_kind == 2u) {
            v.texcoord = vec2(float(read_u16(a)), float(read_u16(a + 2u)));
        } else {
            v.texcoord = vec2(unsigned_component(uv_kind, a), unsigned_component(uv_kind, a + size));
        }
    }

    // Kinds 1 to 3 are not colour formats of the GE: such vertices carry no colour.
    v.color = vec4(1.0);
    if (color_kind >= 4u) {
        uint a = base + ((offsets >> 16) & 0xFFu);
        if (color_kind == 7u) {
            v.color = unpack_rgba8(read_u32(a));
        } else {
            uint c = read_u16(a);
            uvec4 rgba;
            if (color_kind == 4u) {
                rgba = uvec4((c & 0x1Fu) * 255u / 31u, ((c >> 5) & 0x3Fu) * 255u / 63u, ((c >> 11) & 0x1Fu) * 255u / 31u,
                             255u);
            } else if (color_kind == 5u) {
                rgba = uvec4((c & 0x1Fu) * 255u / 31u, ((c >> 5) & 0x1Fu) * 255u / 31u, ((c >> 10) & 0x1Fu) * 255u / 31u,
                             (c >> 15) * 255u);
            } else {
                rgba = uvec4((c & 0xFu) * 17u, ((c >> 4) & 0xFu) * 17u, ((c >> 8) & 0xFu) * 17u, (c >> 12) * 17u);
            }
            v.color = vec4(rgba) / 255.0;
        }
    }
    if (steer(raw.extra.x) != 0xFFFFFFFFu) v.color = unpack_rgba8(raw.extra.x);

    v.normal = vec3(0.0);
    if (normal_kind != 0u) {
        uint a = base + ((offsets >> 24) & 0xFFu);
        uint size = kind_size(normal_kind);
        v.normal = vec3(signed_component(normal_kind, a), signed_component(normal_kind, a + size),
                        signed_component(normal_kind, a + 2u * size));
    }

    v.position = vec3(0.0);
    {
        uint a = base + raw.format.w;
        uint size = kind_size(position_kind);
        if (through && position_kind == 1u) {
            v.position = vec3(read_s8(a), read_s8(a + 1u), read_s8(a + 2u));
        } else if (through && position_kind == 2u) {
            v.position = vec3(read_s16(a), read_s16(a + 2u), float(read_u16(a + 4u)));
        } else if (position_kind != 0u) {
            v.position = vec3(signed_component(position_kind, a), signed_component(position_kind, a + size),
                              signed_component(position_kind, a + 2u * size));
        }
    }

    if (weight_kind != 0u && !through) {
        uint a = base + (offsets & 0xFFu);
        uint size = kind_size(weight_kind);
        vec3 position = vec3(0.0);
        vec3 normal = vec3(0.0);
        uint bones = min(weight_count, 8u);
        for (uint b = 0u; b < bones; ++b) {
            float w = unsigned_component(weight_kind, a + b * size);
            if (w == 0.0) continue;
            vec3 X = raw.bones[4u * b].xyz;
            vec3 Y = raw.bones[4u * b + 1u].xyz;
            vec3 Z = raw.bones[4u * b + 2u].xyz;
            vec3 T = raw.bones[4u * b + 3u].xyz;
            position += w * (X * v.position.x + Y * v.position.y + Z * v.position.z + T);
            normal += w * (X * v.normal.x + Y * v.normal.y + Z * v.normal.z);
        }
        v.position = position;
        v.normal = normal;
    }
    return v;
}

void main() {
    RawVertex v = decode_raw_vertex();
#ifdef CHECK_OUTPUT
    uint slot = raw.extra.y + 3u * uint(gl_VertexIndex);
    check_out[slot] = vec4(v.position, v.texcoord.x);
    check_out[slot + 1u] = vec4(v.normal, v.texcoord.y);
    check_out[slot + 2u] = v.color;
#endif
    // Raw vertices carry no clamp rectangle: the no-clamp one.
    bool through = steer(push.viewport.z) > 0.5;
    shade_vertex(vec4(v.position, 1e30), v.texcoord, v.color, through ? vec3(-1e30, -1e30, 1e30) : v.normal);
}
