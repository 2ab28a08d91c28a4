/*
 * Runs small display lists through a GeState and checks the draw records that reach its sink,
 * along with the addresses and counters left behind. The fixture fills a large vertex buffer in
 * which the x of a vertex is its own number, so a decoded vertex shows which index it came from. A
 * test writes its indices, passes a lambda to run, and then looks at draws, where the sink has
 * stored a copy of each record. Guest memory, GE state and draws last for the whole test, so
 * values set by one list are still there for the next, and tests with several cases clear draws
 * between runs. The later tests cover dropped draws, lowered limits and the timing of the decode.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "profiles/zorvik/gpu/ge/ge_state.h"
#include "profiles/zorvik/game/perf/perf_counters.h"
#include "tests/profiles/zorvik/gpu/ge/list_builder.h"

namespace zorvik::gpu {
namespace {

using testing::ListBuilder;
namespace cmd = testing::cmd;

// 32 MiB, which makes 0x09FFFFFC the last whole word of RAM starting at 0x08000000. The vertex
// buffer takes 70100 * 12 = 841200 bytes, so it ends below index_data.
constexpr u32 ram_size = 0x2000000;
constexpr u32 list = 0x08100000;
constexpr u32 vertex_data = 0x08200000;
constexpr u32 index_data = 0x08300000;
constexpr u32 f32_position = 3u << 7;  // 12-byte vertices
constexpr u32 through = 1u << 23;

// The index format sits at bit 11 of the vertex type: 0 for none, 1 for u8, 2 for u16 and 3 for
// u32 indices.
constexpr u32 index_format(u32 f) { return f << 11; }

// What a sink keeps: a copy of the record plus the raw bytes it pointed at.
struct SeenDraw {
    DrawCall draw;
    // Stays empty when the record carries no raw pointer. The pointer inside draw still leads into
    // guest memory, which a later list may see changed, so the bytes are copied while the sink
    // runs.
    std::vector<u8> raw;
};

// Googletest builds a new fixture for each test, so counters such as draw_count start fresh per
// test but add up over several run calls inside one.
class AssemblyTest : public ::testing::Test {
protected:
    AssemblyTest() {
        // Vertex i of the f32-position buffer sits at x = i.
        for (u32 i = 0; i < 70100; ++i) {
            // Writes x and y and leaves z as it was. 70100 vertices are enough for the largest
            // index that gets decoded, 70099, and whole numbers of this size are exact in a float,
            // so tests may compare x with EXPECT_EQ.
            memory.store32(vertex_data + 12 * i, std::bit_cast<u32>(static_cast<float>(i)));
            memory.store32(vertex_data + 12 * i + 4, std::bit_cast<u32>(1.0f));
        }
        ge.set_draw_sink([this](const DrawCall& d) {
            SeenDraw seen{d, {}};
            if (d.raw_vertices != nullptr) {
                // The count is widened first so that the multiplication by the stride is done in
                // 64 bits.
                seen.raw.assign(d.raw_vertices, d.raw_vertices + u64{d.raw_count} * d.raw_stride);
                // A raw draw has to point at the bone matrices held in the GE state itself, not at
                // a copy of them.
                EXPECT_EQ(d.bones, ge.bones.data());
            }
            draws.push_back(std::move(seen));
        });
    }

    // Runs the commands build writes after setting base 0x08000000, then an end.
    void run(const std::function<void(ListBuilder&)>& build) {
        // Starts at the same address on each call, so a new list overwrites the previous one.
        ListBuilder l(memory, list);
        l.base(0x08000000);
        build(l);
        l.end();
        // Starts out false, so the check below passes only if execute sets it. A failing
        // ASSERT_TRUE returns from run alone and the calling test goes on, which is why callers
        // check draws themselves.
        bool finished = false;
        ge.execute(memory, list, 0, finished);
        ASSERT_TRUE(finished);
    }

    kestle::GuestMemory memory{ram_size};
    GeState ge;
    std::vector<SeenDraw> draws;
};

// indices are the values written to guest memory, rebased what the record should hold after the
// smallest of them is subtracted. first_x is that smallest index, since vertex i sits at x = i.
struct IndexCase {
    const char* name;
    u32 format;
    std::vector<u32> indices;
    std::vector<u16> rebased;
    float first_x;
};

// The record should hold the vertices from the smallest to the largest index, gaps included. For
// {7, 3, 5, 3} the smallest is 3, which gives {4, 0, 2, 0} and five vertices, 3 to 7, although no
// index names 4 or 6.
TEST_F(AssemblyTest, IndicesAreRebasedAndOnlyTheirVerticesDecoded) {
    const IndexCase cases[] = {
        {"u8", 1, {200, 201, 202, 201}, {0, 1, 2, 1}, 200.0f},
        {"u16", 2, {100, 101, 102}, {0, 1, 2}, 100.0f},
        {"u16 unsorted", 2, {7, 3, 5, 3}, {4, 0, 2, 0}, 3.0f},
        {"u32 beyond 16 bits", 3, {70001, 70000, 70002}, {1, 0, 2}, 70000.0f},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Formats 1 and 2 equal their size in bytes; format 3 stands for 4 bytes.
        const u32 size = c.format == 3 ? 4 : c.format;
        for (std::size_t i = 0; i < c.indices.size(); ++i) {
            for (u32 b = 0; b < size; ++b) {
                // Stores the index lowest byte first, at any of the three sizes: 70001 is
                // 0x00011171 and becomes 71 11 01 00.
                memory.store8(index_data + static_cast<u32>(i) * size + b,
                              static_cast<u8>(c.indices[i] >> (8 * b)));
            }
        }
        draws.clear();
        const u32 count = static_cast<u32>(c.indices.size());
        run([&](ListBuilder& l) {
            // The mask keeps the low 24 bits of each address; the base word that run writes first
            // supplies the 0x08 above them.
            l.vertex_type(f32_position | index_format(c.format))
                .vertices(vertex_data & 0xFFFFFF)
                .indices(index_data & 0xFFFFFF)
                .prim(3, count);
        });
        ASSERT_EQ(draws.size(), 1u);
        const DrawCall& d = draws[0].draw;
        EXPECT_EQ(d.indices, c.rebased);
        // The largest rebased index plus one is the number of vertices the draw reaches.
        const u32 reached = *std::max_element(c.rebased.begin(), c.rebased.end()) + 1u;
        ASSERT_EQ(d.vertices.size(), reached);
        for (u32 i = 0; i < reached; ++i) {
            EXPECT_EQ(d.vertices[i].x, c.first_x + static_cast<float>(i));
        }
        EXPECT_EQ(d.index_address, index_data);
        EXPECT_EQ(d.count, count);
        // Indexed draws move the index address only.
        EXPECT_EQ(ge.index_address, index_data + count * size);
        EXPECT_EQ(ge.vertex_address, vertex_data);
    }
}

// A draw reaching more vertices than 16-bit indices can name is drawn with
// 32-bit ones; up to 65,536 vertices the 16-bit indices stay.
TEST_F(AssemblyTest, WideIndexRangesAreDrawnWith32BitIndices) {
    // A case fills one of narrow and wide, and the other has to come out empty. reached is largest
    // minus smallest index plus one: 70099 - 100 + 1 = 70000 needs 32 bits, while 65535 - 0 + 1 =
    // 65536 still fits because the largest rebased index is 65535.
    struct Case {
        const char* name;
        std::vector<u32> indices;
        std::vector<u16> narrow;
        std::vector<u32> wide;
        u32 reached;
    };
    const Case cases[] = {
        {"70,000 vertices", {100, 70099, 35100, 100}, {}, {0, 69999, 35000, 0}, 70000},
        {"65,537 vertices", {0, 65536}, {}, {0, 65536}, 65537},
        {"65,536 vertices", {65535, 0}, {65535, 0}, {}, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i < c.indices.size(); ++i) {
            memory.store32(index_data + 4 * static_cast<u32>(i), c.indices[i]);
        }
        draws.clear();
        const u32 count = static_cast<u32>(c.indices.size());
        run([&](ListBuilder& l) {
            l.vertex_type(f32_position | index_format(3))
                .vertices(vertex_data & 0xFFFFFF)
                .indices(index_data & 0xFFFFFF)
                .prim(3, count);
        });
        ASSERT_EQ(draws.size(), 1u);
        const DrawCall& d = draws[0].draw;
        EXPECT_EQ(d.indices, c.narrow);
        EXPECT_EQ(d.wide_indices, c.wide);
        ASSERT_EQ(d.vertices.size(), c.reached);
        // Taken from the indices as written, before rebasing. In the first case it is 100, so the
        // last vertex has x = 100 + 69999 = 70099.
        const float first = static_cast<float>(*std::min_element(c.indices.begin(), c.indices.end()));
        EXPECT_EQ(d.vertices.front().x, first);
        EXPECT_EQ(d.vertices.back().x, first + static_cast<float>(c.reached - 1));
        EXPECT_EQ(ge.index_address, index_data + count * 4);
    }
    // The record is reused: a narrow draw after a wide one has no wide indices.
    memory.store32(index_data, 5);
    draws.clear();
    run([&](ListBuilder& l) {
        // This list sets no vertex address. The one from the earlier lists is still in ge, because
        // indexed draws do not move it.
        l.vertex_type(f32_position | index_format(3)).indices(index_data & 0xFFFFFF).prim(3, 1);
    });
    ASSERT_EQ(draws.size(), 1u);
    // A single index is its own minimum, so 5 is rebased to 0.
    EXPECT_EQ(draws[0].draw.indices, (std::vector<u16>{0}));
    EXPECT_TRUE(draws[0].draw.wide_indices.empty());
}

TEST_F(AssemblyTest, UnindexedDrawsAdvanceTheVertexAddress) {
    run([](ListBuilder& l) {
        // An index format with index address 0 draws unindexed.
        l.vertex_type(f32_position | index_format(2)).vertices(vertex_data & 0xFFFFFF).prim(3, 3);
        // Sets no address of its own and goes on where the first draw stopped.
        l.prim(3, 2);
    });
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_TRUE(draws[0].draw.indices.empty());
    EXPECT_EQ(draws[0].draw.index_address, 0u);
    // Three vertices of 12 bytes move the address by 36, so the second draw starts at vertex 3.
    // Its two vertices add 24 more, which gives the 60 checked below.
    EXPECT_EQ(draws[1].draw.vertex_address, vertex_data + 36);
    EXPECT_EQ(draws[1].draw.vertices[0].x, 3.0f);
    EXPECT_EQ(ge.vertex_address, vertex_data + 60);
    EXPECT_EQ(ge.draw_count, 2u);
    EXPECT_EQ(ge.vertex_total, 5u);
}

// Order matters in this list: the first prim has to run before a vertex address exists, since the
// address stays set afterwards.
TEST_F(AssemblyTest, NothingHappensWithoutACountOrVertexAddress) {
    run([](ListBuilder& l) {
        l.vertex_type(f32_position).prim(3, 3);             // vertex address 0
        l.vertices(vertex_data & 0xFFFFFF).prim(3, 0);      // count 0
    });
    EXPECT_TRUE(draws.empty());
    EXPECT_EQ(ge.draw_count, 0u);
    EXPECT_EQ(ge.vertex_address, vertex_data);
}

struct RawCase {
    const char* name;
    u32 type;
    u32 prim;
    bool raw;
};

TEST_F(AssemblyTest, RawVerticesOnlyForTransformedTriangles) {
    // Raw vertices are expected for prims 3, 4 and 5 when the type has a position and neither the
    // through bit nor the morphing bits are set. Each false row breaks one of these conditions, so
    // a failing case name tells which one.
    const RawCase cases[] = {
        {"points", f32_position, 0, false},
        {"lines", f32_position, 1, false},
        {"line strip", f32_position, 2, false},
        {"triangles", f32_position, 3, true},
        {"triangle strip", f32_position, 4, true},
        {"triangle fan", f32_position, 5, true},
        {"sprites", f32_position, 6, false},
        {"primitive 7", f32_position, 7, false},
        {"through mode", f32_position | through, 3, false},
        {"morphing", f32_position | (1u << 18), 3, false},
        {"no position", 3u /* f32 texture coordinates */, 3, false},
    };
    // The first flag turns raw vertices on; the second, off here, is the check flag used at the
    // end of the test.
    ge.set_raw_vertices(true, false);
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        draws.clear();
        // vertex_total keeps growing over the cases, so the check compares against its value
        // before the run. Raw and decoded draws both have to add their 4 vertices.
        const u64 total = ge.vertex_total;
        run([&](ListBuilder& l) { l.vertex_type(c.type).vertices(vertex_data & 0xFFFFFF).prim(c.prim, 4); });
        ASSERT_EQ(draws.size(), 1u);
        const DrawCall& d = draws[0].draw;
        if (c.raw) {
            EXPECT_TRUE(d.vertices.empty());
            EXPECT_EQ(d.raw_count, 4u);
            EXPECT_EQ(d.raw_stride, 12u);
            // The record has to point straight into guest memory, at 4 vertices * 12 bytes = 48
            // bytes.
            EXPECT_EQ(d.raw_vertices, memory.raw_pointer(vertex_data, 48));
            EXPECT_EQ(draws[0].raw.size(), 48u);
        } else {
            EXPECT_EQ(d.vertices.size(), 4u);
            EXPECT_EQ(d.raw_vertices, nullptr);
            EXPECT_EQ(d.raw_count, 0u);
            EXPECT_EQ(d.bones, nullptr);
        }
        EXPECT_EQ(ge.vertex_total, total + 4);
    }

    // With the check flag the processor decodes as well.
    ge.set_raw_vertices(true, true);
    draws.clear();
    run([](ListBuilder& l) { l.vertex_type(f32_position).vertices(vertex_data & 0xFFFFFF).prim(4, 5); });
    ASSERT_EQ(draws.size(), 1u);
    // Both forms arrive together here, whereas without the check flag a raw draw has no decoded
    // vertices.
    EXPECT_EQ(draws[0].draw.vertices.size(), 5u);
    EXPECT_EQ(draws[0].draw.raw_count, 5u);
}

