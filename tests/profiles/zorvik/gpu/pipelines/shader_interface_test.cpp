/*
 * Holds the compiled shaders and the CPU code that feeds them to one memory layout. A small SPIR-V
 * reader turns each module into maps keyed by id, and the tests go from a block's name to its type
 * and on to its offsets, size and binding, comparing these with one shared table. The remaining
 * tests start from a DrawCall and check the data built from it: expanded vertices, push constants,
 * uniform blocks and the raw vertex block. A block's layout therefore has to change in the shader,
 * in the C++ struct and in the table together.
 */
#include "profiles/zorvik/gpu/pipelines/shader_interface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <span>

#include "profiles/zorvik/gpu/pipelines/shader_modules.h"

namespace zorvik::gpu {
namespace {

// Just enough SPIR-V reading to find the blocks, their member offsets and
// sizes, and the bindings of the variables, as the driver will see them.
class Reflection {
public:
    // Fills the maps in one pass over the module; the queries below only read them. The code must
    // not be empty, because the first word is read at once.
    explicit Reflection(std::span<const std::uint32_t> code) {
        EXPECT_EQ(code[0], 0x07230203u);
        // The SPIR-V header takes five words, so the first instruction is at index 5.
        for (std::size_t at = 5; at < code.size();) {
            // The first word of an instruction holds its length in words above its opcode.
            // 0x0004002B is four words of opcode 43, OpConstant. The length counts the first word
            // too, so adding it to the position lands on the next instruction.
            const std::uint32_t count = code[at] >> 16, op = code[at] & 0xFFFF;
            const std::uint32_t* w = &code[at];
            switch (op) {
            case 5: names_[w[1]] = text(w + 2); break;                       // OpName
            case 6: member_names_[w[1]][w[2]] = text(w + 3); break;          // OpMemberName
            // Decorations without an operand are three words long and are stored as 1, to mark
            // that they are present.
            case 71: decorations_[w[1]][w[2]] = count > 3 ? w[3] : 1; break;  // OpDecorate
            case 72:                                                          // OpMemberDecorate
                // 35 is the Offset decoration. Other member decorations, such as the matrix
                // stride, are skipped.
                if (w[3] == 35) offsets_[w[1]][w[2]] = w[4];
                break;
            case 22: types_[w[1]] = Type{22, w[2], 0, {}}; break;           // OpTypeFloat
            case 21: types_[w[1]] = Type{21, w[2], 0, {}}; break;           // OpTypeInt
            case 23: case 24: types_[w[1]] = Type{op, w[2], w[3], {}}; break;  // vector, matrix
            // The third operand is the id of the constant that holds the length, not the length
            // itself; size_of looks it up in constants_.
            case 28: types_[w[1]] = Type{28, w[2], w[3], {}}; break;        // OpTypeArray
            // Keeps the first word of the value, which is all a 32-bit array length has.
            case 43: constants_[w[2]] = w[3]; break;                // OpConstant
            case 30: {                                              // OpTypeStruct
                Type t{30, 0, 0, {}};
                t.members.assign(w + 2, w + count);
                types_[w[1]] = t;
                break;
            }
            // Stored as storage class, then pointee type; binding_of_type relies on this order.
            case 32: pointers_[w[1]] = {w[2], w[3]}; break;  // OpTypePointer
            case 59: variables_[w[2]] = w[1]; break;         // OpVariable
            default: break;
            }
            at += count;
        }
    }

