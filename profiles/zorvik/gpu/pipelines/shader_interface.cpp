/*
 * Turns a DrawCall into the data the draw shaders read: push constants, the environment, object
 * and raw vertex blocks, and triangle-list vertices. On the CPU path expand_primitive passes
 * vertices through repack_vertex, and clamp_sprite_uvs can then store texture limits in a sprite's
 * six vertices. On the GPU path raw_block_for describes the undecoded bytes, once raw_binding_for
 * has found that the buffer fits the device. Several blocks carry flags or scalars in the unused
 * fourth float of a vector, so their layout must change together with the shaders. Nothing here
 * calls Vulkan or keeps state between calls.
 */
#include "profiles/zorvik/gpu/pipelines/shader_interface.h"

#include <algorithm>
#include <cstdio>

#include "profiles/zorvik/gpu/ge/vertex_decoder.h"

namespace zorvik::gpu {
namespace {

// Takes the byte at the given shift and scales it to 0..1: 0x80 becomes 128 / 255, about 0.502.
float channel(u32 c, int shift) { return static_cast<float>((c >> shift) & 0xFF) / 255.0f; }

// Ignores the top byte and sets the fourth float to 1. Some callers then overwrite that float with
// an unrelated value.
Vec4 rgb1(u32 c) { return {channel(c, 0), channel(c, 8), channel(c, 16), 1.0f}; }

// 255 is the marker for an absent field, so a real offset has to be below 255 to survive the
// packing.
u32 packed_offset(u32 offset) { return offset == absent_offset ? 255u : (offset & 0xFF); }

}  // namespace

// A negative alpha means "use the colour's own top byte": 0x80FFFFFF gives about 0.502 with alpha
// -1, but 0.25 with alpha 0.25.
Vec4 unpack_color(u32 rgba, float alpha) {
    return {channel(rgba, 0), channel(rgba, 8), channel(rgba, 16), alpha < 0.0f ? channel(rgba, 24) : alpha};
}

// With row vectors the left matrix acts first. The result is built in a local, so it may be
// assigned back to either input.
Matrix4 matrix_product(const Matrix4& a, const Matrix4& b) {
    Matrix4 out{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[4 * i + k] * b[4 * k + j];
            out[4 * i + j] = sum;
        }
    }
    return out;
}

// Steps by 4 within a bracket, so the output shows the column-vector form: the first bracket holds
// elements 0, 4, 8 and 12, and a translation appears as the last number of each bracket.
std::string matrix_trace_text(const char* name, const Matrix4& m) {
    std::string out = std::string("  ") + name + " =";
    char text[32];
    for (int r = 0; r < 4; ++r) {
        out += " [";
        for (int k = 0; k < 4; ++k) {
            std::snprintf(text, sizeof text, k ? " %g" : "%g", static_cast<double>(m[r + 4 * k]));
            out += text;
        }
        out += "]";
    }
    return out + "\n";
}

PushBlock push_block_for(const DrawCall& draw, u32 texture_mode, u32 texture_width, u32 texture_height) {
    // Points are row vectors: p · world · view · projection is the column
    // vector form projection · view · world, and the GE's 16 floats read
    // column-major in the shader are exactly that matrix.
    const Matrix4 world_view = matrix_product(draw.world, draw.view);
    return push_block_for(draw, texture_mode, texture_width, texture_height, world_view,
                          matrix_product(world_view, draw.projection));
}

// Takes ready-made products so that a caller who has them need not multiply again. Both must come
// from this draw's own matrices: view_z is read from world_view and positions use transform.
PushBlock push_block_for(const DrawCall& draw, u32 texture_mode, u32 texture_width, u32 texture_height,
                         const Matrix4& world_view, const Matrix4& transform) {
    PushBlock p;
    const bool through = draw.through != 0;
    p.transform = transform;
    // Through draws drop lighting and fog, whatever the draw's own switches say.
    const bool lit = !through && draw.lighting_enabled != 0;
    const bool fogged = !through && draw.fog.enabled != 0;
    // The flags travel as one float. Adding them equals combining bits only as long as
    // enable_lighting and enable_fog are different single bits.
    p.viewport = {480.0f, 272.0f, through ? 1.0f : 0.0f,
                  static_cast<float>((lit ? enable_lighting : 0) + (fogged ? enable_fog : 0))};
    // Function 1 (always) where no test applies: the plain fragment shader
    // runs the test for every draw.
    if (draw.clear_mode) {
        p.texture_params = {0.0f, 0.0f, 0.0f, 1.0f};
    } else {
        const bool tested = draw.alpha_test.enabled != 0;
        p.texture_params = {static_cast<float>(texture_mode), static_cast<float>(draw.texture.function),
                            tested ? static_cast<float>(draw.alpha_test.reference & 0xFF) : 0.0f,
                            tested ? static_cast<float>(draw.alpha_test.function) : 1.0f};
    }
    // Through draws give texture coordinates in texels, so they are divided by the texture size: u
    // = 64 on a texture 256 wide becomes 0.25. The zero checks prevent a division by zero; such
    // draws use the draw's own scale and offset.
    if (through && texture_mode != 0 && texture_width != 0 && texture_height != 0) {
        p.uv_transform = {1.0f / static_cast<float>(texture_width), 1.0f / static_cast<float>(texture_height), 0.0f,
                          0.0f};
    } else {
        p.uv_transform = {draw.texture.u_scale, draw.texture.v_scale, draw.texture.u_offset, draw.texture.v_offset};
    }
    // Picks elements 2, 6, 10 and 14, the column that yields z for a row vector. The dot product
    // with (x, y, z, 1) is then the view-space depth without a full matrix multiply.
    for (int k = 0; k < 4; ++k) p.view_z[k] = world_view[4 * k + 2];
    return p;
}

