#pragma once

#include <vector>

#include "profiles/zorvik/gpu/ge/draw_call.h"
#include "runtime/guest_memory.h"

namespace zorvik::gpu {

// Offset of a component the vertex type leaves out.
inline constexpr u32 absent_offset = 0xFFFFFFFF;

// Byte layout of one packed guest vertex (the first copy of a morphing one).
struct VertexFormat {
    u32 stride = 0;  // single-vertex size
    u32 weight_offset = absent_offset;
    u32 texcoord_offset = absent_offset;
    u32 color_offset = absent_offset;
    u32 normal_offset = absent_offset;
    u32 position_offset = absent_offset;
};

VertexFormat vertex_format(u32 vertex_type);

// Bytes from one vertex to the next: single-vertex size x morph count, since
// a morphing vertex stores all its copies one after another. 0 when the type
// has no component at all.
u32 vertex_stride(u32 vertex_type);

// Decodes count vertices from guest memory into out (exactly count on
// return) and returns the stride, or 0 (out empty) when the type has no
// component. bones is null or the eight bone matrices (96 floats); skinning
// applies when the type has weights and is not in through mode. Guest loads
// outside guest memory raise kestle::Error.
u32 decode_vertices(const kestle::GuestMemory& memory, u32 address, u32 vertex_type, u32 count,
                    std::vector<Vertex>& out, const float* bones);

// The same result by the general decoder alone, whatever the switches say;
// the measure the specialised decoders are held to.
u32 decode_vertices_general(const kestle::GuestMemory& memory, u32 address, u32 vertex_type,
                            u32 count, std::vector<Vertex>& out, const float* bones);

// What a specialised decoder reads at run time; its weight, normal and
// position formats are fixed at compile time.
struct DecodeLayout {
    u32 texcoord_format = 0;
    u32 color_format = 0;
    u32 weight_count = 0;
    u32 weight_offset = absent_offset;
    u32 texcoord_offset = absent_offset;
    u32 color_offset = absent_offset;
    u32 normal_offset = absent_offset;
    u32 position_offset = absent_offset;
    u32 stride = 0;
    bool through = false;
    bool skinning = false;
};

DecodeLayout decode_layout(u32 vertex_type, bool skinning);

// One of the 48 specialised decoders: reads count vertices from a host
// pointer to the whole range and writes exactly what the general decoder
// writes, bit for bit.
using FastVertexDecoder = void (*)(const u8* source, u32 count, const DecodeLayout& layout,
                                   Vertex* out, const float* bones);

// The specialised decoder for the type's weight, normal and position
// formats, or null when there is none (no position). Morphing is not
// checked here: decode_vertices only uses these for single-copy vertices.
FastVertexDecoder fast_vertex_decoder(u32 vertex_type);

}  // namespace zorvik::gpu