    // A variable or a member block may carry the same name as a type, so a name counts only if its
    // id is a struct. The lowest matching id wins because the map is ordered.
    std::optional<std::uint32_t> struct_named(const std::string& name) const {
        for (auto& [id, n] : names_) {
            if (n == name && types_.count(id) && types_.at(id).op == 30) return id;
        }
        return {};
    }
    // Joins the two member maps by member index. The type must have offsets and each such member a
    // name, or at() throws.
    std::map<std::string, std::uint32_t> member_offsets(std::uint32_t type) const {
        std::map<std::string, std::uint32_t> out;
        for (auto& [member, offset] : offsets_.at(type)) out[member_names_.at(type).at(member)] = offset;
        return out;
    }
    // Works recursively down to the scalars, whose width is given in bits. Matrices count as
    // tightly packed columns: a mat4 is 4 * 4 * 4 = 64 bytes.
    std::uint32_t size_of(std::uint32_t id) const {
        const Type& t = types_.at(id);
        switch (t.op) {
        case 21: case 22: return t.a / 8;
        case 23: case 24: return size_of(t.a) * t.b;
        // 6 is the ArrayStride decoration, which includes any padding between elements. The
        // element's own size is used when there is none.
        case 28: return decoration(id, 6).value_or(size_of(t.a)) * constants_.at(t.b);
        case 30: {
            // The size ends with the last member, without padding after it, and takes that member
            // to have the highest offset. Object gives 128 + 16 = 144.
            const std::uint32_t last = static_cast<std::uint32_t>(t.members.size() - 1);
            return offsets_.at(id).at(last) + size_of(t.members[last]);
        }
        default: return 0;
        }
    }
    // Returns nothing when the id lacks the decoration, which callers can tell apart from a stored
    // 0.
    std::optional<std::uint32_t> decoration(std::uint32_t id, std::uint32_t which) const {
        auto it = decorations_.find(id);
        if (it == decorations_.end() || !it->second.count(which)) return {};
        return it->second.at(which);
    }
    // The variable whose pointee is this type: (set, binding, storage class).
    std::optional<std::array<std::uint32_t, 3>> binding_of_type(std::uint32_t type) const {
        for (auto& [variable, pointer] : variables_) {
            // A variable points to its block through a pointer type, so the search takes two
            // steps: variable to pointer, pointer to pointee.
            auto p = pointers_.at(pointer);
            if (p.second == type) {
                // 34 is DescriptorSet and 33 is Binding. A push constant block has neither, so
                // both read as ~0 and the storage class identifies it.
                return std::array<std::uint32_t, 3>{decoration(variable, 34).value_or(~0u),
                                                    decoration(variable, 33).value_or(~0u), p.first};
            }
        }
        return {};
    }
    std::optional<std::uint32_t> variable_named(const std::string& name) const {
        for (auto& [id, n] : names_) {
            if (n == name && variables_.count(id)) return id;
        }
        return {};
    }
    bool has_specialization_id(std::uint32_t constant_id) const {
        for (auto& [id, d] : decorations_) {
            // Decoration 1 is SpecId, whose value is the number the pipeline uses to set the
            // constant.
            if (d.count(1) && d.at(1) == constant_id) return true;
        }
        return false;
    }

private:
    struct Type {
        // The meaning of a and b depends on op. Scalars keep their width in a; vectors and
        // matrices keep the element type and the count; arrays keep the element type and the id of
        // the length constant.
        std::uint32_t op = 0, a = 0, b = 0;
        std::vector<std::uint32_t> members;
    };
    // SPIR-V packs names as null-terminated bytes with the first character in the lowest byte, so
    // on a little-endian host the words can be read as a C string.
    static std::string text(const std::uint32_t* w) { return reinterpret_cast<const char*>(w); }