EnvironmentBlock environment_block_for(const DrawCall& draw) {
    EnvironmentBlock e;
    const LightingState& l = draw.lighting;
    // Alpha comes from its own field, so the top byte of ambient_color is never used.
    e.ambient = unpack_color(l.ambient_color, static_cast<float>(l.ambient_alpha & 0xFF) / 255.0f);
    e.fog = {draw.fog.end, draw.fog.slope, 0.0f, 0.0f};
    e.fog_color = rgb1(draw.fog.color);
    for (std::size_t i = 0; i < 4; ++i) {
        const LightState& light = l.lights[i];
        // The fourth floats carry the light's switches: enabled beside the position, type beside
        // the direction, kind beside the attenuation. All four lights are written, disabled ones
        // too, and the shader has to test the enabled flag.
        e.light_position[i] = {light.position[0], light.position[1], light.position[2], light.enabled ? 1.0f : 0.0f};
        e.light_direction[i] = {light.direction[0], light.direction[1], light.direction[2],
                                static_cast<float>(light.type)};
        e.light_attenuation[i] = {light.attenuation[0], light.attenuation[1], light.attenuation[2],
                                  static_cast<float>(light.kind)};
        e.light_spot[i] = {light.spot_exponent, light.spot_cutoff, 0.0f, 0.0f};
        e.light_ambient[i] = rgb1(light.ambient);
        e.light_diffuse[i] = rgb1(light.diffuse);
        e.light_specular[i] = rgb1(light.specular);
    }
    return e;
}

// Uses the spare fourth floats for scalars: specular power with emissive, light mode with diffuse,
// reversed normals with specular. Each must be written after rgb1, which puts 1 there.
ObjectBlock object_block_for(const DrawCall& draw) {
    ObjectBlock o;
    const LightingState& l = draw.lighting;
    o.world = draw.world;
    o.flags = {1.0f, draw.has_color ? 1.0f : 0.0f, 0.0f, static_cast<float>(l.material_update & 7)};
    Vec4 emissive = rgb1(l.material_emissive);
    emissive[3] = l.specular_power;
    o.emissive = emissive;
    o.material_ambient = unpack_color(draw.material_ambient);
    o.material_diffuse = rgb1(l.material_diffuse);
    o.material_diffuse[3] = static_cast<float>(l.light_mode);
    o.material_specular = rgb1(l.material_specular);
    o.material_specular[3] = l.reverse_normals ? 1.0f : 0.0f;
    return o;
}

