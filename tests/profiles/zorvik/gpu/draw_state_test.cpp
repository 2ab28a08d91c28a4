// The dynamic state of a draw at the target's size: viewport, scissor with
// its rounding and the 2D squeeze, blend constants, full-screen clears, the
// state comparison that decides merging, and the sprite trace's frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "profiles/zorvik/gpu/draw_state.h"

namespace zorvik::gpu {
namespace {

// Right and bottom are the last pixels inside the scissor, not one past them, so 0 to 479 covers a
// width of 480.
DrawCall with_scissor(u32 x1, u32 y1, u32 x2, u32 y2) {
    DrawCall d;
    d.viewport.scissor_left = x1;
    d.viewport.scissor_top = y1;
    d.viewport.scissor_right = x2;
    d.viewport.scissor_bottom = y2;
    return d;
}

TEST(DrawState, ScissorScalesToTheTargetAndRoundsHalvesAway) {
    struct Case {
        u32 x1, y1, x2, y2;
        VkExtent2D target;
        std::int32_t left, top;
        u32 width, height;
    };
    // Coordinates are in 480x272 screen units. In the first case the scale is 2: the left edge is
    // 10 * 2 = 20 and the right edge (99 + 1) * 2 = 200, which gives a width of 180.
    const Case cases[] = {
        {10, 20, 99, 59, {960, 544}, 20, 40, 180, 80},
        {0, 0, 479, 271, {960, 544}, 0, 0, 960, 544},
        {0, 0, 1023, 1023, {480, 272}, 0, 0, 480, 272},   // past the screen: clamped
        {500, 300, 10, 10, {480, 272}, 479, 271, 1, 1},   // start past the screen, end before the start
        {1, 1, 2, 2, {720, 408}, 2, 2, 3, 3},             // 1.5 rounds to 2, 4.5 to 5
        {3, 0, 3, 0, {240, 136}, 2, 0, 0, 1},             // 1.5 to 2, 2 to 2: empty width
    };
    for (const Case& c : cases) {
        const VkRect2D r = draw_scissor(with_scissor(c.x1, c.y1, c.x2, c.y2), c.target, {});
        EXPECT_EQ(r.offset.x, c.left) << c.x1 << "," << c.y1;
        EXPECT_EQ(r.offset.y, c.top) << c.x1 << "," << c.y1;
        // The size is the difference of two rounded edges, so neighbouring scissors share an edge
        // without a gap or overlap. In the last case both 1.5 and 2 land on 2 and the width is 0,
        // while the bottom edge of 0.5 rounds up to give a height of 1.
        EXPECT_EQ(r.extent.width, c.width) << c.x1 << "," << c.y1;
        EXPECT_EQ(r.extent.height, c.height) << c.x1 << "," << c.y1;
    }
}

TEST(DrawState, SqueezedScissorMovesTowardTheCentre) {
    const VkRect2D r = draw_scissor(with_scissor(0, 0, 479, 271), {960, 544}, {true, 0.5f, 1.0f});
    EXPECT_EQ(r.offset.x, 240);  // (0 - 240) * 0.5 + 240 = 120 units
    // The right edge goes from 480 to (480 - 240) * 0.5 + 240 = 360 units, or 720 pixels, and 720
    // - 240 = 480. The y factor of 1 leaves the height alone.
    EXPECT_EQ(r.extent.width, 480u);
    EXPECT_EQ(r.offset.y, 0);
    EXPECT_EQ(r.extent.height, 544u);
}

// The edges are centre minus offset, minus or plus the scale, then scaled to the target. For y
// that is 136 + 136 = 272 units, or 544 pixels, with a height of 2 * -136 * 2 = -544, which flips
// the picture. Depth runs from (32767.5 + 32767.5) / 65535 = 1 down to 0.
TEST(DrawState, ViewportFollowsTheGeViewportOutsideThroughMode) {
    DrawCall d;
    d.viewport.x_scale = 240.0f;
    d.viewport.y_scale = -136.0f;
    d.viewport.z_scale = -32767.5f;
    d.viewport.x_center = 2048.0f + 240.0f;
    d.viewport.y_center = 2048.0f + 136.0f;
    d.viewport.z_center = 32767.5f;
    d.viewport.offset_x = 2048.0f;
    d.viewport.offset_y = 2048.0f;
    VkViewport v = draw_viewport(d, {960, 544});
    EXPECT_FLOAT_EQ(v.x, 0.0f);
    EXPECT_FLOAT_EQ(v.y, 544.0f);
    EXPECT_FLOAT_EQ(v.width, 960.0f);
    EXPECT_FLOAT_EQ(v.height, -544.0f);
    EXPECT_FLOAT_EQ(v.minDepth, 1.0f);
    EXPECT_FLOAT_EQ(v.maxDepth, 0.0f);

    d.viewport.x_scale = -240.0f;  // a mirrored x: Vulkan needs a positive width
    v = draw_viewport(d, {960, 544});
    EXPECT_GT(v.width, 0.0f);
    EXPECT_FLOAT_EQ(v.x, 0.0f);

    // Through mode ignores the scales and centres set above: the whole target, an upright height
    // and depth up to 1.
    d.through = 1;
    v = draw_viewport(d, {960, 544});
    EXPECT_FLOAT_EQ(v.x, 0.0f);
    EXPECT_FLOAT_EQ(v.height, 544.0f);
    EXPECT_FLOAT_EQ(v.maxDepth, 1.0f);
    d.through = 0;
    d.viewport.y_scale = 0.0f;
    EXPECT_FLOAT_EQ(draw_viewport(d, {960, 544}).width, 960.0f);
}

TEST(DrawState, BlendConstantsAreTheColourOverTwoHundredFiftyFive) {
    // Red is the lowest byte, then green, then blue. The top byte, 0xAA, is not used, and alpha
    // comes out as 1.
    const auto c = blend_constants_of(0xAA00FF33);
    EXPECT_FLOAT_EQ(c[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(c[1], 1.0f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
    EXPECT_FLOAT_EQ(c[3], 1.0f);
}

TEST(DrawState, FullScreenClearSpritesOpenAClearingPass) {
    DrawCall d;
    d.prim = PrimitiveType::Sprites;
    d.through = 1;
    d.clear_mode = 1;
    // Flags 1 and 2 together give result bit 1, and flag 4 gives result bit 2, so 7 yields 3. One
    // of the first two flags alone is not enough.
    d.clear_flags = 7;
    Vertex a, b;
    a.x = 0, a.y = 0, b.x = 480, b.y = 272;
    d.vertices = {a, b};
    EXPECT_EQ(full_screen_clear_bits(d), 3u);
    d.clear_flags = 3;
    EXPECT_EQ(full_screen_clear_bits(d), 1u);
    d.clear_flags = 4;
    EXPECT_EQ(full_screen_clear_bits(d), 2u);
    d.clear_flags = 1;  // colour without alpha: the pass still loads
    EXPECT_EQ(full_screen_clear_bits(d), 0u);
    // Back to the flags that gave 3, so that each copy below is refused for its one change alone.
    d.clear_flags = 7;
    DrawCall small = d;
    // One unit short of the right edge, so some of the old picture would have to survive.
    small.vertices[1].x = 479;
    EXPECT_EQ(full_screen_clear_bits(small), 0u);
    DrawCall scissored = d;
    scissored.viewport.scissor_left = 1;
    EXPECT_EQ(full_screen_clear_bits(scissored), 0u);
    DrawCall indexed = d;
    // The same two corners in the same order, but drawn through indices, do not count.
    indexed.indices = {0, 1};
    EXPECT_EQ(full_screen_clear_bits(indexed), 0u);
    DrawCall not_clear = d;
    not_clear.clear_mode = 0;
    EXPECT_EQ(full_screen_clear_bits(not_clear), 0u);
}

TEST(DrawState, SameStateComparesBytesAndBlendConstantsAsFloats) {
    DrawState a;
    a.blend_constants = {0.5f, 0.25f, 0.0f, 1.0f};
    DrawState b = a;
    EXPECT_TRUE(same_state(a, b));
    b.push.viewport[2] = 1.0f;
    EXPECT_FALSE(same_state(a, b));
    b = a;
    b.offsets[2] = 256;
    EXPECT_FALSE(same_state(a, b));
    b = a;
    b.scissor.extent.width = 1;
    EXPECT_FALSE(same_state(a, b));
    b = a;
    b.blend_constants[0] = std::numeric_limits<float>::quiet_NaN();
    // NaN differs from itself, so a state holding one does not even match itself. A comparison by
    // bytes would say they were equal.
    EXPECT_FALSE(same_state(b, b));
    a.blend_constants[1] = 0.0f;
    b = a;
    b.blend_constants[1] = -0.0f;  // equal as floats
    EXPECT_TRUE(same_state(a, b));
}

TEST(DrawState, SpriteTraceFrames) {
    // The first number is the first traced frame and the second the period: 100, 130, 160, and 400
    // as 100 + 10 * 30. Without a period only frame 100 matches.
    const auto periodic = parse_sprite_trace("100/30");
    const auto once = parse_sprite_trace("100");
    EXPECT_FALSE(parse_sprite_trace(nullptr));
    EXPECT_FALSE(parse_sprite_trace("x"));
    for (u64 frame : {100u, 130u, 160u, 400u}) EXPECT_TRUE(sprite_trace_frame(periodic, frame)) << frame;
    for (u64 frame : {0u, 99u, 101u, 129u, 131u}) EXPECT_FALSE(sprite_trace_frame(periodic, frame)) << frame;
    EXPECT_TRUE(sprite_trace_frame(once, 100));
    EXPECT_FALSE(sprite_trace_frame(once, 130));
    // A period of zero does not repeat, and an empty option below matches no frame, so callers can
    // pass the parse result straight on.
    EXPECT_FALSE(sprite_trace_frame(parse_sprite_trace("100/0"), 130));
    EXPECT_FALSE(sprite_trace_frame(std::nullopt, 100));
}

}  // namespace
}  // namespace zorvik::gpu