    std::map<std::uint32_t, std::string> names_;
    std::map<std::uint32_t, std::map<std::uint32_t, std::string>> member_names_;
    std::map<std::uint32_t, std::map<std::uint32_t, std::uint32_t>> decorations_;
    std::map<std::uint32_t, std::map<std::uint32_t, std::uint32_t>> offsets_;
    std::map<std::uint32_t, Type> types_;
    std::map<std::uint32_t, std::uint32_t> constants_;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> pointers_;
    std::map<std::uint32_t, std::uint32_t> variables_;
};

struct BlockCase {
    const char* name;
    std::uint32_t size;
    std::map<std::string, std::uint32_t> offsets;
    std::uint32_t set, binding;  // ~0 for the push block
};

const std::vector<BlockCase>& block_cases() {
    // Built once and shared by all modules. Push ends at 112 + 16 = 128 bytes, the push constant
    // size Vulkan guarantees at least. Environment ends at 432 + 64 = 496, and Raw is 32 bytes
    // followed by 8 bones of 64 bytes, 544 in all.
    static const std::vector<BlockCase> cases = {
        {"Push", 128, {{"transform", 0}, {"viewport", 64}, {"texture_params", 80}, {"uv_transform", 96}, {"view_z", 112}},
         ~0u, ~0u},
        {"Environment", 496,
         {{"ambient", 0}, {"fog", 16}, {"fog_color", 32}, {"light_position", 48}, {"light_direction", 112},
          {"light_attenuation", 176}, {"light_spot", 240}, {"light_ambient", 304}, {"light_diffuse", 368},
          {"light_specular", 432}},
         1, 0},
        {"Object", 144,
         {{"world", 0}, {"flags", 64}, {"emissive", 80}, {"material_ambient", 96}, {"material_diffuse", 112},
          {"material_specular", 128}},
         1, 1},
        {"Raw", 544, {{"format", 0}, {"extra", 16}, {"bones", 32}}, 1, 2},
    };
    return cases;
}

TEST(ShaderInterface, ModulesCarryTheBlocksTheSubmissionFills) {
    struct Module {
        const char* name;
        std::span<const std::uint32_t> code;
        std::vector<std::string> blocks;
    };
    const Module modules[] = {
        {"draw_vert", spirv::draw_vert, {"Push", "Environment", "Object"}},
        {"decode_vert", spirv::decode_vert, {"Push", "Environment", "Object", "Raw"}},
        {"decode_check_vert", spirv::decode_check_vert, {"Push", "Environment", "Object", "Raw"}},
        {"specialized_frag", spirv::specialized_frag, {"Push", "Environment"}},
        {"plain_frag", spirv::plain_frag, {"Push", "Environment"}},
    };
    for (const Module& m : modules) {
        SCOPED_TRACE(m.name);
        // Stops here because Reflection reads the first word without asking for the size.
        ASSERT_FALSE(m.code.empty());
        Reflection r(m.code);
        for (const BlockCase& c : block_cases()) {
            const bool wanted = std::find(m.blocks.begin(), m.blocks.end(), c.name) != m.blocks.end();
            auto type = r.struct_named(c.name);
            // A block that is not listed for a module is skipped; its absence is not required.
            if (!wanted) continue;
            ASSERT_TRUE(type) << c.name;
            EXPECT_EQ(r.member_offsets(*type), c.offsets) << c.name;
            EXPECT_EQ(r.size_of(*type), c.size) << c.name;
            auto binding = r.binding_of_type(*type);
            ASSERT_TRUE(binding) << c.name;
            if (c.set == ~0u) {
                // 9 is the PushConstant storage class, compared in place of a set and binding.
                EXPECT_EQ((*binding)[2], 9u) << "push constant storage";
            } else {
                EXPECT_EQ((*binding)[0], c.set) << c.name;
                EXPECT_EQ((*binding)[1], c.binding) << c.name;
            }
        }
    }
    // The raw bytes and the check output.
    for (auto [code, check] : {std::pair{spirv::decode_vert, false}, std::pair{spirv::decode_check_vert, true}}) {
        Reflection r(code);
        auto raw_bytes = r.struct_named("RawBytes");
        ASSERT_TRUE(raw_bytes);
        EXPECT_EQ(r.binding_of_type(*raw_bytes).value()[1], 3u);
        auto check_out = r.struct_named("CheckOut");
        // CheckOut must be present in the check variant and absent from the normal decoder.
        EXPECT_EQ(check_out.has_value(), check);
        if (check_out) {
            EXPECT_EQ(r.binding_of_type(*check_out).value()[1], 4u);
        }
    }
    // Vertex inputs of the CPU-decoded path.
    Reflection vert(spirv::draw_vert);
    const std::pair<const char*, std::uint32_t> inputs[] = {
        {"in_position", 0}, {"in_texcoord", 1}, {"in_color", 2}, {"in_normal", 3}};
    for (auto [name, location] : inputs) {
        auto id = vert.variable_named(name);
        ASSERT_TRUE(id) << name;
        // 30 is the Location decoration, the number by which a vertex attribute reaches its shader
        // input.
        EXPECT_EQ(vert.decoration(*id, 30), location) << name;
    }
    // The texture and the alpha-test constant.
    Reflection specialized(spirv::specialized_frag), plain(spirv::plain_frag);
    for (Reflection* r : {&specialized, &plain}) {
        auto texture = r->variable_named("guest_texture");
        ASSERT_TRUE(texture);
        EXPECT_EQ(r->decoration(*texture, 34), 0u);
        EXPECT_EQ(r->decoration(*texture, 33), 0u);
    }
    // Setting constant 0 has an effect in the specialized module alone; the plain one declares no
    // such constant.
    EXPECT_TRUE(specialized.has_specialization_id(0));
    EXPECT_FALSE(plain.has_specialization_id(0));
}

Vertex vtx(float x, float y, float u = 0, float v = 0, u32 color = 0xFF000000 | 0) {
    Vertex out;
    out.x = x;
    out.y = y;
    out.u = u;
    out.v = v;
    out.color = color;
    return out;
}

TEST(ShaderInterface, PrimitivesExpandIntoTriangleLists) {
    struct Case {
        PrimitiveType prim;
        std::vector<u16> indices;
        u32 vertex_count;
        std::vector<float> xs;  // x of each expanded vertex
    };
    // Seven vertices make two triangles and the seventh is dropped. The second triangle of a strip
    // swaps its last two vertices, 1 3 2 instead of 1 2 3, so that it winds the same way as its
    // neighbours. A fan of two vertices succeeds with an empty list.
    const std::vector<Case> cases = {
        {PrimitiveType::Triangles, {}, 7, {0, 1, 2, 3, 4, 5}},
        {PrimitiveType::TriangleStrip, {}, 5, {0, 1, 2, 1, 3, 2, 2, 3, 4}},
        {PrimitiveType::TriangleFan, {}, 5, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        {PrimitiveType::TriangleFan, {}, 2, {}},
        {PrimitiveType::Triangles, {2, 9, 0}, 3, {2, 2, 0}},  // an index past the end takes the last vertex
    };
    for (const Case& c : cases) {
        DrawCall d;
        d.prim = c.prim;
        d.indices = c.indices;
        // x equals the vertex's index, so the expanded xs read as an index list.
        for (u32 i = 0; i < c.vertex_count; ++i) d.vertices.push_back(vtx(static_cast<float>(i), 0));
        std::vector<GpuVertex> out;
        ASSERT_TRUE(expand_primitive(d, false, out));
        std::vector<float> xs;
        for (const GpuVertex& g : out) xs.push_back(g.x);
        EXPECT_EQ(xs, c.xs) << static_cast<int>(c.prim);
    }
    DrawCall lines;
    lines.prim = PrimitiveType::LineStrip;
    lines.vertices = {vtx(0, 0), vtx(1, 1)};
    std::vector<GpuVertex> out;
    // Lines have no triangle list: the call returns false and leaves the output empty, unlike the
    // short fan above, which returns true.
    EXPECT_FALSE(expand_primitive(lines, false, out));
    EXPECT_TRUE(out.empty());
}

TEST(ShaderInterface, SpritesTakeCornersFromBothVerticesAndClampTheirTexels) {
    DrawCall d;
    d.prim = PrimitiveType::Sprites;
    Vertex p = vtx(10, 20, 0, 0, 0x11111111);
    Vertex q = vtx(42, 36, 32, 16, 0x22222222);
    // Depth and colour of the whole sprite come from the second vertex, so they are given values
    // the first one does not have.
    q.z = 5;
    q.nx = 0.5f;
    d.vertices = {p, q};
    d.material_ambient = 0x80FF00FF;
    std::vector<GpuVertex> out;
    ASSERT_TRUE(expand_primitive(d, false, out));
    ASSERT_EQ(out.size(), 6u);
    // x, y, u and v of two triangles: top left, top right, bottom right, then top left, bottom
    // right, bottom left. The clamp checks below change corners by these positions.
    const float want[6][4] = {{10, 20, 0, 0}, {42, 20, 32, 0}, {42, 36, 32, 16},
                              {10, 20, 0, 0}, {42, 36, 32, 16}, {10, 36, 0, 16}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i].x, want[i][0]);
        EXPECT_EQ(out[i].y, want[i][1]);
        EXPECT_EQ(out[i].u, want[i][2]);
        EXPECT_EQ(out[i].v, want[i][3]);
        EXPECT_EQ(out[i].z, 5.0f);
        EXPECT_EQ(out[i].color, 0x22222222u);
        EXPECT_EQ(out[i].w, 1.0f);
    }
    std::vector<GpuVertex> material;
    // With the second argument true, the colour is the draw's material_ambient and the vertex
    // colours are ignored.
    expand_primitive(d, true, material);
    EXPECT_EQ(material[0].color, 0x80FF00FFu);