// Describes the raw vertex layout for the decoding shader. bones returns how many matrices were
// filled in, and is 0 when the draw is not skinned.
RawBlock raw_block_for(const DrawCall& draw, bool material_color, u32 check_base, u32& bones) {
    RawBlock r;
    const VertexFormat f = vertex_format(draw.vertex_type);
    // The three bits store the weight count less one, so 0 means 1 weight and 7 means 8.
    const u32 weight_count = ((draw.vertex_type >> 14) & 7) + 1;
    const bool weighted = (draw.vertex_type & 0x600) != 0;
    const bool through = (draw.vertex_type & 0x800000) != 0;
    bones = 0;
    u32 type = draw.vertex_type;
    if (weighted && !through && draw.bones != nullptr) {
        // The cap keeps the copy inside the block's bone array. draw.bones must hold 12 floats for
        // each bone used, as four rows of three: for b = 2, row = 1, floats 27 to 29 go to
        // r.bones[9].
        bones = std::min(weight_count, max_raw_bones);
        for (u32 b = 0; b < bones; ++b) {
            const float* m = draw.bones + 12 * b;
            for (u32 row = 0; row < 4; ++row) r.bones[4 * b + row] = {m[3 * row], m[3 * row + 1], m[3 * row + 2], 0.0f};
        }
    } else {
        // No bone matrices: the CPU decoder does not skin, so neither may the shader.
        type &= ~0x600u;
    }
    // The fallback stride uses the draw's full type, not the one with weights masked out, because
    // unused weights still take up bytes. Offsets of 12 for the normal, 8 for colour, 4 for
    // texture coordinates and 0 for weights pack to 0x0C080400.
    r.format = {draw.raw_stride ? draw.raw_stride : vertex_stride(draw.vertex_type), type,
                (packed_offset(f.normal_offset) << 24) | (packed_offset(f.color_offset) << 16) |
                    (packed_offset(f.texcoord_offset) << 8) | packed_offset(f.weight_offset),
                f.position_offset == absent_offset ? 0u : f.position_offset};
    r.extra = {material_color ? draw.material_ambient : 0xFFFFFFFFu, check_base, 0u, 0u};
    return r;
}

// w is always 1 here; clamp_sprite_uvs may later reuse it and the normal for texture limits.
GpuVertex repack_vertex(const Vertex& v, bool material_color, u32 material_ambient) {
    GpuVertex g;
    g.x = v.x;
    g.y = v.y;
    g.z = v.z;
    g.w = 1.0f;
    g.u = v.u;
    g.v = v.v;
    g.color = material_color ? material_ambient : v.color;
    g.nx = v.nx;
    g.ny = v.ny;
    g.nz = v.nz;
    return g;
}

// Appends to out without clearing it. False means a point or line kind, which is left to the
// caller; a draw with no vertices returns true and adds nothing.
bool expand_primitive(const DrawCall& draw, bool material_color, std::vector<GpuVertex>& out) {
    const std::size_t vertices = draw.vertices.size();
    const std::size_t count = draw.indices.empty() ? vertices : draw.indices.size();
    switch (draw.prim) {
    case PrimitiveType::Points:
    case PrimitiveType::Lines:
    case PrimitiveType::LineStrip:
        return false;
    default:
        break;
    }
    if (vertices == 0) return true;
    // An index past the end reads the last vertex: with 10 vertices, index 12 gives vertex 9. The
    // early return for no vertices keeps vertices - 1 from wrapping around.
    auto at = [&](std::size_t k) -> const Vertex& {
        std::size_t i = draw.indices.empty() ? k : draw.indices[k];
        return draw.vertices[std::min(i, vertices - 1)];
    };
    auto put = [&](const Vertex& v) { out.push_back(repack_vertex(v, material_color, draw.material_ambient)); };
    switch (draw.prim) {
    case PrimitiveType::Triangles:
        // Incomplete triangles at the end are dropped, so 7 vertices give 2 triangles. Writing i +
        // 2 < count rather than subtracting from count avoids unsigned wrap for counts below 2.
        for (std::size_t i = 0; i + 2 < count; i += 3) {
            put(at(i));
            put(at(i + 1));
            put(at(i + 2));
        }
        break;
    case PrimitiveType::TriangleStrip:
        for (std::size_t i = 0; i + 2 < count; ++i) {
            // Every second strip triangle swaps its last two vertices, so i = 1 emits 1, 3, 2.
            // This keeps one winding along the strip; otherwise culling would remove half of it.
            const std::size_t odd = i & 1;
            put(at(i));
            put(at(i + 1 + odd));
            put(at(i + 2 - odd));
        }
        break;
    case PrimitiveType::TriangleFan:
        // Every triangle starts at vertex 0: 5 vertices give (0,1,2), (0,2,3) and (0,3,4).
        for (std::size_t i = 1; i + 1 < count; ++i) {
            put(at(0));
            put(at(i));
            put(at(i + 1));
        }
        break;
    case PrimitiveType::Sprites:
        // Two vertices, opposite corners, become two triangles of six vertices; a last unpaired
        // vertex is dropped.
        for (std::size_t i = 0; i + 1 < count; i += 2) {
            const Vertex& p = at(i);
            const Vertex& q = at(i + 1);
            // Every corner takes Q's depth, normal and colour.
            auto corner = [&](float x, float y, float u, float v) {
                GpuVertex g = repack_vertex(q, material_color, draw.material_ambient);
                g.x = x;
                g.y = y;
                g.u = u;
                g.v = v;
                out.push_back(g);
            };
            corner(p.x, p.y, p.u, p.v);
            corner(q.x, p.y, q.u, p.v);
            corner(q.x, q.y, q.u, q.v);
            corner(p.x, p.y, p.u, p.v);
            corner(q.x, q.y, q.u, q.v);
            corner(p.x, q.y, p.u, q.v);
        }
        break;
    default:
        // Kind 7 is carried as it comes and draws nothing.
        break;
    }
    return true;
}

