/*
 * Works out the blit rectangle by plain arithmetic on pixel sizes; blit_leaves_bars() then takes
 * that result and compares sizes to tell whether anything around it stays uncovered.
 */
#include "profiles/zorvik/gpu/blit_rect.h"

#include <algorithm>
#include <cmath>

namespace zorvik::gpu {

VkRect2D game_blit_rect(const VkRect2D& picture, std::uint32_t aspect) {
    if (aspect != 0) return picture;
    const double w = picture.extent.width;
    const double h = picture.extent.height;
    // The tighter side sets the scale: for a 1920x1080 picture, min(3.97, 4) gives a 1906x1080
    // blit with 7 pixels free at left and right.
    const double scale = std::min(h / 272.0, w / 480.0);
    const auto side = [](double value, std::uint32_t limit) {
        const long rounded = std::lround(value);
        return static_cast<std::uint32_t>(std::clamp<long>(rounded, 1, std::max<long>(1, limit)));
    };
    const std::uint32_t bw = side(480.0 * scale, picture.extent.width);
    const std::uint32_t bh = side(272.0 * scale, picture.extent.height);
    VkRect2D out{};
    out.extent = {bw, bh};
    // A picture side of 0 still gets a blit side of 1, so the inner min keeps the unsigned
    // subtraction from wrapping.
    out.offset.x = picture.offset.x + static_cast<std::int32_t>((picture.extent.width - std::min(bw, picture.extent.width)) / 2);
    out.offset.y =
        picture.offset.y + static_cast<std::int32_t>((picture.extent.height - std::min(bh, picture.extent.height)) / 2);
    return out;
}

bool blit_leaves_bars(const VkRect2D& picture, const VkRect2D& blit, VkExtent2D window, std::uint32_t aspect) {
    if (picture.extent.width < window.width || picture.extent.height < window.height) return true;
    return aspect == 0 && (blit.extent.width < picture.extent.width || blit.extent.height < picture.extent.height);
}

}  // namespace zorvik::gpu