    // Half a texel per screen pixel in from each edge: 32 texels over 32 pixels.
    std::vector<GpuVertex> six = out;
    // The normal and w fields are reused to carry the limits: least u, least v, greatest u,
    // greatest v. Here u runs from 0 to 32 over 32 pixels, so the limits are 0.5 and 31.5; v runs
    // from 0 to 16 over 16 pixels, giving 0.5 and 15.5.
    ASSERT_TRUE(clamp_sprite_uvs(six.data(), 32, 16));
    for (const GpuVertex& g : six) {
        EXPECT_FLOAT_EQ(g.nx, 0.5f);
        EXPECT_FLOAT_EQ(g.ny, 0.5f);
        EXPECT_FLOAT_EQ(g.nz, 31.5f);
        EXPECT_FLOAT_EQ(g.w, 15.5f);
    }
    six = out;
    EXPECT_FALSE(clamp_sprite_uvs(six.data(), 16, 16));  // u beyond the texture
    six = out;
    six[5].u = 3;  // the left edge no longer shares one u
    EXPECT_FALSE(clamp_sprite_uvs(six.data(), 32, 16));
    six = out;
    six[2].x = 30;  // not on the rectangle's edge
    EXPECT_FALSE(clamp_sprite_uvs(six.data(), 32, 16));
    // w was 1 before the call and would be 15.5 had the limits been stored.
    EXPECT_EQ(six[0].w, 1.0f);  // nothing written on refusal
}

TEST(ShaderInterface, PushBlockOfThroughTransformedAndClearDraws) {
    DrawCall d;
    d.through = 1;
    d.texture.u_scale = 2;
    PushBlock p = push_block_for(d, 1, 64, 32);
    EXPECT_EQ(p.viewport, (Vec4{480, 272, 1, 0}));
    // Through coordinates are in texels, so they are divided by the texture size and the u_scale
    // of 2 has no part in it.
    EXPECT_EQ(p.uv_transform, (Vec4{1.0f / 64, 1.0f / 32, 0, 0}));
    EXPECT_EQ(p.texture_params, (Vec4{1, 0, 0, 1}));  // no alpha test: GE function 1

    d.through = 0;
    d.lighting_enabled = 1;
    d.fog.enabled = 1;
    // The reference is wider than a byte; its low eight bits reach the shader, 0x1A0 becoming
    // 0xA0.
    d.alpha_test = {1, 5, 0x1A0, 0xFF};
    d.texture.function = 2;
    d.texture.u_offset = 0.25f;
    // Translations that must compose world, then view, then projection.
    Matrix4 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    d.world = identity;
    d.world[12] = 1;
    d.view = identity;
    d.view[14] = -10;
    d.projection = identity;
    d.projection[0] = 2;
    p = push_block_for(d, 2, 64, 32);
    EXPECT_EQ(p.viewport, (Vec4{480, 272, 0, 3}));
    EXPECT_EQ(p.texture_params, (Vec4{2, 2, 0xA0, 5}));
    EXPECT_EQ(p.uv_transform, (Vec4{2, 1, 0.25f, 0}));
    // Column-major transform: translation x of world scaled by projection.
    EXPECT_EQ(p.transform[12], 2.0f);
    EXPECT_EQ(p.transform[14], -10.0f);
    // The coefficients that turn a model position into view depth: 0x + 0y + 1z - 10.
    EXPECT_EQ(p.view_z, (Vec4{0, 0, 1, -10}));

    d.clear_mode = 1;
    // A clear draw ignores the texture and the enabled alpha test: all zero but for function 1,
    // always.
    EXPECT_EQ(push_block_for(d, 1, 64, 32).texture_params, (Vec4{0, 0, 0, 1}));
}

TEST(ShaderInterface, UniformBlocksFromTheDraw) {
    DrawCall d;
    d.lighting.ambient_color = 0x00FF8000;
    d.lighting.ambient_alpha = 0x80;
    d.lighting.lights[2].enabled = 1;
    d.lighting.lights[2].type = 2;
    d.lighting.lights[2].kind = 1;
    d.lighting.lights[2].spot_cutoff = 0.5f;
    d.lighting.lights[2].diffuse = 0x0000FF;
    d.fog = {1, 100.0f, 0.5f, 0x00FFFFFF};
    const EnvironmentBlock e = environment_block_for(d);
    // Colours hold red in the lowest byte: 0x00FF8000 is red 0, green 0x80, blue 0xFF. Alpha comes
    // from its own field.
    EXPECT_EQ(e.ambient, (Vec4{0, 128.0f / 255, 1, 128.0f / 255}));
    EXPECT_EQ(e.fog, (Vec4{100, 0.5f, 0, 0}));
    EXPECT_EQ(e.light_position[2][3], 1.0f);
    EXPECT_EQ(e.light_position[1][3], 0.0f);
    // The fourth component of a light's vectors is spare, so it carries small values; here it is
    // the light's type, 2.
    EXPECT_EQ(e.light_direction[2][3], 2.0f);
    EXPECT_EQ(e.light_attenuation[2], (Vec4{1, 0, 0, 1}));
    EXPECT_EQ(e.light_spot[2], (Vec4{0, 0.5f, 0, 0}));
    EXPECT_EQ(e.light_diffuse[2], (Vec4{1, 0, 0, 1}));

    d.has_color = 1;
    d.lighting.material_update = 5;
    d.lighting.light_mode = 1;
    d.lighting.reverse_normals = 1;
    d.lighting.specular_power = 8;
    const ObjectBlock o = object_block_for(d);
    EXPECT_EQ(o.flags, (Vec4{1, 1, 0, 5}));
    EXPECT_EQ(o.emissive[3], 8.0f);
    EXPECT_EQ(o.material_diffuse[3], 1.0f);
    EXPECT_EQ(o.material_specular[3], 1.0f);

    // Raw: 16-bit uv, 8888 colour, float position, two byte weights.
    DrawCall raw;
    raw.vertex_type = 2 | (7 << 2) | (3 << 7) | (1 << 9) | (1 << 14);
    float bones[96] = {};
    // A bone is 12 floats, so these are the values 1 to 12 for bone 1, with bone 0 left at zero.
    for (int i = 0; i < 12; ++i) bones[12 + i] = static_cast<float>(i + 1);
    raw.bones = bones;
    u32 count = 0;
    RawBlock r = raw_block_for(raw, false, 33, count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(r.format[1], raw.vertex_type);
    // Byte offsets within one vertex, with 255 for the missing normal. The two weights take bytes
    // 0 and 1, uv 2 to 5, colour 8 to 11 after two bytes of padding, and position 12 to 23, which
    // gives the stride of 24.
    EXPECT_EQ(r.format[2], (255u << 24) | (8u << 16) | (2u << 8) | 0u);  // uv aligned to 2, colour to 4
    EXPECT_EQ(r.format[3], 12u);
    EXPECT_EQ(r.format[0], 24u);
    EXPECT_EQ(r.extra[0], 0xFFFFFFFFu);
    EXPECT_EQ(r.extra[1], 33u);
    // Each group of three floats is widened to four with a zero, so bone n starts at element 4 *
    // n.
    EXPECT_EQ(r.bones[4], (Vec4{1, 2, 3, 0}));   // bone 1, x axis
    EXPECT_EQ(r.bones[7], (Vec4{10, 11, 12, 0}));  // bone 1, translation
    // 32 bytes before the bones and 2 * 64 for the two in use.
    EXPECT_EQ(raw_block_size(count), 160u);
    raw.bones = nullptr;
    r = raw_block_for(raw, true, 0, count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(r.format[1] & 0x600, 0u);  // no bone matrices: no skinning on the GPU either
    EXPECT_EQ(r.extra[0], raw.material_ambient);
}

// The first argument supplies the rows: c[0] is 0*0 + 1*4 + 2*3 + 3*2 = 16, while the swapped
// product would give 56. All values are small integers, so the float sums compare exactly.
TEST(ShaderInterface, MatrixProductAndTrace) {
    Matrix4 a{}, b{};
    for (int i = 0; i < 16; ++i) {
        a[i] = static_cast<float>(i);
        b[i] = static_cast<float>(i % 5);
    }
    const Matrix4 c = matrix_product(a, b);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[4 * i + k] * b[4 * k + j];
            EXPECT_EQ(c[4 * i + j], sum);
        }
    }
    // Each bracket takes every fourth element, not four neighbours in memory.
    EXPECT_EQ(matrix_trace_text("view", a), "  view = [0 4 8 12] [1 5 9 13] [2 6 10 14] [3 7 11 15]\n");
}

}  // namespace
}  // namespace zorvik::gpu

