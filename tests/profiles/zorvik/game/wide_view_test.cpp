// Aspect fill: the game's aspect and culling constants and its live camera
// follow the shown picture's shape.
#include "profiles/zorvik/game/wide_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "feature_fixture.h"

namespace {

using namespace zorvik::game::testing;
namespace camera = zorvik::camera;

// Checks that the game's aspect and culling constants and its live camera record follow the shape
// of the shown picture. AspectGuest fills guest memory with what prepare_game_aspect expects: the
// code signature, the PSP's two constants and a camera record reached through a pointer.
// prepare_game_aspect must succeed first; game_aspect_frame then runs once a frame with the shown
// aspect. After a refused preparation the frame call writes and prints nothing.
constexpr std::uint32_t record = 0x09A00000;

struct AspectGuest {
    kestle::Runtime runtime{32u << 20};
    // Refers into runtime, so runtime must be declared before it and outlive it.
    kestle::GuestMemory& memory = runtime.memory();

    AspectGuest() {
        store_words(memory, camera::game_aspect_signature());
        memory.store32(camera::aspect_constant_address, camera::psp_aspect_bits);
        memory.store32(camera::culling_constant_address, camera::psp_culling_bits);
        memory.store32(camera::projection_pointer_address, record);
        store_float(memory, record + 0, 10.0f);
        store_float(memory, record + 4, 20000.0f);
        memory.store32(record + 8, camera::psp_aspect_bits);
        store_float(memory, record + 0xC, 0.8f);
        // Starts equal to the field before it. The writer flips the sign of this one, and the
        // first test expects -0.8 here.
        store_float(memory, record + 0x10, 0.8f);
    }
    float aspect_constant() const { return load_float(memory, camera::aspect_constant_address); }
    float culling_constant() const { return load_float(memory, camera::culling_constant_address); }
};

TEST(AspectFill, TargetsAndCullingConstantsFollowTheClamp) {
    struct Case {
        float shown, aspect, culling;
    };
    // The aspect is held between 0.5 and 5.0. The culling values fit -4 / aspect with -1.5 as the
    // lower limit: 3.0 gives -1.3333 and 5.0 gives -0.8, while 0.5 would give -8 and stops at
    // -1.5.
    for (const Case c : {Case{0.2f, 0.5f, -1.5f}, Case{3.0f, 3.0f, -1.3333334f}, Case{9.0f, 5.0f, -0.8f}}) {
        SCOPED_TRACE(c.shown);
        AspectGuest g;
        ASSERT_TRUE(camera::prepare_game_aspect(g.runtime));
        Capture out(std::cout);
        camera::game_aspect_frame(g.runtime, c.shown);
        EXPECT_EQ(g.aspect_constant(), c.aspect);
        EXPECT_FLOAT_EQ(g.culling_constant(), c.culling);
        // The live camera takes the aspect and is made to build its projection again.
        EXPECT_EQ(load_float(g.memory, record + 8), c.aspect);
        EXPECT_EQ(load_float(g.memory, record + 0x10), -0.8f);
    }
}

TEST(AspectFill, OneLinePerChangeAndTheReturnToThePspShape) {
    AspectGuest g;
    ASSERT_TRUE(camera::prepare_game_aspect(g.runtime));
    Capture out(std::cout);
    // Within 0.002 of 480/272 with nothing applied: nothing at all.
    camera::game_aspect_frame(g.runtime, 1.7650f);
    EXPECT_EQ(out.text(), "");
    // Compares the bits, so even writing the almost equal 1.7650 would fail.
    EXPECT_EQ(g.memory.load32(camera::aspect_constant_address), camera::psp_aspect_bits);
    camera::game_aspect_frame(g.runtime, 3.0f);
    // The same shape again must stay silent, since a line is printed on a change and not on each
    // frame.
    camera::game_aspect_frame(g.runtime, 3.0f);
    camera::game_aspect_frame(g.runtime, 3.0f);
    EXPECT_EQ(out.text(), "[aspect] the game's view is 3 wide to 1 high\n");
    out.clear();
    // 1.7650 counts as the PSP's shape: the game's own values come back.
    camera::game_aspect_frame(g.runtime, 1.7650f);
    // The restored value is the PSP's exact bit pattern and not the 1.7650 that was passed in.
    EXPECT_EQ(g.memory.load32(camera::aspect_constant_address), camera::psp_aspect_bits);
    EXPECT_EQ(g.memory.load32(camera::culling_constant_address), camera::psp_culling_bits);
    EXPECT_EQ(g.memory.load32(record + 8), camera::psp_aspect_bits);
    EXPECT_EQ(count_lines(out.text()), 1);
    out.clear();
    // The camera holds the PSP's aspect again, so the writer went idle; a NaN changes nothing.
    camera::game_aspect_frame(g.runtime, std::numeric_limits<float>::quiet_NaN());
    camera::game_aspect_frame(g.runtime, 1.7647059f);
    EXPECT_EQ(out.text(), "");
}

TEST(AspectFill, WithoutACameraTheConstantsAreWrittenAndRestoringStaysApplied) {
    AspectGuest g;
    // A zero pointer means that there is no camera; the two constants must be written all the
    // same.
    g.memory.store32(camera::projection_pointer_address, 0);
    ASSERT_TRUE(camera::prepare_game_aspect(g.runtime));
    Capture out(std::cout);
    camera::game_aspect_frame(g.runtime, 2.0f);
    EXPECT_EQ(g.aspect_constant(), 2.0f);
    // A NaN counts as the PSP's shape, so it takes back the 2.0 applied before. Infinity does the
    // same further down.
    camera::game_aspect_frame(g.runtime, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(g.memory.load32(camera::aspect_constant_address), camera::psp_aspect_bits);
    // No valid camera showed the PSP aspect yet: a later camera is still put right.
    g.memory.store32(camera::projection_pointer_address, record);
    // A camera that appears late and still carries the wide aspect. If the writer had gone idle
    // after restoring the constants, this 2.0 would remain.
    g.memory.store32(record + 8, std::bit_cast<std::uint32_t>(2.0f));
    camera::game_aspect_frame(g.runtime, std::numeric_limits<float>::infinity());
    EXPECT_EQ(g.memory.load32(record + 8), camera::psp_aspect_bits);
}

TEST(AspectFill, EveryRowWithOneBitChangedLeavesTheWriterUnarmed) {
    const auto rows = camera::game_aspect_signature();
    ASSERT_EQ(rows.size(), 11u);
    for (const camera::CodeWord& row : rows) {
        SCOPED_TRACE(row.note);
        // A fresh guest for each row, so exactly one word is wrong at a time and the message must
        // carry the note of that row.
        AspectGuest g;
        g.memory.store32(row.address, row.expected ^ 0x00000100u);
        Capture err(std::cerr);
        EXPECT_FALSE(camera::prepare_game_aspect(g.runtime));
        EXPECT_EQ(count_lines(err.text()), 1);
        EXPECT_NE(err.text().find(std::string("(") + row.note + "); the view keeps the PSP's shape\n"),
                  std::string::npos);
        Capture out(std::cout);
        // After the refusal a wide picture must leave the constant alone and print nothing.
        camera::game_aspect_frame(g.runtime, 3.0f);
        EXPECT_EQ(g.memory.load32(camera::aspect_constant_address), camera::psp_aspect_bits);
        EXPECT_EQ(out.text(), "");
    }
    AspectGuest g;
    // The signature is intact here and one constant is off by its lowest bit, which is refused
    // with a message of its own.
    g.memory.store32(camera::culling_constant_address, camera::psp_culling_bits ^ 1u);
    Capture err(std::cerr);
    EXPECT_FALSE(camera::prepare_game_aspect(g.runtime));
    EXPECT_EQ(err.text(), "[aspect] the game's aspect or culling constant differs; the view keeps the PSP's shape\n");
}

}  // namespace
