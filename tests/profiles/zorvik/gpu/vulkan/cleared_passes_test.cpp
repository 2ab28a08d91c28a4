// Passes opened by a full-screen clear skip loading only what that clear
// overwrites: a depth-only clear keeps the colour that is there.
#include "tests/profiles/zorvik/gpu/vulkan/drawn_picture.h"

namespace zorvik::gpu {
namespace {

constexpr u32 red = 0xFF0000FF, blue = 0xFFFF0000;

TEST(PassLoads, EachClearedBitSkipsTheLoadOfItsOwnAttachmentOnly) {
    constexpr VkAttachmentLoadOp load = VK_ATTACHMENT_LOAD_OP_LOAD, skip = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    struct Case {
        u32 cleared;
        VkAttachmentLoadOp color;
        VkAttachmentLoadOp depth;
    };
    const Case cases[] = {{0, load, load}, {1, skip, load}, {2, load, skip}, {3, skip, skip}};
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

}  // namespace
}  // namespace zorvik::gpu
