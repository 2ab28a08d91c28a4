// Back-face culling as the game's draws ask for it, seen in the picture: the
// cull direction names the front face, and only back faces go.
#include "tests/profiles/zorvik/gpu/vulkan/drawn_picture.h"

namespace zorvik::gpu {
namespace {

using vosk::testing::opaque_black;

constexpr u32 red = 0xFF0000FF, blue = 0xFFFF0000;

// Two triangles of one draw: the left one clockwise on screen, the right one
// counter-clockwise.
DrawCall two_windings(u8 cull, u8 direction) {
    DrawCall draw = vosk::testing::transformed_triangles(
        {{-0.9f, 0.9f}, {-0.1f, 0.9f}, {-0.9f, 0.1f}, {0.1f, 0.9f}, {0.1f, 0.1f}, {0.9f, 0.9f}});
    for (std::size_t i = 0; i < draw.vertices.size(); ++i) draw.vertices[i].color = i < 3 ? red : blue;
    draw.cull_enabled = cull;
    draw.cull_face = direction;
    return draw;
}

using FaceCulling = vosk::testing::DrawnPicture;

TEST_F(FaceCulling, TheFrontFacingTriangleIsDrawnAndTheBackFacingOneIsNot) {
    struct Case {
        u8 cull;
        u8 direction;  // 1: clockwise faces the viewer
        bool clockwise_drawn;
        bool counter_clockwise_drawn;
    };
    const Case cases[] = {
        {0, 0, true, true},
        {0, 1, true, true},
        {1, 0, false, true},
        {1, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cull " << int(c.cull) << " direction " << int(c.direction));
        clear_to(opaque_black);
        renderer.submit(two_windings(c.cull, c.direction), memory);
        const std::vector<u32> pixels = picture();
        EXPECT_EQ(at(pixels, 60, 40), c.clockwise_drawn ? red : opaque_black);
        EXPECT_EQ(at(pixels, 300, 40), c.counter_clockwise_drawn ? blue : opaque_black);
        EXPECT_EQ(at(pixels, 240, 200), opaque_black);
    }
}

}  // namespace
}  // namespace zorvik::gpu
