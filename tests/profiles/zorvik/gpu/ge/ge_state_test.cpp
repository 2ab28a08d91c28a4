/*
 * Runs GE command lists through GeState::execute and checks the state, counters, callbacks and
 * trace output they leave behind. In the fixture tests, ListBuilder writes the words into guest
 * memory at one fixed address, and execute walks them from there until the end command sets
 * finished. The fixture keeps one GeState for a whole test, so a later run starts from what an
 * earlier run left. The table of single commands instead takes new memory and a new state for each
 * entry. Copies of a state are tested as well, since they carry the callbacks with them.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "profiles/zorvik/gpu/ge/ge_state.h"
#include "tests/profiles/zorvik/gpu/ge/list_builder.h"

namespace zorvik::gpu {
namespace {

using testing::ListBuilder;
namespace cmd = testing::cmd;

constexpr u32 list = 0x08100000;

// Value initialisation zeroes all 16 elements first, so only the diagonal needs setting.
Matrix4 identity() {
    Matrix4 m{};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return m;
}

TEST(GeStateTest, DefaultDrawCall) {
    const DrawCall d;
    EXPECT_EQ(d.target.fb_width, 512u);
    EXPECT_EQ(d.target.depth_width, 512u);
    EXPECT_EQ(d.depth.write_enabled, 1);
    EXPECT_EQ(d.depth.far_range, 0xFFFF);
    EXPECT_EQ(d.alpha_test.mask, 0xFFu);
    EXPECT_EQ(d.viewport.scissor_right, 479u);
    EXPECT_EQ(d.viewport.scissor_bottom, 271u);
    // This equals the word a CLUT format command with parameter 0 would leave: 0xC5 in the top
    // byte and the parameter in the low 24 bits.
    EXPECT_EQ(d.texture.clut_format_word, 0xC5000000u);
    EXPECT_EQ(d.texture.u_scale, 1.0f);
    EXPECT_EQ(d.texture.v_scale, 1.0f);
    EXPECT_EQ(d.material_ambient, 0xFFFFFFFFu);
    EXPECT_EQ(d.lighting.specular_power, 1.0f);
    EXPECT_EQ(d.lighting.ambient_alpha, 255u);
    for (const LightState& light : d.lighting.lights) {
        EXPECT_EQ(light.attenuation, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    }
    EXPECT_EQ(d.world, Matrix4{});
    EXPECT_EQ(d.projection, Matrix4{});
    EXPECT_EQ(d.light_revision, 0u);

    // A new state starts its revisions at 1 while a default DrawCall holds light revision 0, so
    // the two differ before any command has run. The matrices are still all zero here; they become
    // identity only once a list is executed.
    const GeState ge;
    EXPECT_EQ(ge.light_revision, 1u);
    EXPECT_EQ(ge.material_revision, 1u);
    EXPECT_EQ(ge.world, Matrix4{});
    const Vertex v;
    EXPECT_EQ(v.w, 1.0f);
    EXPECT_EQ(v.color, 0xFFFFFFFFu);
}

class CommandTest : public ::testing::Test {
protected:
    // Runs the commands that build writes, followed by an end command.
    void run(const std::function<void(ListBuilder&)>& build) {
        // Each call starts again at the same address, so a new list replaces the previous one
        // while ge keeps its registers and matrices.
        ListBuilder l(memory, list);
        build(l);
        l.end();
        bool finished = false;
        ge.execute(memory, list, 0, finished);
        // A failed ASSERT leaves only this helper, not the calling test, so the checks after run
        // still execute.
        ASSERT_TRUE(finished);
    }

    kestle::GuestMemory memory{0x2000000};
    GeState ge;
};

TEST_F(CommandTest, MatricesBecomeIdentityOnTheFirstWalkOnly) {
    // A list holding nothing but the end command is enough to trigger the identity setup.
    run([](ListBuilder&) {});
    EXPECT_EQ(ge.world, identity());
    EXPECT_EQ(ge.view, identity());
    EXPECT_EQ(ge.projection, identity());
    EXPECT_EQ(ge.texgen, identity());

    // Fills the projection with 2.0, a value identity never contains. A second setup on the next
    // walk would turn element 0 back into 1.0 and show up in the last check.
    run([](ListBuilder& l) {
        l.word(cmd::projection_number, 0);
        for (int i = 0; i < 16; ++i) {
            l.floating(cmd::projection_data, 2.0f);
        }
    });
    run([](ListBuilder&) {});
    EXPECT_EQ(ge.projection[0], 2.0f);  // world[15] is 1.0, so no reset
}

TEST_F(CommandTest, WorldMatrixTakesTwelveValuesInRowsOfThree) {
    run([](ListBuilder& l) {
        l.word(cmd::world_number, 0);
        // Sends one value more than the matrix takes. The thirteenth, 13.0, is not stored, yet the
        // index still advances to 13.
        for (int i = 1; i <= 13; ++i) {
            l.floating(cmd::world_data, static_cast<float>(i));
        }
    });
    // Value n, counted from 0, goes to element (n / 3) * 4 + n % 3, so the last one, n = 11, lands
    // in element 14. The fourth column is never written and keeps 0, 0, 0, 1 from identity.
    EXPECT_EQ(ge.world, (Matrix4{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1}));
    EXPECT_EQ(ge.world_index, 13u);

    run([](ListBuilder& l) { l.word(cmd::view_number, 10).floating(cmd::view_data, 7.0f); });
    EXPECT_EQ(ge.view[13], 7.0f);  // value 10: row 3, column 1
    EXPECT_EQ(ge.view_index, 11u);
    EXPECT_EQ(ge.view_matrix_source(), list);
}

TEST_F(CommandTest, BonesLoadUpTo96Values) {
    run([](ListBuilder& l) {
        // Index 95 is the last valid slot. The 4.0 that follows would go to index 96, and must
        // neither be stored nor disturb bones[95].
        l.word(cmd::bone_number, 95).floating(cmd::bone_data, 3.0f).floating(cmd::bone_data, 4.0f);
        l.word(cmd::bone_number, 0x80 | 12).floating(cmd::bone_data, 5.0f);
    });
    EXPECT_EQ(ge.bones[95], 3.0f);
    EXPECT_EQ(ge.bones[12], 5.0f);  // the index keeps 7 bits
    EXPECT_EQ(ge.bone_index, 13u);
}

TEST_F(CommandTest, AddressesSetOnlyLowLandInVram) {
    // The width word carries the top address byte in bits 16 to 23 and the width below it:
    // 0x0A0200 gives 0x0A and 512. The framebuffer gets no width word here and the CLUT a high
    // part of 0, so both addresses receive 0x04 as their top byte.
    run([](ListBuilder& l) {
        l.word(cmd::fb_pointer, 0x088000);
        l.word(cmd::depth_pointer, 0x110000).word(cmd::depth_width, 0x0A0200);
        l.word(cmd::texture_pointer, 0x123456).word(cmd::texture_width, 0x090100);
        l.word(cmd::clut_high, 0x000000).word(cmd::clut_pointer, 0x001000);
    });
    EXPECT_EQ(ge.target.fb_address, 0x04088000u);
    EXPECT_EQ(ge.target.fb_width, 512u);
    EXPECT_EQ(ge.target.depth_address, 0x0A110000u);  // the high byte stays as given
    EXPECT_EQ(ge.target.depth_width, 512u);
    EXPECT_EQ(ge.texture.address, 0x09123456u);
    EXPECT_EQ(ge.texture.buffer_width, 256u);
    EXPECT_EQ(ge.texture.clut_address, 0x04001000u);

    // Here the width comes before the pointer, the reverse of the depth and texture words above.
    // Either order must give the same combined address.
    run([](ListBuilder& l) { l.word(cmd::fb_width, 0x0A01E0).word(cmd::fb_pointer, 0x000100); });
    EXPECT_EQ(ge.target.fb_address, 0x0A000100u);
    EXPECT_EQ(ge.target.fb_width, 480u);
}

TEST_F(CommandTest, VertexAndIndexAddressesAreRelative) {
    run([](ListBuilder& l) {
        // The offset parameter counts in units of 0x100, so 0x100 adds 0x10000. The vertex address
        // is then 0x09000000 + 0x123456 + 0x10000 = 0x09133456.
        l.base(0x09000000).word(cmd::offset, 0x100).vertices(0x123456).indices(0x000010);
    });
    EXPECT_EQ(ge.vertex_address, 0x09133456u);
    EXPECT_EQ(ge.index_address, 0x09010010u);
    // Only the low 24 bits of the argument count, giving 0x09FFFFFF before the offset. Adding
    // 0x10000 carries into the top byte, so the result is 0x0A00FFFF.
    EXPECT_EQ(ge.relative_address(0xFFFFFFFF), (0x09FFFFFFu + 0x10000) & 0x0FFFFFFF);
}

// One command word and the check to make on the state after it. The command number also serves as
// the index into regs.
struct CommandCase {
    const char* name;
    u32 command;
    u32 parameter;
    std::function<void(const GeState&)> check;
};

// A parameter holds the upper 24 bits of a float, so the lowest 8 mantissa bits are always zero.
// For example 0x3F0000 becomes 0x3F000000, which is 0.5.
float ge_float(u32 parameter) { return std::bit_cast<float>(parameter << 8); }

TEST_F(CommandTest, StateCommands) {
    // Several parameters set bits outside their field to prove the masking: depth function 0xF
    // must give 7 and pixel format 7 must give 3. Light vectors take three consecutive commands
    // per light, so position offset 5 means light 5 / 3 = 1, component 5 % 3 = 2.
    const CommandCase cases[] = {
        {"cull", cmd::cull, 3, [](const GeState& g) { EXPECT_EQ(g.cull_enabled, 1); }},
        {"cull face", cmd::cull_face, 1, [](const GeState& g) { EXPECT_EQ(g.cull_face, 1); }},
        {"fog", cmd::fog, 1, [](const GeState& g) { EXPECT_EQ(g.fog.enabled, 1); }},
        {"fog colour", cmd::fog_colour, 0x123456,
         [](const GeState& g) { EXPECT_EQ(g.fog.color, 0x123456u); }},
        {"blend", cmd::blend_mode, 0x0A53,
         [](const GeState& g) {
             // 0x0A53 splits into nibbles from the bottom: source 3, destination 5, equation 0xA.
             EXPECT_EQ(g.blend.source, 3u);
             EXPECT_EQ(g.blend.destination, 5u);
             EXPECT_EQ(g.blend.equation, 0xAu);
         }},
        {"blend fixed", cmd::blend_fixed_a, 0xFFEEDD,
         [](const GeState& g) { EXPECT_EQ(g.blend.fixed_a, 0xFFEEDDu); }},
        {"alpha function", cmd::alpha_function, 0x7F8006,
         [](const GeState& g) {
             EXPECT_EQ(g.alpha_test.function, 6u);
             EXPECT_EQ(g.alpha_test.reference, 0x80u);
             EXPECT_EQ(g.alpha_test.mask, 0x7Fu);
         }},
        {"depth function", cmd::depth_function, 0xF, [](const GeState& g) { EXPECT_EQ(g.depth.function, 7u); }},
        {"depth mask", cmd::depth_mask, 1, [](const GeState& g) { EXPECT_EQ(g.depth.write_enabled, 0); }},
        {"depth far", cmd::depth_far, 0x12ABCD, [](const GeState& g) { EXPECT_EQ(g.depth.far_range, 0xABCD); }},
        {"clear", cmd::clear, 0x701,
         [](const GeState& g) {
             // Bit 0 switches the mode and the flags start at bit 8, so 0x701 gives 1 and 7.
             EXPECT_EQ(g.clear_mode, 1);
             EXPECT_EQ(g.clear_flags, 7u);
         }},
        {"scissor end", cmd::scissor_end, 100 | (50 << 10),
         [](const GeState& g) {
             EXPECT_EQ(g.viewport.scissor_right, 100u);
             EXPECT_EQ(g.viewport.scissor_bottom, 50u);
         }},
        {"screen offset", cmd::screen_offset_x, 0x1ABCD,
         [](const GeState& g) { EXPECT_EQ(g.viewport.offset_x, 0xABCD * 0.0625f); }},
        {"viewport", cmd::viewport_x_scale, 0x43F000,
         [](const GeState& g) { EXPECT_EQ(g.viewport.x_scale, ge_float(0x43F000)); }},
        {"texture scale", cmd::texture_u_scale, 0x3F0000,
         [](const GeState& g) { EXPECT_EQ(g.texture.u_scale, 0.5f); }},
        {"texture size", cmd::texture_size, 0x0809,
         [](const GeState& g) {
             // Each byte is a power of two: the low byte 9 gives width 1 << 9 = 512, the next byte
             // 8 gives height 256.
             EXPECT_EQ(g.texture.width, 512);
             EXPECT_EQ(g.texture.height, 256);
         }},
        {"texture format", cmd::texture_format, 0x1A,
         [](const GeState& g) { EXPECT_EQ(g.texture.format, 0xA); }},
        {"texture function", cmd::texture_function, 0x103,
         [](const GeState& g) {
             EXPECT_EQ(g.texture.function, 3u);
             EXPECT_EQ(g.texture.use_alpha, 1);
         }},
        {"CLUT format", cmd::clut_format, 0x1AFF0E,
         [](const GeState& g) {
             // The low byte 0x0E is binary 01110: its two lowest bits give format 2 and the bits
             // above them shift 3. The mask and the offset come from the next two bytes.
             EXPECT_EQ(g.texture.clut_format, 2u);
             EXPECT_EQ(g.texture.clut_shift, 3u);
             EXPECT_EQ(g.texture.clut_mask, 0xFFu);
             EXPECT_EQ(g.texture.clut_offset, 0x1Au);
             EXPECT_EQ(g.texture.clut_format_word, 0xC51AFF0Eu);
         }},
        {"pixel format", cmd::pixel_format, 7, [](const GeState& g) { EXPECT_EQ(g.target.pixel_format, 3u); }},
        {"material ambient keeps its alpha", cmd::material_ambient, 0x112233,
         [](const GeState& g) {
             // Only the low 24 bits are replaced; the 0xFF on top is left from the default colour.
             // The change also raises the material revision from 1 to 2.
             EXPECT_EQ(g.material_ambient, 0xFF112233u);
             EXPECT_EQ(g.material_revision, 2u);
         }},
        {"material alpha", cmd::material_alpha, 0x1280,
         [](const GeState& g) { EXPECT_EQ(g.material_ambient, 0x80FFFFFFu); }},
        {"material update", cmd::material_update, 0xF,
         [](const GeState& g) { EXPECT_EQ(g.lighting.material_update, 7u); }},
        {"ambient light", cmd::ambient_light, 0x445566,
         [](const GeState& g) {
             // Ambient light advances the light revision alone, so the material revision has to
             // stay at its starting value.
             EXPECT_EQ(g.lighting.ambient_color, 0x445566u);
             EXPECT_EQ(g.light_revision, 2u);
             EXPECT_EQ(g.material_revision, 1u);
         }},
        {"light enable", cmd::light0 + 2, 1,
         [](const GeState& g) {
             EXPECT_EQ(g.lighting.lights[2].enabled, 1);
             EXPECT_EQ(g.light_revision, 2u);
         }},
        {"light type", cmd::light_type0 + 3, 0x0302,
         [](const GeState& g) {
             EXPECT_EQ(g.lighting.lights[3].kind, 2u);
             EXPECT_EQ(g.lighting.lights[3].type, 3u);
         }},
        {"light position", cmd::light_position0 + 5, 0x3F8000,
         [](const GeState& g) { EXPECT_EQ(g.lighting.lights[1].position[2], 1.0f); }},
        {"light direction", 0x6F + 4, 0x3F8000,
         [](const GeState& g) { EXPECT_EQ(g.lighting.lights[1].direction[1], 1.0f); }},
        {"light attenuation", 0x7B + 11, 0x400000,
         [](const GeState& g) { EXPECT_EQ(g.lighting.lights[3].attenuation[2], 2.0f); }},
        {"spot exponent", 0x87 + 1, 0x400000,
         [](const GeState& g) { EXPECT_EQ(g.lighting.lights[1].spot_exponent, 2.0f); }},
        {"spot cutoff", 0x8B + 2, 0x400000,
         [](const GeState& g) { EXPECT_EQ(g.lighting.lights[2].spot_cutoff, 2.0f); }},
        {"light specular colour", cmd::light_colour0 + 3 * 2 + 2, 0xABCDEF,
         [](const GeState& g) { EXPECT_EQ(g.lighting.lights[2].specular, 0xABCDEFu); }},
        {"specular power", 0x5B, 0x410000,
         [](const GeState& g) { EXPECT_EQ(g.lighting.specular_power, 8.0f); }},
        {"reverse normals", 0x51, 1,
         [](const GeState& g) {
             EXPECT_EQ(g.lighting.reverse_normals, 1);
             EXPECT_EQ(g.material_revision, 2u);
         }},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // New memory and a new state per case keep entries independent, and make a revision of 2
        // mean exactly one increase.
        kestle::GuestMemory fresh(0x2000000);
        GeState state;
        ListBuilder(fresh, list).word(c.command, c.parameter).end();
        bool finished = false;
        state.execute(fresh, list, 0, finished);
        // The register keeps the raw parameter even where the decoded field is narrower: cull
        // stores 3 here while cull_enabled becomes 1.
        EXPECT_EQ(state.regs[c.command], c.parameter);
        EXPECT_EQ(state.unhandled_count, 0u);
        c.check(state);
    }
}

TEST_F(CommandTest, UnhandledCommandsKeepOnlyTheirRegister) {
    ::testing::internal::CaptureStdout();
    run([](ListBuilder& l) { l.word(0x2C, 0x123).word(0xFF, 1); });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // trace switch off
    // Only the two unknown words are counted; the end command added by run is not.
    EXPECT_EQ(ge.unhandled_count, 2u);
    EXPECT_EQ(ge.regs[0x2C], 0x123u);
}

TEST_F(CommandTest, ACopyCallsTheSameSinks) {
    int draws = 0;
    int transfers = 0;
    ge.set_draw_sink([&](const DrawCall&) { ++draws; });
    ge.set_transfer_sink([&](const BlockTransfer&) { ++transfers; });
    // The copy is taken after both sinks are set. It shares their targets, but its draw_count runs
    // separately from that of ge.
    GeState copy = ge;
    ListBuilder l(memory, list);
    l.base(0x08000000).vertex_type(0x180).vertices(0x200000).prim(3, 3).word(cmd::transfer_start).end();
    bool finished = false;
    copy.execute(memory, list, 0, finished);
    // The move happens after one walk, so moved inherits a draw_count of 1 and reaches 2 on its
    // own walk. The sinks are called once per walk, which also makes 2, while ge never executes
    // anything.
    GeState moved = std::move(copy);
    moved.execute(memory, list, 0, finished);
    EXPECT_EQ(draws, 2);
    EXPECT_EQ(transfers, 2);
    EXPECT_EQ(ge.draw_count, 0u);
    EXPECT_EQ(moved.draw_count, 2u);
}

TEST_F(CommandTest, MaterialTracePrintsNewValuesUpToTheLimit) {
    // Has to be set before run. The fixture has already constructed ge by now, so the switch must
    // be read later than that.
    setenv("ZORVIK_TRACE_MATERIAL", "", 1);
    ::testing::internal::CaptureStdout();
    run([](ListBuilder& l) {
        // The 30 words carry 0 to 25 and then 0 to 3 again. Output stops after 24 lines, so 24, 25
        // and the repeats print nothing.
        for (u32 i = 0; i < 30; ++i) {
            l.word(cmd::material_ambient, i % 26);
        }
        // This still prints although command 0x55 has used up its 24 lines, so the limit applies
        // to each command separately.
        l.word(0x56, 0xAB);
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::string expected;
    for (u32 i = 0; i < 24; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "[material] cmd=0x55 value=0x%x\n", i);
        expected += line;
    }
    expected += "[material] cmd=0x56 value=0xab\n";
    EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace zorvik::gpu