TEST_F(AssemblyTest, TheViewHookSeesOnlyTransformedDraws) {
    std::vector<u32> hooked;
    ge.set_view_hook([&](DrawCall& d) {
        hooked.push_back(d.vertex_type);
        // Changes the record through the reference, before it goes to the sink.
        d.view[12] = 99.0f;
    });
    run([](ListBuilder& l) {
        l.vertex_type(f32_position).vertices(vertex_data & 0xFFFFFF).prim(3, 3);
        // Uses the vertex address the first draw left behind, 36 bytes into the buffer.
        l.vertex_type(f32_position | through).prim(6, 2);
    });
    EXPECT_EQ(hooked, std::vector<u32>{f32_position});
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].draw.view[12], 99.0f);  // the sink sees what the hook changed
    EXPECT_EQ(draws[1].draw.through, 1);
    // Still 0, so the hook changed the first record and not the view matrix in the GE state, from
    // which later records are filled.
    EXPECT_EQ(draws[1].draw.view[12], 0.0f);
    EXPECT_EQ(draws[1].draw.prim, PrimitiveType::Sprites);
}

TEST_F(AssemblyTest, TheSinkGetsTheWholeDrawState) {
    // The 4-byte colour comes first in the vertex and the 12-byte position after it, hence the
    // offsets 0 and 4 in the loop below.
    const u32 type = f32_position | (7u << 2) | index_format(2);  // RGBA8888 colour, stride 16
    constexpr u32 coloured = 0x08400000;
    for (u32 i = 0; i < 3; ++i) {
        memory.store32(coloured + 16 * i, 0xAABBCC00 + i);
        memory.store32(coloured + 16 * i + 4, std::bit_cast<u32>(static_cast<float>(i)));
    }
    // Filled in while the list is being built, since the address after the call depends on how
    // many words come before it.
    u32 after_call = 0;
    // 16-bit indices 0, 1, 2 in the called list's data.
    memory.store16(index_data, 0);
    memory.store16(index_data + 2, 1);
    memory.store16(index_data + 4, 2);
    run([&](ListBuilder& l) {
        // The commands avoid default values, so a field that was not copied into the record shows
        // up. A matrix number selects the element that the next data word writes, so each number
        // has to come before its data: number 15 followed by 5.0f sets projection[15].
        l.word(cmd::texture, 1)
            .word(cmd::texture_pointer, 0x123450)
            .word(cmd::texture_size, 0x0706)
            .word(cmd::fb_pointer, 0x044000)
            .word(cmd::fb_width, 480)
            .word(cmd::blend, 1)
            .word(cmd::blend_mode, 0x0032)
            .word(cmd::depth_test, 1)
            .word(cmd::alpha_test, 1)
            .word(cmd::viewport_x_scale, 0x43F000)
            .word(cmd::cull, 1)
            .word(cmd::cull_face, 1)
            .word(cmd::clear, 0x301)
            .word(cmd::lighting, 1)
            .word(cmd::material_ambient, 0x102030)
            .word(cmd::light0, 1)
            .word(cmd::fog, 1)
            .word(cmd::world_number, 0)
            .floating(cmd::world_data, 2.0f)
            .word(cmd::projection_number, 15)
            .floating(cmd::projection_data, 5.0f)
            .word(cmd::texgen_number, 0)
            .floating(cmd::texgen_data, 3.0f)
            .word(cmd::view_number, 0)
            .floating(cmd::view_data, 4.0f)
            .vertex_type(type)
            .vertices(coloured & 0xFFFFFF)
            .indices(index_data & 0xFFFFFF)
            .call(0x180000);
        // Has to be read right after the call word and before end, as the called list returns to
        // exactly this place.
        after_call = l.here();
        l.end();
        // The call parameter 0x180000 joins base 0x08000000 to give this address. run adds one
        // more end behind the ret, which is not reached, because ret leads back to the end written
        // above.
        l.at(0x08180000).prim(5, 3).ret();
    });
    ASSERT_EQ(draws.size(), 1u);
    const DrawCall& d = draws[0].draw;
    EXPECT_EQ(d.prim, PrimitiveType::TriangleFan);
    EXPECT_EQ(d.vertices.size(), 3u);
    EXPECT_EQ(d.indices, (std::vector<u16>{0, 1, 2}));
    EXPECT_EQ(d.through, 0);
    EXPECT_EQ(d.texture.enabled, 1);
    EXPECT_EQ(d.texture.address, 0x04123450u);
    // Both sides are stored as powers of two, width in the low byte: 0x0706 means 1 << 6 = 64 wide
    // and 1 << 7 = 128 high.
    EXPECT_EQ(d.texture.width, 64);
    EXPECT_EQ(d.texture.height, 128);
    EXPECT_EQ(d.target.fb_address, 0x04044000u);
    EXPECT_EQ(d.target.fb_width, 480u);
    EXPECT_EQ(d.blend.enabled, 1);
    // From 0x0032: the low digit is the source factor and the next one the destination factor.
    EXPECT_EQ(d.blend.source, 2u);
    EXPECT_EQ(d.blend.destination, 3u);
    EXPECT_EQ(d.depth.test_enabled, 1);
    EXPECT_EQ(d.alpha_test.enabled, 1);
    // The parameter 0x43F000 is the top of the float 0x43F00000, which is 480.
    EXPECT_EQ(d.viewport.x_scale, 480.0f);
    EXPECT_EQ(d.cull_enabled, 1);
    EXPECT_EQ(d.cull_face, 1);
    EXPECT_EQ(d.clear_mode, 1);
    // In 0x301, bit 0 turns clear mode on and the bits from 8 up hold the flags, here 3.
    EXPECT_EQ(d.clear_flags, 3u);
    EXPECT_EQ(d.vertex_type, type);
    EXPECT_EQ(d.vertex_address, coloured);
    EXPECT_EQ(d.index_address, index_data);
    EXPECT_EQ(d.count, 3u);
    EXPECT_EQ(d.prim_address, 0x08180000u);
    EXPECT_EQ(d.return_address, after_call);
    // The list sets three colour bytes; the 0xFF above them is the material alpha, which it leaves
    // alone.
    EXPECT_EQ(d.material_ambient, 0xFF102030u);
    EXPECT_EQ(d.lighting_enabled, 1);
    EXPECT_EQ(d.has_color, 1);
    EXPECT_EQ(d.lighting.lights[0].enabled, 1);
    EXPECT_EQ(d.fog.enabled, 1);
    EXPECT_EQ(d.light_revision, 2u);
    EXPECT_EQ(d.material_revision, 2u);
    EXPECT_EQ(d.world[0], 2.0f);
    // Element 15 was not written, so it still has its identity value.
    EXPECT_EQ(d.world[15], 1.0f);
    EXPECT_EQ(d.view[0], 4.0f);
    EXPECT_EQ(d.projection[15], 5.0f);
    EXPECT_EQ(d.projection[0], 1.0f);  // identity from the first walk
    EXPECT_EQ(d.texgen[0], 3.0f);
    EXPECT_EQ(d.raw_vertices, nullptr);
    EXPECT_EQ(d.vertices[1].color, 0xAABBCC01u);
    EXPECT_EQ(d.vertices[2].x, 2.0f);
}