namespace zorvik::gpu {
namespace {

TEST(ShaderInterface, RawBindingNeverExceedsTheStorageRange) {
    struct Case {
        u64 max_range;
        bool gpu_decode;
        u64 range;
    };
    // The range is the smaller of 256 MiB and what the device allows. GPU decoding needs the full
    // 256 MiB, so 0x10000000 is just enough, while 128 MiB still yields a range that can be bound.
    const Case cases[] = {
        {0xFFFFFFFFull, true, 0x10000000},
        {0x10000000, true, 0x10000000},
        {0x8000000, false, 0x8000000},  // lavapipe: 128 MiB
    };
    for (const Case& c : cases) {
        const RawBinding b = raw_binding_for(c.max_range);
        EXPECT_EQ(b.gpu_decode, c.gpu_decode);
        EXPECT_EQ(b.range, c.range);
        EXPECT_LE(b.range, c.max_range);
        // A reason is given exactly when GPU decoding is off.
        EXPECT_EQ(b.reason.empty(), c.gpu_decode);
    }
    EXPECT_EQ(raw_binding_for(0x8000000).reason,
              "[render] GPU vertex decoding off: a vertex ring region of 256 MiB is more than the device's storage "
              "buffer range of 128 MiB; vertices are decoded on the CPU");
}

}  // namespace
}  // namespace zorvik::gpu