// Expects the six vertices of one sprite. The vertices are changed only after all checks pass, so
// a false result leaves them as they were.
bool clamp_sprite_uvs(GpuVertex* six, u32 texture_width, u32 texture_height) {
    float x_min = six[0].x, x_max = six[0].x, y_min = six[0].y, y_max = six[0].y;
    float u_min = six[0].u, u_max = six[0].u, v_min = six[0].v, v_max = six[0].v;
    for (int i = 1; i < 6; ++i) {
        x_min = std::min(x_min, six[i].x);
        x_max = std::max(x_max, six[i].x);
        y_min = std::min(y_min, six[i].y);
        y_max = std::max(y_max, six[i].y);
        u_min = std::min(u_min, six[i].u);
        u_max = std::max(u_max, six[i].u);
        v_min = std::min(v_min, six[i].v);
        v_max = std::max(v_max, six[i].v);
    }
    // Written as a negated >= so that a NaN size is refused as well. A side of at least 1 also
    // keeps the divisions below away from zero.
    if (!(x_max - x_min >= 1.0f) || !(y_max - y_min >= 1.0f)) return false;
    // One u per vertical edge and one v per horizontal edge, or the sprite
    // is not a plain texture rectangle.
    float u_left = 0, u_right = 0, v_top = 0, v_bottom = 0;
    bool seen_left = false, seen_right = false, seen_top = false, seen_bottom = false;
    // The first value seen on an edge is stored, and later ones must equal it exactly. A sprite
    // whose texture is turned by 90 degrees fails, because u then changes along a vertical edge.
    auto same = [](bool& seen, float& value, float now) {
        if (!seen) {
            seen = true;
            value = now;
            return true;
        }
        return value == now;
    };
    for (int i = 0; i < 6; ++i) {
        const GpuVertex& g = six[i];
        if ((g.x != x_min && g.x != x_max) || (g.y != y_min && g.y != y_max)) return false;
        if (g.x == x_min && !same(seen_left, u_left, g.u)) return false;
        if (g.x == x_max && !same(seen_right, u_right, g.u)) return false;
        if (g.y == y_min && !same(seen_top, v_top, g.v)) return false;
        if (g.y == y_max && !same(seen_bottom, v_bottom, g.v)) return false;
    }
    // Coordinates are compared in texels. A sprite that reaches past the texture may rely on
    // wrapping, which limits would cut off.
    if (u_min < 0.0f || v_min < 0.0f || u_max > static_cast<float>(texture_width) ||
        v_max > static_cast<float>(texture_height)) {
        return false;
    }
    // Half the texture step per unit of screen size. For u from 0 to 32 across a width of 64, du
    // is 0.25 and the limits are 0.25 and 31.75. At width 1 both limits meet in the middle, so
    // they never cross.
    const float du = (u_max - u_min) / 2.0f / (x_max - x_min);
    const float dv = (v_max - v_min) / 2.0f / (y_max - y_min);
    for (int i = 0; i < 6; ++i) {
        // All six vertices get the same limits, so interpolation leaves them constant across the
        // sprite. The normal and w are lost, so the shader must not treat them as such for these
        // vertices.
        six[i].nx = u_min + du;
        six[i].ny = v_min + dv;
        six[i].nz = u_max - du;
        six[i].w = v_max - dv;
    }
    return true;
}

// Decoding on the GPU needs the whole region in one binding; a region exactly as large as the
// limit still fits.
RawBinding raw_binding_for(u64 max_storage_range, u64 region_bytes) {
    RawBinding b;
    if (region_bytes <= max_storage_range) {
        b.gpu_decode = true;
        b.range = region_bytes;
        return b;
    }
    // Still a valid binding for the set; the raw-decoding shader is never used.
    b.range = std::min(region_bytes, max_storage_range);
    // Shifting by 20 turns bytes into whole MiB, rounded down, so sizes less than 1 MiB apart can
    // print as the same number.
    b.reason = "[render] GPU vertex decoding off: a vertex ring region of " + std::to_string(region_bytes >> 20) +
               " MiB is more than the device's storage buffer range of " + std::to_string(max_storage_range >> 20) +
               " MiB; vertices are decoded on the CPU";
    return b;
}

}  // namespace zorvik::gpu