struct DropCase {
    const char* name;
    u32 type;
    u32 vertex_address;
    std::vector<u32> indices;  // u32 indices at index_data; empty for an unindexed draw
    // Null for the first case, whose message is looked for on its own after the loop.
    const char* reason;
};

TEST_F(AssemblyTest, DrawsOutsideGuestMemoryOrLimitsAreDropped) {
    // Index ranges count both ends, so {0, limit} spans one vertex too many. 12 * 0xFFFFFFFF cut
    // to 32 bits would be -12 and land just before vertex_data, inside RAM, so that case needs the
    // address worked out in 64 bits. From 0x09FFFFF0 there are 16 bytes left, too few for two
    // 12-byte vertices.
    const DropCase cases[] = {
        {"indices past the end of RAM", f32_position | index_format(3), vertex_data, {}, nullptr},
        {"an index range wider than the vertex limit", f32_position | index_format(3), vertex_data,
         {0, static_cast<u32>(GeState::draw_vertex_limit)}, "index range wider than the vertex limit"},
        {"an index whose vertex lies beyond 4 GiB", f32_position | index_format(3), vertex_data,
         {0xFFFFFFFF}, "vertices outside guest memory"},
        {"vertices past the end of RAM", f32_position, 0x09FFFFF0, {}, "vertices outside guest memory"},
        {"a vertex type without components", 0, vertex_data, {}, "vertex type without components"},
    };
    ::testing::internal::CaptureStdout();
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i < c.indices.size(); ++i) {
            memory.store32(index_data + 4 * static_cast<u32>(i), c.indices[i]);
        }
        // index_format(3) has both format bits set, so it also serves as the mask for the field.
        const bool indexed = (c.type & index_format(3)) != 0;
        // With no indices listed, the index address points at the last word of RAM.
        const u32 indices = c.indices.empty() ? 0x09FFFFFC : index_data;
        // Two u32 indices need 8 bytes where 4 are left, so in the first case the second index
        // lies past the end.
        const u32 count = c.indices.empty() ? 2 : static_cast<u32>(c.indices.size());
        run([&](ListBuilder& l) {
            // base is written twice because the two addresses can differ in their high byte, 0x08
            // against 0x09, and each address takes the base in force when its command runs.
            l.base(c.vertex_address & 0x0F000000)
                .vertex_type(c.type)
                .vertices(c.vertex_address & 0xFFFFFF)
                .base(indices & 0x0F000000)
                .indices(indices & 0xFFFFFF)
                .prim(3, count);
        });
        EXPECT_TRUE(draws.empty());
        EXPECT_EQ(ge.draw_count, 0u);
        EXPECT_EQ(ge.vertex_total, 0u);
        // A dropped draw leaves the addresses where they were; it does not skip over the data it
        // refused.
        EXPECT_EQ(ge.vertex_address, c.vertex_address);
        if (indexed) {
            EXPECT_EQ(ge.index_address, indices);
        }
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The lists start at 0x08100000 and are short, so the address of each prim prints with this
    // prefix whatever its last two digits are.
    EXPECT_NE(out.find("[gpu] draw at 0x81000"), std::string::npos) << out;
    EXPECT_NE(out.find("dropped: indices outside guest memory"), std::string::npos) << out;
    for (const DropCase& c : cases) {
        if (c.reason != nullptr) {
            EXPECT_NE(out.find(std::string("dropped: ") + c.reason), std::string::npos) << out;
        }
    }
}

