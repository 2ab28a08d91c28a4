// The colour of draws whose vertices carry none: the material colour while
// the game's lighting switch is off, the lighting (never the material colour
// as a vertex colour) while it is on.
#include "tests/profiles/zorvik/gpu/vulkan/drawn_picture.h"

namespace zorvik::gpu {
namespace {

using vosk::testing::opaque_black;

constexpr u32 red = 0xFF0000FF, green = 0xFF00FF00, white = 0xFFFFFFFF;
constexpr u32 half_red = 0xFF000080;    // the grey ambient light on the red material
constexpr u32 half_green = 0xFF008000;  // the same light on green vertices

// A draw over the upper left of the screen, transformed or in through mode,
// with a red material under a grey ambient light and no other light.
DrawCall coloured_draw(bool through, bool lighting, bool vertex_colours, u32 material_update, u64 revision) {
    DrawCall draw;
    if (through) {
        draw = vosk::testing::transformed_triangles({{0.0f, 0.0f}, {240.0f, 136.0f}});
        draw.prim = PrimitiveType::Sprites;
        draw.through = 1;
    } else {
        draw = vosk::testing::transformed_triangles({{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}});
    }
    draw.has_color = vertex_colours ? 1 : 0;
    // What the vertex decoder leaves in a vertex without a colour, or the colour it read.
    for (Vertex& v : draw.vertices) v.color = vertex_colours ? green : white;
    draw.material_ambient = red;
    draw.lighting_enabled = lighting ? 1 : 0;
    draw.lighting.material_update = material_update;
    draw.lighting.ambient_color = 0x808080;
    draw.lighting.ambient_alpha = 255;
    draw.light_revision = draw.material_revision = revision;
    return draw;
}

using MaterialColour = vosk::testing::DrawnPicture;

TEST_F(MaterialColour, ALitDrawIsColouredByItsLightingAndAnUnlitOneByTheMaterial) {
    struct Case {
        const char* what;
        bool through;
        bool lighting;
        bool vertex_colours;
        u32 want;
        u32 material_update = 0;  // which material colours the vertex colour stands for
    };
    const Case cases[] = {
        {"lit", false, true, false, half_red},
        {"unlit", false, false, false, red},
        {"unlit with vertex colours", false, false, true, green},
        // Lit vertex colours stand for the ambient material only when the
        // material says so.
        {"lit with vertex colours as the ambient material", false, true, true, half_green, 1},
        {"lit with vertex colours, the material's own ambient", false, true, true, half_red, 0},
        // Through mode is never lit, yet the switch still keeps the material
        // colour out of the vertices.
        {"through mode, lighting switch on", true, true, false, white},
        {"through mode, lighting switch off", true, false, false, red},
    };
    u64 revision = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_to(opaque_black);
        renderer.submit(coloured_draw(c.through, c.lighting, c.vertex_colours, c.material_update, ++revision), memory);
        const std::vector<u32> pixels = picture();
        EXPECT_EQ(at(pixels, 40, 30), c.want);
        EXPECT_EQ(at(pixels, 400, 250), opaque_black);
    }
}

}  // namespace
}  // namespace zorvik::gpu
