// The render-target size for a picture rectangle: a multiple of the PSP's
// 480 x 272, or for the fill aspect the picture's own ratio.
#pragma once

#include <cstdint>

namespace zorvik::gpu {

struct Extent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Extent&) const = default;
};

// aspect: 0 original, 1 stretch, 2 fill; internal_scale 0 follows the picture.
Extent target_extent_for(std::uint32_t picture_width, std::uint32_t picture_height, std::uint32_t internal_scale,
                         std::uint32_t aspect);

// The multiple of 480 x 272 a window scale setting asks for: 1 to 4, with 0
// taken as 1 and anything larger as 4.
std::uint32_t window_scale_factor(std::uint32_t setting);

}  // namespace zorvik::gpu