// Lowered draw limits keep the same boundaries as the full ones: a draw of
// more vertices than the limit is dropped (with or without indices), a range
// wider than the narrow limit takes 32-bit indices, and the narrow limit
// never rises above what 16-bit indices can name.
TEST_F(AssemblyTest, LoweredDrawLimitsKeepTheirBoundaries) {
    // In the table {5, 104} spans exactly 100 vertices and passes, while {5, 105} spans 101 and is
    // dropped. The narrow limit concerns indices alone: 100 unindexed vertices pass although it is
    // 10. In the last case it is set to 1 << 20, yet 65537 vertices still take 32-bit indices.
    struct Case {
        const char* name;
        u64 draw_vertices;
        u64 narrow_vertices;
        std::vector<u32> indices;  // empty: an unindexed draw of count vertices
        u32 count;
        u32 reached;  // 0: dropped
        bool wide;
        const char* reason;
    };
    const Case cases[] = {
        {"unindexed at the limit", 100, 10, {}, 100, 100, false, nullptr},
        {"unindexed past the limit", 100, 10, {}, 101, 0, false, "more vertices than the vertex limit"},
        {"indexed at the narrow limit", 100, 10, {0, 9}, 2, 10, false, nullptr},
        {"indexed past the narrow limit", 100, 10, {0, 10}, 2, 11, true, nullptr},
        {"indexed at the limit", 100, 10, {5, 104}, 2, 100, true, nullptr},
        {"indexed past the limit", 100, 10, {5, 105}, 2, 0, false, "index range wider than the vertex limit"},
        {"narrow limit above 16 bits", GeState::draw_vertex_limit, 1u << 20, {0, 65536}, 2, 65537, true, nullptr},
    };
    ::testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limits stay in ge from run to run, so each case sets both.
        ge.limits.draw_vertices = c.draw_vertices;
        ge.limits.narrow_vertices = c.narrow_vertices;
        for (std::size_t i = 0; i < c.indices.size(); ++i) {
            memory.store32(index_data + 4 * static_cast<u32>(i), c.indices[i]);
        }
        draws.clear();
        run([&](ListBuilder& l) {
            // Format 0 makes the draw unindexed even though an index address is set below.
            l.vertex_type(f32_position | index_format(c.indices.empty() ? 0 : 3))
                .vertices(vertex_data & 0xFFFFFF)
                .indices(index_data & 0xFFFFFF)
                .prim(3, c.count);
        });
        if (c.reached == 0) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        const DrawCall& d = draws[0].draw;
        ASSERT_EQ(d.vertices.size(), c.reached);
        EXPECT_EQ(d.wide_indices.empty(), !c.wide);
        // Unindexed draws leave both index vectors empty.
        EXPECT_EQ(d.indices.empty(), c.wide || c.indices.empty());
        if (!c.indices.empty()) {
            // Works because each index list in the table starts with its smallest index.
            EXPECT_EQ(d.vertices.front().x, static_cast<float>(c.indices.front()));
        }
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    for (const Case& c : cases) {
        if (c.reason != nullptr) {
            EXPECT_NE(out.find(std::string("dropped: ") + c.reason), std::string::npos) << out;
        }
    }
}

