// Passes opened by a full-screen clear begin cleared to its values instead of
// loading what that clear overwrites: a depth-only clear keeps the colour
// that is there, and the draws after it meet the clear's depth.
#include "tests/profiles/zorvik/gpu/vulkan/drawn_picture.h"

namespace zorvik::gpu {
namespace {

constexpr u32 red = 0xFF0000FF, blue = 0xFFFF0000;

TEST(PassLoads, EachClearedBitClearsItsOwnAttachmentOnly) {
    constexpr VkAttachmentLoadOp load = VK_ATTACHMENT_LOAD_OP_LOAD, clear = VK_ATTACHMENT_LOAD_OP_CLEAR;
    struct Case {
        u32 cleared;
        VkAttachmentLoadOp color;
        VkAttachmentLoadOp depth;
    };
    const Case cases[] = {{0, load, load}, {1, clear, load}, {2, load, clear}, {3, clear, clear}};
    for (const Case& c : cases) {
        const PassLoads loads = pass_loads(c.cleared);
        EXPECT_EQ(loads.color, c.color) << c.cleared;
        EXPECT_EQ(loads.depth, c.depth) << c.cleared;
    }
}

using ClearedPasses = vosk::testing::DrawnPicture;

TEST_F(ClearedPasses, ADepthOnlyClearKeepsTheColourAndAColourClearReplacesIt) {
    struct Case {
        const char* what;
        u32 clear_flags;  // GE clear flags: 1 colour, 2 alpha, 4 depth
        u32 want;
    };
    const Case cases[] = {
        {"depth only", 4, red},
        {"colour and alpha", 3, blue},
        {"everything", 7, blue},
        {"colour without its alpha, and depth", 5, blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_to(red);
        picture();
        // The next frame opens its pass with this clear.
        const u64 cleared_before = impl().cleared_render_passes;
        DrawCall clear = vosk::testing::clear_draw(vosk::testing::picture_address, blue);
        clear.clear_flags = c.clear_flags;
        renderer.submit(clear, memory);
        EXPECT_EQ(impl().cleared_render_passes, cleared_before + 1);
        const std::vector<u32> pixels = picture();
        std::size_t wrong = 0;
        for (const u32 p : pixels) wrong += p != c.want;
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(ClearedPasses, ThePassHoldsTheClearsDepthForTheDrawsAfterIt) {
    // Depth 0.25 from the clear; full-screen triangles that pass only where
    // they are nearer (GE function 4, less).
    struct Case {
        const char* what;
        float depth;
        u32 want;
    };
    const Case cases[] = {{"nearer", 0.125f, red}, {"farther", 0.5f, blue}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawCall clear = vosk::testing::clear_draw(vosk::testing::picture_address, blue);
        for (Vertex& v : clear.vertices) v.z = 16384.0f;
        const u64 cleared_before = impl().cleared_render_passes;
        renderer.submit(clear, memory);
        EXPECT_EQ(impl().cleared_render_passes, cleared_before + 1);
        DrawCall tested = vosk::testing::transformed_triangles({{-1, -1}, {3, -1}, {-1, 3}});
        for (Vertex& v : tested.vertices) {
            v.color = red;
            v.z = 2.0f * c.depth - 1.0f;  // depth = (z + 1) / 2
        }
        tested.depth.test_enabled = 1;
        tested.depth.function = 4;
        renderer.submit(tested, memory);
        const std::vector<u32> pixels = picture();
        std::size_t wrong = 0;
        for (const u32 p : pixels) wrong += p != c.want;
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
}  // namespace zorvik::gpu
