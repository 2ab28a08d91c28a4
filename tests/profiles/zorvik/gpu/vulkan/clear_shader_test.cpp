// Clear-mode draws have a fragment shader of their own, and its pipelines
// are kept apart: a draw of another mode can build the very key of a clear
// and must still be shaded in full.
#include "profiles/zorvik/gpu/pipelines/pipeline_key.h"
#include "tests/profiles/zorvik/gpu/vulkan/drawn_picture.h"

namespace zorvik::gpu {
namespace {

constexpr u32 red = 0xFF0000FF, green = 0xFF00FF00, blue = 0xFFFF0000;

using ClearShader = vosk::testing::DrawnPicture;

TEST_F(ClearShader, AClearFillsWithItsColourAndADrawWithTheClearsKeyIsStillFogged) {
    // A red triangle over the whole screen, fully fogged to green, with the
    // pipeline state of a clear: depth test always, depth written, no blend.
    DrawCall fogged = vosk::testing::transformed_triangles({{-1, -1}, {3, -1}, {-1, 3}});
    for (Vertex& v : fogged.vertices) v.color = red;
    fogged.depth.test_enabled = 1;
    fogged.depth.function = 1;
    fogged.depth.write_enabled = 1;
    fogged.fog.enabled = 1;
    fogged.fog.end = 0.0f;
    fogged.fog.slope = 1.0f;
    fogged.fog.color = green & 0xFFFFFF;
    const DrawCall clear = vosk::testing::clear_draw(vosk::testing::picture_address, blue);
    ASSERT_EQ(pipeline_key_for(fogged, false, key_switches()), pipeline_key_for(clear, false, key_switches()));

    struct Case {
        const char* what;
        bool draw_fogged;
        u32 want;
    };
    const Case cases[] = {{"the clear alone", false, blue}, {"the fogged draw over it", true, green}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renderer.submit(clear, memory);
        if (c.draw_fogged) renderer.submit(fogged, memory);
        const std::vector<u32> pixels = picture();
        std::size_t wrong = 0;
        for (const u32 p : pixels) wrong += (p | 0xFF000000u) != c.want;
        EXPECT_EQ(wrong, 0u) << "first pixel 0x" << std::hex << (pixels.empty() ? 0u : pixels[0]);
    }
}

}  // namespace
}  // namespace zorvik::gpu