// Split timing reaches whatever counters the performance statistics install.
class SplitCounters : public perf::Counters {
public:
    bool split_enabled() const override { return true; }
    // Each reading is 5 higher than the last, so two readings around the decode give an elapsed
    // time of 5; a further reading in between would make it 10.
    u64 split_ticks() const override { return ticks += 5; }
    void add_split(perf::Split split, u64 elapsed) override { added.emplace_back(split, elapsed); }

    // Mutable because split_ticks is const but has to advance it.
    mutable u64 ticks = 0;
    std::vector<std::pair<perf::Split, u64>> added;
};

TEST_F(AssemblyTest, DecodeTimeGoesToTheDecodeSplit) {
    SplitCounters counters;
    perf::install_counters(&counters);
    run([](ListBuilder& l) { l.vertex_type(f32_position).vertices(vertex_data & 0xFFFFFF).prim(3, 3); });
    // counters lives on the stack and the installed pointer is global, so it is taken out again
    // before the ASSERT below, which may leave the test early.
    perf::install_counters(nullptr);
    ASSERT_EQ(draws.size(), 1u);
    // Compares the whole list, so a second entry or a different split fails as well.
    EXPECT_EQ(counters.added, (std::vector<std::pair<perf::Split, u64>>{{perf::Split::decode, 5}}));
    EXPECT_FALSE(perf::split_enabled());
}

}  // namespace
}  // namespace zorvik::gpu
