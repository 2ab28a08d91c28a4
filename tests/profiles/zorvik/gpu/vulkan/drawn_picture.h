// Draw records handed to VulkanRenderer::submit on a live renderer and the
// picture they leave in their target, read back: transformed triangles given
// by their clip-space corners (identity matrices, the game's 480 x 272
// viewport, +y up as the game has it) over a full-screen clear.
#pragma once

#include <string>
#include <vector>

#include "tests/profiles/zorvik/gpu/clear_draw.h"
#include "tests/profiles/zorvik/gpu/vulkan/live_renderer.h"

namespace vosk::testing {

inline constexpr std::uint32_t picture_address = 0x04000000;
inline constexpr std::uint32_t opaque_black = 0xFF000000;

struct Corner {
    float x;
    float y;
};

// A transformed triangle list through the corners, in their order.
inline zorvik::gpu::DrawCall transformed_triangles(const std::vector<Corner>& corners) {
    using namespace zorvik::gpu;
    DrawCall draw;
    draw.prim = PrimitiveType::Triangles;
    draw.target.fb_address = picture_address;
    draw.target.fb_width = 512;
    draw.target.pixel_format = 3;
    draw.has_color = 1;
    for (Matrix4* m : {&draw.world, &draw.view, &draw.projection}) {
        *m = {};
        for (int i = 0; i < 4; ++i) (*m)[5 * i] = 1.0f;
    }
    draw.viewport.x_scale = 240.0f;
    draw.viewport.y_scale = -136.0f;
    draw.viewport.x_center = 2048.0f + 240.0f;
    draw.viewport.y_center = 2048.0f + 136.0f;
    draw.viewport.offset_x = 2048.0f;
    draw.viewport.offset_y = 2048.0f;
    for (const Corner& c : corners) {
        Vertex v;
        v.x = c.x;
        v.y = c.y;
        v.nz = 1.0f;
        draw.vertices.push_back(v);
    }
    draw.count = static_cast<std::uint32_t>(corners.size());
    return draw;
}

class DrawnPicture : public LiveRenderer {
protected:
    void clear_to(std::uint32_t colour, std::uint32_t address = picture_address) {
        renderer.submit(clear_draw(address, colour), memory);
    }
    // Ends the frame without presenting it and reads the target back.
    std::vector<std::uint32_t> picture(std::uint32_t address = picture_address) {
        std::string error;
        EXPECT_TRUE(impl().submit_frame(error)) << error;
        std::vector<std::uint32_t> pixels;
        EXPECT_TRUE(impl().read_image(impl().targets.at(address).color_image, impl().target_extent, pixels, error))
            << error;
        return pixels;
    }
    // The pixel under a point given in the game's 480 x 272 screen units.
    std::uint32_t at(const std::vector<std::uint32_t>& pixels, float x, float y) {
        const VkExtent2D extent = impl().target_extent;
        const auto px = static_cast<std::size_t>(x * static_cast<float>(extent.width) / 480.0f);
        const auto py = static_cast<std::size_t>(y * static_cast<float>(extent.height) / 272.0f);
        if (pixels.size() != std::size_t{extent.width} * extent.height) return 0;
        return pixels[py * extent.width + px];
    }
};

}  // namespace vosk::testing
